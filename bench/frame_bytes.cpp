// SPDX-License-Identifier: GPL-2.0-or-later
// Bytes a frame the terminal receives in three phases of the game (the
// menu's intro, a 900-mouse round, the options screen's flicker), from the
// renderer as it draws on xterm-256color, beside a simple greedy encoder of
// the same frames written here: each changed cell in turn, the shorter of
// an absolute move and a move right along the row, the colours that
// changed, the glyph. Both compare cells by what they look like (a blank or
// a full block is a fill of one colour).
//
//   build/release/bench/frame_bytes
//   build/release/bench/frame_bytes --dump DIR   # the frames, for other encoders
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame_sequences.h"
#include "terminal/renderer.h"

namespace {

using rd::ScreenImage;

const std::vector<ScreenImage>& sequence(int which) {
    static const std::array<std::vector<ScreenImage>, 3> all = {rd::bench::introFrames(), rd::bench::roundFrames(),
                                                                 rd::bench::optionsFrames()};
    return all[static_cast<std::size_t>(which)];
}

constexpr const char* kNames[] = {"intro", "round", "options"};

// What xterm-256color's description gives the renderer (bce), with
// synchronized output on as on a terminal that has it.
rd::TerminalFeatures xterm256color() {
    rd::TerminalFeatures f;
    f.colours = rd::ColorMode::xterm256;
    f.backColourErase = true;
    f.synchronizedOutput = true;
    return f;
}

// ---- The reference encoder ----

int utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }
int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

struct Reference {
    std::array<rd::bench::Look, 25 * 80> shown{};
    bool known = false;
    int row = 0, col = 0, fg = -1, bg = -1;

    std::size_t frame(const ScreenImage& image) {
        const auto want = rd::bench::looks(image);
        std::size_t bytes = 0;
        for (int i = 0; i < 25 * 80; ++i) {
            if (known && want[static_cast<std::size_t>(i)] == shown[static_cast<std::size_t>(i)]) continue;
            const rd::bench::Look& look = want[static_cast<std::size_t>(i)];
            const int r = i / 80 + 1, c = i % 80 + 1;
            if (!(r == row && c == col)) {
                const int cup = 4 + digits(r) + digits(c);
                const int right = r == row && c > col ? 3 + (c - col == 1 ? 0 : digits(c - col)) : cup;
                bytes += static_cast<std::size_t>(std::min(cup, right));
            }
            const bool newFg = look.fg >= 0 && look.fg != fg;
            const bool newBg = look.bg != bg;
            if (newFg || newBg) bytes += 3 + (newFg ? 5 + digits(look.fg) : 0) + (newBg ? 5 + digits(look.bg) : 0) +
                                     (newFg && newBg ? 1 : 0);
            if (look.fg >= 0) fg = look.fg;
            bg = look.bg;
            bytes += static_cast<std::size_t>(utf8Length(look.glyph));
            row = r;
            col = c + 1;
            if (col > 80) row = 0;  // a pending wrap: moved absolutely next time
        }
        shown = want;
        known = true;
        return bytes;
    }
};

void BM_FrameBytes(benchmark::State& state) {
    const std::vector<ScreenImage>& frames = sequence(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    std::size_t bytes = 0, frameCount = 0, sent = 0;
    std::string out;
    for (auto _ : state) {
        rd::ScreenRenderer renderer(xterm256color());
        renderer.setTerminalSize(80, 25);
        out.clear();
        renderer.renderFrame(frames.front(), out);  // the first frame is a full redraw, not counted
        bytes = 0;
        sent = 0;
        for (std::size_t f = 1; f < frames.size(); ++f) {
            out.clear();
            renderer.renderFrame(frames[f], out);
            bytes += out.size();
            sent += !out.empty();
        }
        frameCount = frames.size() - 1;
        benchmark::DoNotOptimize(out.data());
    }
    Reference reference;
    reference.frame(frames.front());
    std::size_t referenceBytes = 0;
    for (std::size_t f = 1; f < frames.size(); ++f) referenceBytes += reference.frame(frames[f]);
    const double perFrame = static_cast<double>(bytes) / static_cast<double>(frameCount);
    const double referencePerFrame = static_cast<double>(referenceBytes) / static_cast<double>(frameCount);
    state.counters["frames"] = static_cast<double>(frameCount);
    state.counters["bytes_per_frame"] = perFrame;
    state.counters["bytes_per_frame_sent"] = static_cast<double>(bytes) / static_cast<double>(sent == 0 ? 1 : sent);
    state.counters["reference_bytes_per_frame"] = referencePerFrame;
    state.counters["ratio_to_reference"] = perFrame / referencePerFrame;
    state.counters["time_per_frame"] = benchmark::Counter(static_cast<double>(frameCount),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

BENCHMARK(BM_FrameBytes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Writes each sequence as raw ScreenImages to DIR/NAME.frames.
int dump(const char* dir) {
    for (int which = 0; which < 3; ++which) {
        const std::string path = std::string(dir) + "/" + kNames[which] + ".frames";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return 1;
        for (const ScreenImage& image : sequence(which)) std::fwrite(&image, sizeof image, 1, file);
        std::fclose(file);
        std::printf("%s: %zu frames\n", path.c_str(), sequence(which).size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) return dump(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
