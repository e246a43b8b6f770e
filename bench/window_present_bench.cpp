// SPDX-License-Identifier: GPL-2.0-or-later
// The window's whole present path at 2x (a 1472 x 1123 window) and 1x: the VGA
// rasteriser's update of the changed cells, the upload of the changed
// pixels, the nearest-neighbour step to whole multiples and the linear step
// down, the border, the present; each frame is waited for (one pixel read
// back) so that a renderer that queues its work is timed in full; the CPU
// path (what the window uses without a GPU) scales only the changed cells.
// SDL's offscreen video driver by default (OpenGL through EGL, Mesa's
// llvmpipe on a machine without a GPU); SDL_VIDEODRIVER=x11 with DISPLAY set
// includes the X server's copy.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <random>
#include <string>

#include "window/presenter.h"
#include "window/window_layout.h"

namespace {

using rd::Cell;
using rd::ScreenImage;

Cell& cellAt(ScreenImage& image, int row, int col) {
    return image.cells[static_cast<std::size_t>((row - 1) * rd::kMaxCols + (col - 1))];
}

// The round screen: the floor, the side panel's text, mice scattered.
ScreenImage roundScreen(std::minstd_rand& rng) {
    ScreenImage image;
    image.width = 40;
    for (int row = 1; row <= rd::kRows; ++row) {
        for (int col = 1; col <= 40; ++col) cellAt(image, row, col) = Cell{' ', 7};
    }
    for (int row = 2; row <= 22; ++row) {
        for (int col = 2; col <= 21; ++col) {
            cellAt(image, row, col) = rng() % 2 == 0 ? Cell{219, 7} : Cell{'M', 0 + 16 * 7};
        }
    }
    const std::string panel = "GLYPHORA RATTLEDASH! PLAYER 1  450";
    for (int col = 23; col <= 40; ++col) cellAt(image, 2, col) = Cell{static_cast<std::uint8_t>(panel[static_cast<std::size_t>(col - 23)]), 9};
    return image;
}

struct Display {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<rd::Presenter> presenter;
    std::string error;

    Display(int scale, bool gpu) {
        if (std::getenv("SDL_VIDEODRIVER") == nullptr) setenv("SDL_VIDEODRIVER", "offscreen", 1);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // as the window host does
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return;
        }
        const auto [w, h] = rd::windowSizeAt(scale);
        window = SDL_CreateWindow("bench", 0, 0, w, h, 0);
        if (window != nullptr && gpu) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
        if (window == nullptr || (gpu && renderer == nullptr)) {
            error = SDL_GetError();
            return;
        }
        try {
            presenter = std::make_unique<rd::Presenter>(window, renderer);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    ~Display() {
        presenter.reset();
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    std::string rendererName() const {
        if (renderer == nullptr) return "CPU into the window surface";
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer, &info);
        return info.name != nullptr ? info.name : "?";
    }
    // Waits for the frame: a read of one pixel needs all drawing done.
    void finish() const {
        if (renderer == nullptr) return;  // drawn and handed over already
        Uint32 pixel = 0;
        const SDL_Rect one{0, 0, 1, 1};
        SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_RGB888, &pixel, 4);
        benchmark::DoNotOptimize(pixel);
    }
};

// `changes` cells a frame move (a mouse leaves one cell for the next): the
// 900-mouse round changes about 1,800 cells a tick.
void BM_PresentRoundFrame(benchmark::State& state) {
    Display display(static_cast<int>(state.range(1)), state.range(2) == 1);
    if (!display.presenter) {
        state.SkipWithError(("no SDL video: " + display.error).c_str());
        return;
    }
    std::minstd_rand rng(7);
    ScreenImage image = roundScreen(rng);
    display.presenter->present(image);
    const auto changes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < changes; ++i) {
            Cell& cell = cellAt(image, 2 + static_cast<int>(rng() % 21), 2 + static_cast<int>(rng() % 20));
            cell = cell.ch == 'M' ? Cell{219, 7} : Cell{'M', 0 + 16 * 7};
        }
        display.presenter->present(image);
        display.finish();
    }
    state.SetLabel(display.rendererName() + ", " + std::to_string(display.presenter->layout().w) + "x" +
                   std::to_string(display.presenter->layout().h));
}
// Arguments: cells changed a frame, the window's whole multiple, 1 for the
// SDL renderer (the GPU path) or 0 for the CPU path. The CPU time is the
// whole process's, a software OpenGL's threads included.
BENCHMARK(BM_PresentRoundFrame)
    ->ArgsProduct({{0, 20, 1800}, {2, 1}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
