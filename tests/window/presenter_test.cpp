// SPDX-License-Identifier: GPL-2.0-or-later
// Both ways of drawing the window give the same picture: SDL's renderer (on
// a GPU; here OpenGL through SDL's offscreen driver, in software) and the
// CPU path, for the layouts a window has at 1x, 2x and an odd size.
#include "window/presenter.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

#include "window/sharp_scale.h"

namespace rd {
namespace {

ScreenImage sampleScreen() {
    TextConsole console;
    console.setWidth(40);
    for (int row = 1; row <= 25; ++row) {
        console.locate(row, 1);
        console.setColor(row % 15 + 1, row % 8);
        std::string text;
        for (int col = 1; col < 40; ++col) text += static_cast<char>((row * 40 + col) % 223 + 32);
        console.print(text);
    }
    console.setPalette(0, 9);  // a border that shows
    return console.image();
}

// What the CPU path draws for this screen in an output of w x h.
std::vector<std::uint32_t> cpuPicture(const ScreenImage& screen, int w, int h) {
    VgaRasteriser rasteriser;
    rasteriser.update(screen);
    const WindowLayout layout = layoutFor(w, h);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w * h), 0);
    for (int y = layout.bandY; y < layout.bandY + layout.bandH; ++y) {
        std::fill_n(out.begin() + y * w + layout.bandX, layout.bandW, rasteriser.border());
    }
    SharpScale(layout).draw(rasteriser.pixels(), {0, 0, layout.w, layout.h}, out.data() + layout.y * w + layout.x, w);
    return out;
}

// The renderer's picture at w x h against the CPU's: "" when they agree,
// else what differs; "skip: ..." where there is no renderer to try.
std::string compareAt(const ScreenImage& screen, int w, int h) {
    SDL_Window* window = SDL_CreateWindow("presenter", 0, 0, w, h, 0);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE) : nullptr;
    if (renderer == nullptr) return std::string("skip: no renderer with render targets: ") + SDL_GetError();
    std::vector<std::uint32_t> drawn(static_cast<std::size_t>(w * h));
    {
        Presenter presenter(window, renderer);
        presenter.present(screen);
        // The offscreen driver's window keeps the picture readable after the present.
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, drawn.data(), w * 4);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    const std::vector<std::uint32_t> expected = cpuPicture(screen, w, h);
    long off = 0;
    int largest = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        int diff = 0;
        for (int shift : {0, 8, 16}) {
            diff = std::max(diff, std::abs(static_cast<int>((drawn[i] >> shift) & 0xFF) - static_cast<int>((expected[i] >> shift) & 0xFF)));
        }
        largest = std::max(largest, diff);
        off += diff > 40 ? 1 : 0;
    }
    if (static_cast<double>(off) / static_cast<double>(drawn.size()) <= 0.002) return "";
    return std::to_string(w) + "x" + std::to_string(h) + ": " + std::to_string(off) +
           " pixels differ by more than 40, largest difference " + std::to_string(largest);
}

// In a child process of its own: OpenGL's libraries keep memory until exit,
// which a leak checker would blame on the test; the child ends without one.
std::string inChild(const std::function<std::string()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string result = work();
        const ssize_t written = write(fds[1], result.data(), result.size());
        (void)written;
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process failed";
    return result;
}

TEST(Presenter, TheRendererDrawsWhatTheCpuDraws) {
    const char* ci = std::getenv("CI");
    const bool required = ci != nullptr && std::string(ci) == "true";
    const std::string result = inChild([] {
        if (std::getenv("SDL_VIDEODRIVER") == nullptr) setenv("SDL_VIDEODRIVER", "offscreen", 1);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::string("skip: no SDL video driver: ") + SDL_GetError();
        const ScreenImage screen = sampleScreen();
        std::string failures;
        for (const auto& [w, h] : {std::pair{736, 562}, std::pair{1472, 1123}, std::pair{1000, 600}}) {
            const std::string r = compareAt(screen, w, h);
            if (r.rfind("skip:", 0) == 0) return r;
            failures += r.empty() ? "" : r + "\n";
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return failures;
    });
    if (result.rfind("skip:", 0) == 0) {
        if (required) FAIL() << "CI=true but " << result;
        GTEST_SKIP() << result;
    }
    EXPECT_EQ(result, "");
}

}  // namespace
}  // namespace rd

