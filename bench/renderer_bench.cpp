// SPDX-License-Identifier: GPL-2.0-or-later
// The renderer's cost per frame: time and bytes written for a full redraw
// and for the frames of a busy round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "terminal/renderer.h"

namespace {

using rd::Cell;
using rd::ColorMode;
using rd::ScreenImage;
using rd::ScreenRenderer;

Cell& cellAt(ScreenImage& image, int row, int col) {
    return image.cells[static_cast<std::size_t>((row - 1) * rd::kMaxCols + (col - 1))];
}

// Every glyph, a new colour pair at every cell: the most colour changes a frame can have.
ScreenImage testCard() {
    ScreenImage image;
    for (int row = 1; row <= rd::kRows; ++row) {
        for (int col = 1; col <= 80; ++col) {
            const int n = (row - 1) * 80 + col - 1;
            cellAt(image, row, col) = Cell{static_cast<std::uint8_t>(n % 256), static_cast<std::uint8_t>(n % 16 + 16 * (n / 16 % 8))};
        }
    }
    return image;
}

// Text in a few colours, as the menus draw it.
ScreenImage menuScreen() {
    ScreenImage image;
    const std::string line = "Start  Options  Help  Exit - a line of the rules page, long enough to fill";
    for (int row = 1; row <= rd::kRows; ++row) {
        for (int col = 1; col <= 80; ++col) {
            const char ch = line[static_cast<std::size_t>((col - 1 + row) % static_cast<int>(line.size()))];
            cellAt(image, row, col) = Cell{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(row % 3 == 0 ? 14 : 7)};
        }
    }
    return image;
}

void fullRedraw(benchmark::State& state, const ScreenImage& image, ColorMode mode) {
    ScreenRenderer renderer(mode);
    std::string out;
    std::size_t bytes = 0;
    for (auto _ : state) {
        renderer.invalidate();
        out.clear();
        renderer.renderFrame(image, out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_frame"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_FullRedraw80TestCard(benchmark::State& state) {
    fullRedraw(state, testCard(), static_cast<ColorMode>(state.range(0)));
}
void BM_FullRedraw80Menu(benchmark::State& state) {
    fullRedraw(state, menuScreen(), static_cast<ColorMode>(state.range(0)));
}

// A sequence of frames, each the one before with `edits` cells rewritten at
// random places: the mice leave a cell (floor) and enter another (a mouse in
// one of four colours).
std::vector<ScreenImage> busyFrames(int width, int edits, int frames) {
    std::mt19937 random(900);
    ScreenImage image;
    image.width = width;
    for (int row = 1; row <= rd::kRows; ++row) {
        for (int col = 1; col <= width; ++col) cellAt(image, row, col) = Cell{219, 6};
    }
    std::vector<ScreenImage> sequence;
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < edits; ++i) {
            Cell& cell = cellAt(image, static_cast<int>(random() % rd::kRows) + 1, static_cast<int>(random() % static_cast<unsigned>(width)) + 1);
            cell = random() % 2 ? Cell{219, 6} : Cell{1, static_cast<std::uint8_t>(1 + random() % 4 + 16 * 6)};
        }
        sequence.push_back(image);
    }
    return sequence;
}

// Two frames that differ in exactly `cells` cells scattered over the 80-column
// screen, each changing glyph and colours: the worst case of the same load.
std::vector<ScreenImage> distinctChanges(int cells) {
    std::mt19937 random(1800);
    std::vector<int> order(rd::kRows * 80);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::shuffle(order.begin(), order.end(), random);
    ScreenImage floor;
    for (int row = 1; row <= rd::kRows; ++row) {
        for (int col = 1; col <= 80; ++col) cellAt(floor, row, col) = Cell{219, 6};
    }
    ScreenImage busy = floor;
    for (int i = 0; i < cells; ++i) {
        const int n = order[static_cast<std::size_t>(i)];
        cellAt(busy, n / 80 + 1, n % 80 + 1) = Cell{1, static_cast<std::uint8_t>(1 + i % 4 + 16 * 6)};
    }
    return {floor, busy};
}

void renderSequence(benchmark::State& state, const std::vector<ScreenImage>& frames) {
    const ColorMode mode = static_cast<ColorMode>(state.range(0));
    ScreenRenderer renderer(mode);
    std::string out;
    renderer.renderFrame(frames.back(), out);
    std::size_t bytes = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        out.clear();
        renderer.renderFrame(frames[next], out);
        next = (next + 1) % frames.size();
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_frame"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));

    // How many cells a frame really changes (edits fall on the same cell, or change nothing).
    double changed = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const ScreenImage& before = frames[(f + frames.size() - 1) % frames.size()];
        for (std::size_t i = 0; i < before.cells.size(); ++i) changed += !(before.cells[i] == frames[f].cells[i]);
    }
    state.counters["cells_changed_per_frame"] = changed / static_cast<double>(frames.size());
}

// 1,800 cell writes a frame on the 40-column round screen (900 mice, each
// leaving one cell and entering another); many fall on the same cell.
void BM_Scattered40(benchmark::State& state) { renderSequence(state, busyFrames(40, 1800, 64)); }
// 1,800 different cells of the 80-column screen change every frame.
void BM_Scattered80Distinct(benchmark::State& state) { renderSequence(state, distinctChanges(1800)); }

constexpr int kTruecolor = static_cast<int>(ColorMode::truecolor);
constexpr int kXterm256 = static_cast<int>(ColorMode::xterm256);

BENCHMARK(BM_FullRedraw80TestCard)->Arg(kTruecolor)->Arg(kXterm256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRedraw80Menu)->Arg(kTruecolor)->Arg(kXterm256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scattered40)->Arg(kTruecolor)->Arg(kXterm256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scattered80Distinct)->Arg(kTruecolor)->Arg(kXterm256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
