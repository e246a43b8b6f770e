// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A virtual X server of the test's own (Xvfb on a display number it picks
// itself with -displayfd, so parallel tests never meet) and what a test
// needs of it: the game's window found by its title, keys typed with
// xdotool (real key events through XTEST), screenshots, the close request a
// window manager sends, and the requests a window manager would receive.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

struct _XDisplay;

namespace rd::e2e {

using namespace std::chrono_literals;
using Timeout = std::chrono::milliseconds;

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row-major
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

class XServer {
  public:
    // Starts Xvfb with one screen of width x height x 24, or returns nullptr
    // with the reason in `why`.
    static std::unique_ptr<XServer> start(std::string& why, int width = 1280, int height = 1024);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Ends the X server now, as a crash or a logout would (SIGKILL); the
    // test's own connection closes first, and nothing else may be asked.
    void kill();

    const std::string& display() const { return name_; }  // ":N"
    pid_t pid() const { return pid_; }

    // The mapped top-level window with this title, waited for; 0 on timeout.
    unsigned long waitForWindow(const std::string& title, Timeout timeout);
    // Whether that window still exists.
    bool exists(unsigned long window);
    // Gives the window the keyboard focus, as clicking it would.
    void focus(unsigned long window);
    // Types keys with xdotool (its key names: "1", "Return", "Down",
    // "alt+Return", "ctrl+c") or text (xdotool type), each after the last.
    bool key(const std::vector<std::string>& keys);
    bool type(const std::string& utf8);
    Screenshot screenshot(unsigned long window);
    // One pixel of it (0x00RRGGBB), quicker than a screenshot; nothing if the window is gone.
    std::optional<std::uint32_t> pixel(unsigned long window, int x, int y);
    std::pair<int, int> size(unsigned long window);
    // Its top left corner on the screen.
    std::pair<int, int> position(unsigned long window);
    // The sizes of the icons the window offers the task bar (_NET_WM_ICON).
    std::vector<std::pair<int, int>> iconSizes(unsigned long window);
    void moveResize(unsigned long window, int x, int y, int width, int height);
    // Takes the window off the screen and puts it back, as minimising does.
    void hide(unsigned long window);
    void show(unsigned long window);
    // The request a window manager sends when its close button is clicked.
    void requestClose(unsigned long window);

    // Listens on the root window for what clients ask of a window manager.
    void watchWindowManagerRequests();
    // Says on the root window, as a window manager of the desktop's
    // conventions does, that one runs and takes full-screen requests (it is
    // the test that then answers them, or not).
    void claimWindowManager();
    // The _NET_WM_STATE requests seen for the window: +1 fullscreen on, -1 off, 0 toggle.
    std::vector<int> fullscreenRequests(unsigned long window);

  private:
    XServer() = default;
    bool runXdotool(const std::vector<std::string>& args);

    pid_t pid_ = -1;
    std::string name_;
    _XDisplay* x_ = nullptr;
    std::vector<std::pair<unsigned long, int>> stateRequests_;
};

// Whether a missing X server is a failure (in CI) rather than a reason to skip.
bool requireServers();

}  // namespace rd::e2e
