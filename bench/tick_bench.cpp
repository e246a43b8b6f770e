// SPDX-License-Identifier: GPL-2.0-or-later
// The cost of one round tick: every actor's step, the players' keys and
// redraw, the cat, and the terminal frame that shows the result. At full
// pace a tick has 12 speaker units (20.6 ms) of its own before it slows
// the game; the aim is well under 1% of that.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_round.h"
#include "round/tick_loop.h"
#include "terminal/renderer.h"

namespace {

using rd::bench::BenchRound;
using rd::bench::playerKey;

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
