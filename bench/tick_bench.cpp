// The cost of one round tick: every actor's step, the players' keys and
// redraw, the cat, and the terminal frame that shows the result. At full
// pace a tick has 12 speaker units (20.6 ms) of its own before it slows
// the game; we aim at well under 1% of that.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <string>

#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "round/round_setup.h"
#include "round/tick_loop.h"
#include "terminal/renderer.h"

namespace {

using rd::KeyString;

constexpr int kDensestStage = 8;  // 272 of the field's 420 cells are walls

// A round set up through the real prompts: four players, the cat, `mice`
// mice, stage 8.
struct BenchRound {
    rd::VirtualHost host;
    rd::Machine machine{host};
    rd::Settings settings;
    rd::RoundState round;
    std::deque<KeyString> keys;
    bool blinkKeyDue = true;

    explicit BenchRound(int mice) {
        host.deadline = std::numeric_limits<rd::Pit>::max();
        settings.keyMap[1] = {"", rd::extendedKey(72), rd::extendedKey(77), rd::extendedKey(80), rd::extendedKey(75), "\r"};
        settings.keyMap[2] = {"", "W", "D", "X", "A", "\t"};
        settings.keyMap[3] = {"", "8", "6", "2", "4", "+"};
        settings.keyMap[4] = {"", "U", "K", "M", "H", " "};

        keys = {rd::extendedKey(77), rd::extendedKey(77), "\r"};  // 2 -> 4 players
        // From the offered 450 by tens (Up, Down), then by ones (Right, Left).
        const int tens = (mice - 450) / 10;
        const int ones = (mice - 450) % 10;
        for (int i = 0; i < std::abs(tens); ++i) keys.push_back(rd::extendedKey(tens < 0 ? 80 : 72));
        for (int i = 0; i < std::abs(ones); ++i) keys.push_back(rd::extendedKey(ones < 0 ? 75 : 77));
        keys.push_back("\r");
        for (int s = 1; s < kDensestStage; ++s) keys.push_back(rd::extendedKey(77));
        keys.push_back("\r");
        host.onIdle = [this] {
            if (!keys.empty() && host.keysPending() == 0 && machine.keyboard.waiting() == 0) {
                host.type(keys.front());
                keys.pop_front();
            }
        };
        host.onWait = [this] {
            if (blinkKeyDue && keys.empty() && machine.console.palette(2) == 63) {
                host.type("x");
                blinkKeyDue = false;
            }
        };
        machine.console.setWidth(40);
        rd::setRoundPalette(machine.console);
        rd::setupRound(machine, round, settings);
        host.onIdle = nullptr;
        host.onWait = nullptr;
    }
};

// The players walk and lay arrows as they would in a busy round: one key a
// tick, each player in turn.
KeyString playerKey(const rd::Settings& settings, std::uint64_t tick) {
    const int player = 1 + static_cast<int>(tick % 4);
    const int control = 1 + static_cast<int>((tick / 4) % 5);
    return settings.keyMap[static_cast<std::size_t>(player)][static_cast<std::size_t>(control)];
}

void tick(benchmark::State& state, bool withFrame) {
    const int mice = static_cast<int>(state.range(0));
    auto r = std::make_unique<BenchRound>(mice);
    rd::ScreenRenderer renderer;
    renderer.setTerminalSize(80, 25);
    std::string frame;
    renderer.renderFrame(r->machine.console.image(), frame);
    std::uint64_t ticks = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        r->host.type(playerKey(r->settings, ticks++));
        const rd::TickResult result = rd::playTick(r->machine, r->round, r->settings);
        if (withFrame) {
            frame.clear();
            renderer.renderFrame(r->machine.console.image(), frame);
            bytes += frame.size();
        }
        benchmark::DoNotOptimize(result);
        if (result != rd::TickResult::running) {
            // Every mouse is in: start a fresh round, off the clock.
            state.PauseTiming();
            r = std::make_unique<BenchRound>(mice);
            renderer.invalidate();
            state.ResumeTiming();
        }
    }
    state.counters["mice_left"] = r->round.miceLeft;
    if (withFrame) {
        state.counters["frame_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    }
}

void BM_TickWithFrame(benchmark::State& state) { tick(state, true); }
void BM_TickOnly(benchmark::State& state) { tick(state, false); }

BENCHMARK(BM_TickWithFrame)->Arg(900)->Unit(benchmark::kMicrosecond)->Repetitions(10)->DisplayAggregatesOnly(true);
// The tick's cost grows with the mice and nothing else.
BENCHMARK(BM_TickOnly)->Arg(1)->Arg(100)->Arg(450)->Arg(900)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
