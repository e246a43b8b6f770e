// SPDX-License-Identifier: GPL-2.0-or-later
// What a computer player's thinking costs a tick: reading the screen,
// tracking the mice and planning, on a busy round of 900 mice with four
// computer players, and late in a round on a stage of corridors where the
// last mice run round loops (the endgame), measured per player and tick
// (the round's own work is left out: the screens are recorded first and
// then shown to the players).
#include <benchmark/benchmark.h>

#include <limits>
#include <memory>
#include <vector>

#include "computer/computer_host.h"
#include "computer/computer_player.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "round/scripted_setup.h"
#include "round/tick_loop.h"

namespace {

struct Recorded {
    std::vector<rd::ScreenImage> screens;
    std::vector<rd::Pit> times;
};

// Screens of a round played by four hard computer players, with the cat:
// `ticks` of them from tick `from` on.
Recorded recordRound(int stage, int mice, int from, int ticks) {
    Recorded out;
    rd::VirtualHost host;
    host.deadline = std::numeric_limits<rd::Pit>::max();
    rd::computer::ComputerHost computers(host, 7);
    rd::Machine machine(computers);
    machine.rng.seed(12345);
    rd::Settings settings = rd::defaultSettings(rd::Language::english);
    for (int seat = 1; seat <= 4; ++seat) {
        computers.playSeat(seat, std::make_unique<rd::computer::ComputerPlayer>(
                                     seat, rd::computer::styleOf(rd::computer::Level::hard), seat));
    }
    rd::RoundState round;
    rd::setupRoundByKeys(host, machine, round, settings, 4, mice, stage);
    computers.roundControls(&settings.keyMap, 4);
    int tick = 0;
    host.onTickDrawn = [&] {
        if (tick < from) return;
        out.screens.push_back(machine.console.image());
        out.times.push_back(host.now());
    };
    for (; tick < from + ticks; ++tick) {
        if (rd::playTick(machine, round, settings) != rd::TickResult::running) break;
    }
    host.onTickDrawn = nullptr;
    computers.roundControls(nullptr, 0);
    return out;
}

// The open stage with 900 mice from the first tick on.
const Recorded& recorded() {
    static const Recorded kept = recordRound(1, 900, 0, 600);
    return kept;
}
// The corridors of stage 10 with 450 mice, from the second minute on, when
// the mice left run back and forth in the corridors.
const Recorded& recordedLate() {
    static const Recorded kept = recordRound(10, 450, 2000, 600);
    return kept;
}

void thinkAtLevel(benchmark::State& state, rd::computer::Level level, const Recorded& rounds, const char* label) {
    rd::computer::Sight sight;
    std::size_t i = 0;
    auto player = std::make_unique<rd::computer::ComputerPlayer>(1, rd::computer::styleOf(level), 1);
    player->roundStarts(4);
    for (auto _ : state) {
        if (i == rounds.screens.size()) {
            state.PauseTiming();
            i = 0;
            player = std::make_unique<rd::computer::ComputerPlayer>(1, rd::computer::styleOf(level), 1);
            player->roundStarts(4);
            state.ResumeTiming();
        }
        rd::computer::readSight(rounds.screens[i], sight);
        const int control = player->want(sight, rounds.times[i]);
        if (control != 0) player->pressed(control, rounds.times[i]);
        benchmark::DoNotOptimize(control);
        ++i;
    }
    state.SetLabel(label);
}

constexpr const char* kBusy = "per player and tick, 900 mice";
constexpr const char* kLate = "per player and tick, endgame";
void BM_ThinkEasy(benchmark::State& state) { thinkAtLevel(state, rd::computer::Level::easy, recorded(), kBusy); }
void BM_ThinkNormal(benchmark::State& state) { thinkAtLevel(state, rd::computer::Level::normal, recorded(), kBusy); }
void BM_ThinkHard(benchmark::State& state) { thinkAtLevel(state, rd::computer::Level::hard, recorded(), kBusy); }
void BM_ThinkEasyEndgame(benchmark::State& state) {
    thinkAtLevel(state, rd::computer::Level::easy, recordedLate(), kLate);
}
void BM_ThinkNormalEndgame(benchmark::State& state) {
    thinkAtLevel(state, rd::computer::Level::normal, recordedLate(), kLate);
}
void BM_ThinkHardEndgame(benchmark::State& state) {
    thinkAtLevel(state, rd::computer::Level::hard, recordedLate(), kLate);
}
BENCHMARK(BM_ThinkEasy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThinkNormal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThinkHard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThinkEasyEndgame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThinkNormalEndgame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThinkHardEndgame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
