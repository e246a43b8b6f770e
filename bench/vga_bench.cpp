// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA rasteriser's cost: a whole 40-column screen, the frames of a busy
// round, a palette flash. The window shows at most one frame a display
// refresh (16.7 ms at 60 Hz); the rasteriser should take a small part of it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_round.h"
#include "round/tick_loop.h"
#include "vga/vga_image.h"

namespace {

using rd::bench::BenchRound;
using rd::bench::playerKey;

constexpr int kOpenStage = 1;  // the busiest board: every mouse runs in the open

// Two screens of `width` columns that differ in every cell (code and
// colours), so each update draws all 1000 or 2000 cells.
void BM_VgaFullScreen(benchmark::State& state) {
    std::array<rd::ScreenImage, 2> screens;
    for (int s = 0; s < 2; ++s) {
        screens[static_cast<std::size_t>(s)].width = static_cast<int>(state.range(0));
        for (int i = 0; i < rd::kRows * rd::kMaxCols; ++i) {
            screens[static_cast<std::size_t>(s)].cells[static_cast<std::size_t>(i)] =
                rd::Cell{static_cast<std::uint8_t>(i * 7 + s), static_cast<std::uint8_t>((i + s) % 128)};
        }
    }
    rd::VgaRasteriser r;
    std::size_t frame = 0;
    long cells = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.update(screens[frame++ % 2]));
        cells += r.cellsDrawnLastUpdate();
    }
    state.counters["cells_a_frame"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
    state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
}

// The screens of a real round (4 players walking and laying arrows, 900 mice,
// the cat, the open stage): one tick's changes a frame. Each tick moves every
// mouse, up to 1,800 cell writes, but they fall on the 420 floor cells and the
// panel; the counter says how many cells a frame really changes.
void BM_VgaRoundFrame(benchmark::State& state) {
    constexpr int kTicks = 300;
    std::vector<rd::ScreenImage> frames;
    {
        auto round = std::make_unique<BenchRound>(900, kOpenStage);
        frames.push_back(round->machine.console.image());
        for (std::uint64_t tick = 0; tick < kTicks; ++tick) {
            round->host.type(playerKey(round->settings, tick));
            if (rd::playTick(round->machine, round->round, round->settings) != rd::TickResult::running) break;
            frames.push_back(round->machine.console.image());
        }
    }
    rd::VgaRasteriser r;
    r.update(frames.front());
    // Forwards and back again, so every step is one tick's change.
    std::size_t at = 0;
    int direction = 1;
    long cells = 0;
    for (auto _ : state) {
        if (at + 1 == frames.size()) direction = -1;
        if (at == 0) direction = 1;
        at = static_cast<std::size_t>(static_cast<long>(at) + direction);
        benchmark::DoNotOptimize(r.update(frames[at]));
        cells += r.cellsDrawnLastUpdate();
    }
    state.counters["cells_a_frame"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
    state.counters["frames"] = static_cast<double>(frames.size());
}

// A capture flashes the owner's colour white and back: every cell drawn in
// it (bases, marker, panel label) recolours, nothing else does.
void BM_VgaPaletteFlash(benchmark::State& state) {
    rd::ScreenImage screen;
    {
        auto round = std::make_unique<BenchRound>(900, kOpenStage);
        screen = round->machine.console.image();
    }
    const std::uint8_t owner = 1;
    const std::uint8_t shown = screen.palette[owner];
    rd::VgaRasteriser r;
    r.update(screen);
    bool flashed = false;
    long cells = 0;
    for (auto _ : state) {
        flashed = !flashed;
        screen.palette[owner] = flashed ? 63 : shown;
        benchmark::DoNotOptimize(r.update(screen));
        cells += r.cellsDrawnLastUpdate();
    }
    state.counters["cells_a_frame"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
}

// Nothing changed: the cost of looking, paid on every present the game asks for.
void BM_VgaUnchanged(benchmark::State& state) {
    rd::ScreenImage screen;
    screen.width = 40;
    rd::VgaRasteriser r;
    r.update(screen);
    for (auto _ : state) benchmark::DoNotOptimize(r.update(screen));
}

BENCHMARK(BM_VgaFullScreen)->Arg(40)->Arg(80)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_VgaRoundFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_VgaPaletteFlash)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_VgaUnchanged)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
