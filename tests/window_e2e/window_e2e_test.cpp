// SPDX-License-Identifier: GPL-2.0-or-later
// The real game in its window on a virtual X server: keys typed with
// xdotool reach the game, the window shows each screen exactly as the VGA
// rasteriser draws it at the window's scale, Alt+Enter asks for full screen
// and the picture follows the window's size, and every way of ending leaves
// cleanly: the close button with status 0, Ctrl+C and SIGTERM by their
// signal, as in the terminal; never a word on standard error.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "e2e/colour_changes.h"
#include "flow/program_rig.h"
#include "platform/cp437.h"
#include "window/window_layout.h"
#include "window_e2e/picture.h"
#include "window_e2e/window_game.h"
#include "window_e2e/x_display.h"
#include "window_e2e/x_proxy.h"

namespace rd::e2e {
namespace {

using test::kEnter;
using test::kEscape;
using test::ProgramRig;
using test::shows;
using test::When;

constexpr Timeout kScreenTimeout = 45s;  // the splash and the menu's intro take 14 s, more on a loaded machine

// ---- The same screens on the virtual host, as the rasteriser's model ----

struct ExpectedScreens {
    ScreenImage title, menu, options, rebound, players, mice, stage, ready;
    Pit splash = 0;  // the game's time from the language key to the menu
};

bool menuShown(const TextConsole& s) {
    return s.width() == 80 && s.palette(0) == 63 && s.charAt(18, 34) == test::kCursorGlyph && shows(s, 18, 36, "Start");
}

// The keys the window test types, played on the virtual host; each screen kept.
ExpectedScreens expectedScreens() {
    ExpectedScreens e;
    ProgramRig rig;
    const TextConsole& s = rig.screen();
    Pit answered = 0;
    rig.when(When::rest, "the language question", [&] { return shows(s, 8, 1, "2 = Español"); }, [&] {
        e.title = s.image();
        answered = rig.host.now();
        rig.type({"1"});
    });
    rig.when(When::rest, "the menu", [&] { return menuShown(s); }, [&] {
        e.menu = s.image();
        e.splash = rig.host.now() - answered;
        rig.type({test::downKey(), kEnter});
    });
    rig.when(When::rest, "the options", [&] { return s.width() == 80 && shows(s, 1, 29, "KEYBOARD  CONFIGURATION"); }, [&] {
        e.options = s.image();
        rig.type({test::downKey(), test::downKey(), test::downKey(), test::downKey(), kEnter, cp437("ñ")});
    });
    rig.when(When::rest, "player 1's action rebound", [&] { return shows(s, 15, 17, "Ñ"); }, [&] {
        e.rebound = s.image();
        rig.type({kEscape});
    });
    rig.when(When::rest, "the menu again", [&] { return menuShown(s); }, [&] { rig.type({kEnter}); });
    rig.when(When::rest, "the players prompt", [&] { return s.width() == 40 && shows(s, 1, 1, "How many players?") && test::rowBlank(s, 4); },
             [&] {
                 e.players = s.image();
                 rig.type({kEnter});
             });
    rig.when(When::rest, "the mice prompt", [&] { return shows(s, 4, 1, "How many mice?"); }, [&] {
        e.mice = s.image();
        rig.type({kEnter});
    });
    rig.when(When::rest, "the stage prompt", [&] { return shows(s, 1, 2, "STAGE SELECT (Left/Right): 1"); }, [&] {
        e.stage = s.image();
        rig.type({kEnter});
    });
    rig.when(When::wait, "READY", [&] { return shows(s, 1, 12, " R  E  A  D  Y  ? "); }, [&] {
        e.ready = s.image();
        throw test::Enough{};
    });
    EXPECT_EQ(rig.run(), ProgramRig::Outcome::stopped) << "the virtual run did not reach " << rig.pending();
    return e;
}

const ExpectedScreens& screens() {
    static const ExpectedScreens e = expectedScreens();
    return e;
}

// Cells showing this code: a cursor that flickers between two colours.
std::vector<std::pair<int, int>> cellsWith(const ScreenImage& screen, std::uint8_t code) {
    std::vector<std::pair<int, int>> cells;
    for (int row = 1; row <= kRows; ++row) {
        for (int col = 1; col <= screen.width; ++col) {
            if (screen.at(row, col).ch == code) cells.emplace_back(row, col);
        }
    }
    return cells;
}

std::vector<std::pair<int, int>> row(int r, int width) {
    std::vector<std::pair<int, int>> cells;
    for (int c = 1; c <= width; ++c) cells.emplace_back(r, c);
    return cells;
}

// ---- The window ----

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        x_ = XServer::start(why);
        if (!x_) {
            if (requireServers()) FAIL() << "CI=true but no X server: " << why;
            GTEST_SKIP() << "no X server for the window tests: " << why;
        }
    }

    // The game (with --window --mute unless told otherwise), up to its
    // window; on the test's X server unless another display is given.
    void start(const std::vector<std::string>& args = {"--window", "--mute"}, const std::string& display = "",
               const std::vector<std::pair<std::string, std::string>>& env = {}, bool withStderr = true) {
        game_ = std::make_unique<WindowGame>(builtProgram("rattledash"), args, display.empty() ? x_->display() : display,
                                             env, withStderr);
        window_ = x_->waitForWindow("RATTLEDASH", 20s);
        ASSERT_NE(window_, 0u) << "no window titled RATTLEDASH; stderr: " << game_->standardError();
        x_->focus(window_);
    }

    // Waits until the window shows `expected` (as the rasteriser draws it at
    // the window's size), apart from `ignored` cells.
    ::testing::AssertionResult showsScreen(const std::string& name, const ScreenImage& expected,
                                           const std::vector<std::pair<int, int>>& ignored = {},
                                           Timeout timeout = kScreenTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        Screenshot shot;
        Picture want;
        Difference best;
        do {
            shot = x_->screenshot(window_);
            want = expectedPicture(expected, shot.width, shot.height, ignored);
            const Difference d = compare(shot, want);
            if (d.share < best.share) best = d;
            if (d.share <= kAllowedShare) return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline && game_->running());
        return ::testing::AssertionFailure() << name << ": the window never showed the screen; at best " << best.describe()
                                             << "; see " << keepForInspection(name, shot, want);
    }

    // Waits until the window shows something else than `screen`.
    bool leavesScreen(const std::string& name, const ScreenImage& screen, Timeout timeout = kScreenTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            const Screenshot shot = x_->screenshot(window_);
            if (compare(shot, expectedPicture(screen, shot.width, shot.height)).share > 0.01) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline && game_->running());
        ADD_FAILURE() << name << " stays";
        return false;
    }

    void type(const std::vector<std::string>& keys) { ASSERT_TRUE(x_->key(keys)) << "xdotool key failed"; }

    // The end: status as expected, nothing on standard error.
    void expectEnd(const std::function<bool(int)>& statusOk, const std::string& what) {
        const std::optional<int> status = game_->waitExit(20s);
        ASSERT_TRUE(status.has_value()) << "the game did not end after " << what;
        EXPECT_TRUE(statusOk(*status)) << what << " ended it with " << describeStatus(*status);
        EXPECT_FALSE(WIFSIGNALED(*status) && WCOREDUMP(*status)) << "a core dump";
        EXPECT_EQ(game_->standardError(), "") << "after " << what;
        EXPECT_FALSE(x_->exists(window_)) << "the window is still there after " << what;
    }

    // A linear scaler rounds differently from the game's at the edges of glyph strokes.
    static constexpr double kAllowedShare = 0.002;

    std::unique_ptr<XServer> x_;
    std::unique_ptr<WindowGame> game_;
    unsigned long window_ = 0;
};

TEST_F(WindowTest, KeysReachTheGameAndEveryScreenIsTheRasterisersImage) {
    const ExpectedScreens& e = screens();
    start();
    const auto [w, h] = x_->size(window_);
    EXPECT_EQ(std::make_pair(w, h), windowSizeAt(1)) << "the largest whole multiple within 80 % of a 1280 x 1024 screen";

    ASSERT_TRUE(showsScreen("title", e.title));
    type({"1"});
    ASSERT_TRUE(showsScreen("menu", e.menu));
    type({"Down", "Return"});
    ASSERT_TRUE(showsScreen("options", e.options, cellsWith(e.options, test::kCursorGlyph)));
    // Player 1's action key becomes ñ, typed as text (a Spanish letter through text input).
    type({"Down", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(x_->type("ñ"));
    ASSERT_TRUE(showsScreen("options-rebound", e.rebound, cellsWith(e.rebound, test::kCursorGlyph)));
    type({"Escape"});
    ASSERT_TRUE(showsScreen("menu-again", e.menu));
    type({"Return"});
    ASSERT_TRUE(showsScreen("players", e.players));
    type({"Return"});
    ASSERT_TRUE(showsScreen("mice", e.mice));
    type({"Return"});
    ASSERT_TRUE(showsScreen("stage", e.stage));
    type({"Return"});

    // READY: the bases and the mice are where chance put them, so the board is
    // read back from the window itself; the side panel is the model's. The
    // READY text blinks.
    std::optional<Screenshot> board;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    ScreenImage ready = e.ready;
    while (std::chrono::steady_clock::now() < deadline) {
        const Screenshot shot = x_->screenshot(window_);
        readCells(shot, ready, 2, 22, 2, 21, {219, 32, 178, 'M', 'G', 2});
        if (ready.at(2, 2).ch == 2 && ready.at(2, 21).ch == 2 && ready.at(2, 2).attr == 1 + 16 * 7) {
            board = shot;
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(board.has_value()) << "no round board with players 1 and 2 in their corners";
    int mice = 0;
    int bases = 0;
    for (int r = 2; r <= 22; ++r) {
        for (int c = 2; c <= 21; ++c) {
            mice += ready.at(r, c).ch == 'M' ? 1 : 0;
            bases += ready.at(r, c).ch == 178 ? 1 : 0;
        }
    }
    EXPECT_GT(mice, 150) << "450 mice, some on the same cell, some under others";
    EXPECT_GT(bases, 0);
    const Picture want = expectedPicture(ready, board->width, board->height, row(1, 40));
    const Difference d = compare(*board, want);
    EXPECT_LE(d.share, kAllowedShare) << "the round board: " << d.describe() << "; see " << keepForInspection("ready", *board, want);

    type({"x"});  // ends READY; the countdown, then the round
    // Esc in the round asks whether to quit; Y goes back to the menu.
    std::vector<std::uint8_t> printable;
    for (int c = 32; c < 127; ++c) printable.push_back(static_cast<std::uint8_t>(c));
    ScreenImage quit = e.ready;
    Screenshot last;
    auto questionShown = [&] {
        last = x_->screenshot(window_);
        readCells(last, quit, 1, 1, 2, 17, printable);
        std::string text;
        for (int c = 2; c <= 17; ++c) text += static_cast<char>(quit.at(1, c).ch);
        return text == "QUIT GAME? [Y/N]";
    };
    bool asked = false;
    const auto roundDeadline = std::chrono::steady_clock::now() + 20s;
    while (!asked && std::chrono::steady_clock::now() < roundDeadline) {
        // Typed again when the countdown's keyboard flush took it.
        if (!questionShown()) type({"Escape"});
        for (int i = 0; i < 20 && !asked; ++i) {
            asked = questionShown();
            std::this_thread::sleep_for(100ms);
        }
    }
    ASSERT_TRUE(asked) << "Esc in the round never brought the quit question; see " << keepForInspection("quit", last, Picture{});
    type({"y"});
    ASSERT_TRUE(showsScreen("menu-after-round", e.menu));

    x_->requestClose(window_);
    expectEnd([](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }, "the close button");
}

TEST_F(WindowTest, AltEnterAsksForFullScreenAndThePictureFollowsTheWindowsSize) {
    const ExpectedScreens& e = screens();
    x_->claimWindowManager();
    x_->watchWindowManagerRequests();
    start();
    ASSERT_TRUE(showsScreen("title", e.title));
    type({"alt+Return"});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<int> requests;
    while ((requests = x_->fullscreenRequests(window_)).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(requests, std::vector<int>{1}) << "Alt+Enter asks the window manager for full screen";
    // Until the manager grants it (if ever), the picture fits the window as it is.
    EXPECT_EQ(x_->size(window_), windowSizeAt(1));
    ASSERT_TRUE(showsScreen("title-full-screen-asked", e.title)) << "the whole picture in the window it has, never cropped";
    // What a window manager would do: the window covers the screen.
    x_->moveResize(window_, 0, 0, 1280, 1024);
    ASSERT_TRUE(showsScreen("title-fullscreen", e.title)) << "at 4:3 in its border band, black beyond, sharp";
    // The keys still reach the game, Alt+Enter is no key of its own.
    type({"1"});
    ASSERT_TRUE(showsScreen("menu-fullscreen", e.menu));
    type({"alt+Return"});
    while ((requests = x_->fullscreenRequests(window_)).size() < 2 && std::chrono::steady_clock::now() < deadline + 10s) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(requests, (std::vector<int>{1, -1})) << "and again back to the window";
    // Any other size: the picture stays sharp and in its 4:3 shape.
    x_->moveResize(window_, 0, 0, 1000, 600);
    ASSERT_TRUE(showsScreen("menu-1000x600", e.menu));
    game_->sendSignal(SIGTERM);
    expectEnd([](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGTERM; }, "SIGTERM");
}

// Without a window manager nobody answers a request for full screen: the
// window covers the screen itself, the whole picture fitted to it, and
// goes back to where it was.
TEST_F(WindowTest, WithoutAWindowManagerFullScreenCoversTheScreenAndComesBack) {
    const ExpectedScreens& e = screens();
    start();
    ASSERT_TRUE(showsScreen("title", e.title));
    const std::pair<int, int> windowed = x_->position(window_);
    ASSERT_EQ(x_->size(window_), windowSizeAt(1));
    auto waitForPlace = [&](std::pair<int, int> at, std::pair<int, int> size) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline && (x_->position(window_) != at || x_->size(window_) != size)) {
            std::this_thread::sleep_for(20ms);
        }
        return x_->position(window_) == at && x_->size(window_) == size;
    };
    type({"alt+Return"});
    ASSERT_TRUE(waitForPlace({0, 0}, {1280, 1024})) << "the window covers the 1280 x 1024 screen";
    ASSERT_TRUE(showsScreen("title-covering", e.title)) << "at 4:3 in its border band, black above and below, the whole picture";
    // Through the splash and the menu's flashes of the border, what lies
    // above the border band stays black; the band itself flashes.
    const WindowLayout layout = layoutFor(1280, 1024);
    ASSERT_GT(layout.bandY, 1) << "room above the band";
    const int middle = 640;
    type({"1"});
    int looks = 0, barLit = 0, bandChanges = 0;
    std::optional<std::uint32_t> bandColour;
    bool menu = false;
    Screenshot shot;
    using Steady = std::chrono::steady_clock;
    Steady::time_point nextShot = Steady::now();
    for (const Steady::time_point deadline = Steady::now() + kScreenTimeout; !menu && Steady::now() < deadline && game_->running();) {
        const std::optional<std::uint32_t> bar = x_->pixel(window_, middle, layout.bandY / 2);
        const std::optional<std::uint32_t> band = x_->pixel(window_, middle, layout.bandY);
        ++looks;
        if (bar && *bar != 0) ++barLit;
        if (band && bandColour && *band != *bandColour) ++bandChanges;
        if (band) bandColour = band;
        if (Steady::now() >= nextShot) {
            shot = x_->screenshot(window_);
            menu = compare(shot, expectedPicture(e.menu, shot.width, shot.height)).share <= kAllowedShare;
            nextShot = Steady::now() + 100ms;
        }
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(menu) << "the menu never showed; see " << keepForInspection("menu-covering", shot, expectedPicture(e.menu, shot.width, shot.height));
    EXPECT_EQ(barLit, 0) << "of " << looks << " looks above the border band, " << barLit << " were not black";
    // The band is black when the language is answered and white once the
    // menu shows (the menu lights the border): at least that one change is
    // seen. The flashes between may be drawn or, by a game running late,
    // skipped, so they are not counted.
    EXPECT_GE(bandChanges, 1) << "the border band took the menu's border colour (" << looks << " looks)";
    type({"alt+Return"});
    ASSERT_TRUE(waitForPlace(windowed, windowSizeAt(1))) << "back where it was, at its size";
    ASSERT_TRUE(showsScreen("menu-windowed", e.menu));
    game_->sendSignal(SIGTERM);
    expectEnd([](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGTERM; }, "SIGTERM");
}

// What /proc says of the game: a line of its status ("Threads:"), or
// whether a library of that name is mapped.
std::string procStatus(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    }
    return "";
}

bool mapsLibrary(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);) {
        if (line.find(name) != std::string::npos) return true;
    }
    return false;
}

// Drawn on the CPU, the window keeps nothing of OpenGL: where the machine
// has no GPU it never loads it (Mesa's llvmpipe would bring a thread a core
// and some 70 MB), and where OpenGL turns out to be done in software it is
// closed again.
TEST_F(WindowTest, DrawnOnTheCpuItKeepsNoOpenGl) {
    start();
    ASSERT_TRUE(showsScreen("title", screens().title));
    const int threads = std::atoi(procStatus(game_->pid(), "Threads:").c_str());
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, 3) << "muted, the game thread and at most SDL's own";
    const bool gpuDevice = std::filesystem::exists("/dev/dri") || std::filesystem::exists("/dev/nvidiactl") ||
                           std::filesystem::exists("/dev/dxg");
    if (!gpuDevice) {
        EXPECT_FALSE(mapsLibrary(game_->pid(), "libGL")) << "no GPU here, and OpenGL was loaded all the same";
    }
    game_->sendSignal(SIGTERM);
    expectEnd([](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGTERM; }, "SIGTERM");
}

// Exit's goodbye stays up to be read: two seconds, or until a key.
TEST_F(WindowTest, TheGoodbyeStaysUpTwoSecondsOrUntilAKey) {
    std::vector<std::uint8_t> printable;
    for (int c = 32; c < 127; ++c) printable.push_back(static_cast<std::uint8_t>(c));
    for (const bool pressed : {false, true}) {
        start();
        ASSERT_TRUE(showsScreen("title", screens().title));
        type({"1"});
        ASSERT_TRUE(showsScreen("menu", screens().menu));
        type({"Down", "Down", "Down", "Return"});
        ScreenImage bye{};  // 80 columns, light grey on black, the standard palette
        auto goodbyeShown = [&] {
            if (!x_->exists(window_)) return false;
            readCells(x_->screenshot(window_), bye, 1, 1, 1, 19, printable);
            std::string text;
            for (int c = 1; c <= 19; ++c) text += static_cast<char>(bye.at(1, c).ch);
            return text == "Thanks for playing!";
        };
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            seen = goodbyeShown();
            if (!seen) std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(seen) << "the goodbye never showed in the window";
        const auto since = std::chrono::steady_clock::now();
        if (pressed) {
            type({"space"});
            expectEnd([](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }, "a key on the goodbye");
            EXPECT_LT(std::chrono::steady_clock::now() - since, 1500ms) << "a key ends it at once";
        } else {
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(goodbyeShown()) << "a second later the goodbye is still there";
            expectEnd([](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }, "the goodbye's two seconds");
            EXPECT_LT(std::chrono::steady_clock::now() - since, 5s);
        }
    }
}

TEST_F(WindowTest, StartedFromADesktopWithoutATerminalItOpensTheWindowUnlessToldOtherwise) {
    start({"--mute"});  // no terminal, DISPLAY set: as a desktop launcher starts it
    ASSERT_TRUE(showsScreen("title", screens().title));
    EXPECT_EQ(x_->iconSizes(window_), (std::vector<std::pair<int, int>>{{64, 64}})) << "the icon for the task bar";
    x_->requestClose(window_);
    expectEnd([](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }, "the close button");

    WindowGame terminal(builtProgram("rattledash"), {"--terminal", "--mute"}, x_->display());
    const std::optional<int> status = terminal.waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << describeStatus(*status);
    EXPECT_NE(terminal.standardError().find("rattledash: "), std::string::npos) << "says why: " << terminal.standardError();
    EXPECT_EQ(x_->waitForWindow("RATTLEDASH", 500ms), 0u) << "--terminal opens no window";
}

// SDL talks to the X server on two connections, the second for the wake-up
// messages it sends its own window. Whatever order the server takes them
// in (here the second lags by 100 ms behind the first), closing the window
// ends the game with status 0 and not a word.
TEST_F(WindowTest, TheCloseButtonEndsItCleanlyWhenSdlsSecondConnectionLags) {
    constexpr int kCloses = 5;
    for (int run = 1; run <= kCloses; ++run) {
        SCOPED_TRACE("close " + std::to_string(run));
        std::string why;
        const auto proxy = XProxy::start(x_->display(), 1, 100ms, why);
        ASSERT_NE(proxy, nullptr) << why;
        start({"--window", "--mute"}, proxy->display());
        ASSERT_TRUE(showsScreen("title", screens().title));
        x_->requestClose(window_);
        expectEnd([](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }, "the close button");
        EXPECT_GE(proxy->connections(), 2) << "both of SDL's connections went through the proxy";
    }
}

// With sound, on the driver that headless machines and CI set-ups use
// (SDL's dummy driver): the question, the splash with its tunes, the menu
// and Exit, to status 0 and not a word. (The sanitizer build runs it too.)
TEST_F(WindowTest, PlaysThroughToExitOnSdlsDummyAudioDriver) {
    start({"--window"}, "", {{"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_TRUE(showsScreen("title", screens().title));
    type({"1"});
    ASSERT_TRUE(showsScreen("menu", screens().menu));
    type({"Down", "Down", "Down", "Return"});
    expectEnd([](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }, "Exit");
}

// Without an audio device the window plays in silence and, once it is
// closed, says so in one line as the terminal does; started without a
// standard error it has nowhere to say it, and ends as cleanly.
TEST_F(WindowTest, SaysAfterTheWindowClosesWhenItRanSilent) {
    const std::vector<std::pair<std::string, std::string>> noDriver = {{"SDL_AUDIODRIVER", "rd-no-such-driver"}};
    start({"--window"}, "", noDriver);
    ASSERT_TRUE(showsScreen("title", screens().title));
    EXPECT_EQ(game_->standardError(), "") << "nothing while the window is open";
    x_->requestClose(window_);
    const std::optional<int> status = game_->waitExit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeStatus(*status);
    const std::string said = game_->standardError();
    const std::string opening = "rattledash: no audio device was found, so the game ran silent (";
    EXPECT_EQ(said.rfind(opening, 0), 0u) << said;
    EXPECT_NE(said.find("rd-no-such-driver", opening.size()), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;

    start({"--window"}, "", noDriver, false);
    ASSERT_TRUE(showsScreen("title", screens().title));
    x_->requestClose(window_);
    expectEnd([](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }, "the close button without a standard error");
}

// The X server goes away under the game (a crash, the end of a session):
// the game ends at once, its sound closed, with one line and status 1,
// whether it was asleep waiting for a key or drawing the splash.
TEST_F(WindowTest, AnXServerThatGoesAwayEndsTheGameWithOneLine) {
    for (const bool drawing : {false, true}) {
        SCOPED_TRACE(drawing ? "drawing the splash" : "waiting for a key");
        if (drawing) SetUp();  // a new X server
        start({"--window"}, "", {{"SDL_AUDIODRIVER", "dummy"}});
        ASSERT_TRUE(showsScreen("title", screens().title));
        if (drawing) {
            type({"1"});
            ASSERT_TRUE(leavesScreen("title", screens().title)) << "the splash never began";
        }
        const std::string display = x_->display();
        x_->kill();
        const std::optional<int> status = game_->waitExit(5s);
        ASSERT_TRUE(status.has_value()) << "the game runs on without its X server";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << describeStatus(*status);
        EXPECT_EQ(game_->standardError(), "rattledash: the window's X server (DISPLAY \"" + display + "\") went away\n");
        game_.reset();
    }
}

// Where no display can be used, no game runs unseen: one line says why,
// and the status is 1, whether --window asked for it or a desktop started it.
TEST(NoDisplay, TheWindowSaysWhyAndEndsWithStatusOne) {
    // A display number no X server of this machine has.
    int free = 99;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(free))) ++free;
    const std::string noServer = ":" + std::to_string(free);
    struct Case {
        const char* what;
        std::optional<std::string> display;
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {"DISPLAY unset", std::nullopt, {"--window", "--mute"}, "rattledash: cannot open a window: no display (DISPLAY is not set)\n"},
        {"DISPLAY empty", "", {"--window", "--mute"}, "rattledash: cannot open a window: no display (DISPLAY is empty)\n"},
        {"no server there", noServer, {"--window", "--mute"}, "rattledash: cannot open a window on DISPLAY \"" + noServer + "\"\n"},
        {"junk", "not a display", {"--window", "--mute"}, "rattledash: cannot open a window on DISPLAY \"not a display\"\n"},
        {"a desktop start, no server there", noServer, {"--mute"}, "rattledash: cannot open a window on DISPLAY \"" + noServer + "\"\n"},
    };
    for (const Case& c : cases) {
        WindowGame game(builtProgram("rattledash"), c.args, c.display);
        const std::optional<int> status = game.waitExit(10s);
        ASSERT_TRUE(status.has_value()) << c.what << ": still running, unseen";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << c.what << ": " << describeStatus(*status);
        EXPECT_EQ(game.standardError(), c.said) << c.what;
    }
}

TEST_F(WindowTest, AHiddenWindowKeepsTheGamesPace) {
    start();
    ASSERT_TRUE(showsScreen("title", screens().title));
    type({"1"});
    x_->hide(window_);
    // The splash and the menu's intro take about 14 s of the game's own time;
    // hidden, nothing is drawn, and the time goes on all the same.
    const double cpuBefore = game_->cpuSeconds();
    std::this_thread::sleep_for(17s);
    const double cpuHidden = game_->cpuSeconds() - cpuBefore;
    x_->show(window_);
    ASSERT_TRUE(showsScreen("menu", screens().menu, {}, 3s)) << "the menu is there as soon as the window is back";
    EXPECT_LT(cpuHidden, 17 * 0.05) << "hidden, the window draws nothing";
    game_->sendSignal(SIGTERM);
    expectEnd([](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGTERM; }, "SIGTERM");
}

TEST_F(WindowTest, CtrlCEndsItAsInATerminal) {
    start();
    ASSERT_TRUE(showsScreen("title", screens().title));
    type({"ctrl+c"});
    expectEnd([](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGINT; }, "Ctrl+C");
}

TEST_F(WindowTest, SigtermAndSighupInTheMiddleOfTheSplashEndItCleanly) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        start();
        ASSERT_TRUE(showsScreen("title", screens().title));
        type({"1"});
        ASSERT_TRUE(leavesScreen("title", screens().title)) << "the splash never began";
        game_->sendSignal(sig);  // in the middle of the splash animation
        expectEnd([sig](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == sig; }, "the signal");
    }
}

// ---- Calm: softened flashes, whole ticks ----

using Clock = std::chrono::steady_clock;

// The most changes seen within any second.
int mostChangesInASecond(const std::vector<ColourChange>& changes) {
    int most = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        int n = 0;
        for (std::size_t j = i; j < changes.size() && changes[j].seen - changes[i].seen < 1s; ++j) ++n;
        most = std::max(most, n);
    }
    return most;
}

// With --calm, through the splash and the menu's flashes the window's
// colours change at most three times in any second, and the game keeps its
// pace (the splash takes the game's own time); in a 900-mouse round every
// look shows whole ticks: the two players, who stand still, are always
// there (or the cat over one), never a mouse that the tick has yet to draw
// over them.
TEST_F(WindowTest, CalmSoftensTheFlashesKeepsThePaceAndShowsWholeTicks) {
    const ExpectedScreens& e = screens();
    start({"--window", "--mute", "--calm"});
    ASSERT_TRUE(showsScreen("title", e.title));
    // The border shows palette register 0, which the menu flashes.
    std::vector<ColourChange> changes;
    std::optional<std::uint32_t> colour = x_->pixel(window_, 0, 0);
    Clock::time_point lastLook = Clock::now();
    auto look = [&] {
        const std::optional<std::uint32_t> now = x_->pixel(window_, 0, 0);
        const Clock::time_point at = Clock::now();
        if (now && colour && *now != *colour) changes.push_back({lastLook, at});
        if (now) colour = now;
        lastLook = at;
    };
    type({"1"});
    const Clock::time_point answered = Clock::now();
    std::optional<Clock::time_point> menuAt;
    const Clock::time_point deadline = answered + kScreenTimeout;
    Clock::time_point nextShot = answered;
    Screenshot shot;
    while (!menuAt && Clock::now() < deadline && game_->running()) {
        look();
        if (Clock::now() >= nextShot) {
            shot = x_->screenshot(window_);
            if (compare(shot, expectedPicture(e.menu, shot.width, shot.height)).share <= kAllowedShare) menuAt = Clock::now();
            nextShot = Clock::now() + 100ms;
        }
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(menuAt.has_value()) << "the menu never showed; see " << keepForInspection("calm-menu", shot, expectedPicture(e.menu, shot.width, shot.height));
    // The menu's own flash as it is drawn, and its rest after.
    for (const Clock::time_point until = Clock::now() + 3s; Clock::now() < until;) {
        look();
        std::this_thread::sleep_for(2ms);
    }
    const auto shortest = shortestFourChanges(changes);
    // The border is black when the language is answered and white once the
    // menu shows: that one change is certain. The splash's flashes between
    // may be drawn or, by a game running late (or softened away), not, so
    // they are not counted.
    EXPECT_GE(changes.size(), 1u) << "the border took the menu's colour";
    EXPECT_GE(shortest, 900ms) << changes.size() << " changes of colour, up to " << mostChangesInASecond(changes)
                               << " in a second; four of them within " << shortest.count() << " ms";
    const double splash = std::chrono::duration<double>(*menuAt - answered).count();
    const double nominal = static_cast<double>(e.splash) / kPitHz;
    EXPECT_GT(splash, nominal * 0.97) << "the splash took " << splash << " s of the game's " << nominal << " s";
#if !defined(__SANITIZE_ADDRESS__)
    // Late is a claim about speed, made where the build runs at speed: under
    // the sanitizers, on two busy cores, the window's drawing and these
    // screenshots alone can keep the menu from being seen for a second more.
    EXPECT_LT(splash, nominal * 1.03 + 0.5) << "the splash took " << splash << " s of the game's " << nominal
                                           << " s (the menu's palette may come a third of a second late)";
#endif

    // A round of two players and 900 mice.
    type({"Return"});
    ASSERT_TRUE(showsScreen("players", e.players));
    type({"Return"});
    ASSERT_TRUE(showsScreen("mice", e.mice));
    std::vector<std::string> up(45, "Up");
    up.push_back("Return");
    type(up);
    ASSERT_TRUE(showsScreen("stage", e.stage));
    type({"Return"});
    std::vector<std::uint8_t> printable;
    for (int c = 32; c < 127; ++c) printable.push_back(static_cast<std::uint8_t>(c));
    ScreenImage board = e.ready;
    auto topRow = [&](const Screenshot& picture) {
        readCells(picture, board, 1, 1, 1, 40, printable);
        std::string text;
        for (int c = 1; c <= 40; ++c) text += static_cast<char>(board.at(1, c).ch);
        return text;
    };
    // READY waits for a key after its keyboard flush; then 3, 2, 1 and GO!!
    // at columns 18-21, a second of the game's time each (GO!! less): a slow
    // look may miss any one of them, not all four. Once they have begun,
    // those columns blank means the round is under way.
    auto countdownCells = [](const std::string& top) { return top.substr(17, 4); };
    bool counting = false;
    for (const Clock::time_point until = Clock::now() + 30s; !counting && Clock::now() < until;) {
        shot = x_->screenshot(window_);
        const std::string top = topRow(shot);
        const std::string cells = countdownCells(top);
        counting = cells == "GO!!" || cells.find_first_of("321") != std::string::npos;
        if (!counting && top.find("R  E  A  D  Y") != std::string::npos) type({"x"});
        if (!counting) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(counting) << "the countdown never began; see " << keepForInspection("calm-go", shot, Picture{});
    bool underWay = false;
    for (const Clock::time_point until = Clock::now() + 10s; !underWay && Clock::now() < until;) {
        shot = x_->screenshot(window_);
        underWay = countdownCells(topRow(shot)) == "    ";
    }
    ASSERT_TRUE(underWay) << "the countdown stays; see " << keepForInspection("calm-countdown", shot, Picture{});
    // Six seconds of the round and at least 50 looks (a busy machine makes
    // each look slower), within half a minute.
    int looks = 0;
    int missing = 0;
    Screenshot missed;
    const Clock::time_point lookedEnough = Clock::now() + 6s;
    for (const Clock::time_point until = Clock::now() + 30s; (Clock::now() < lookedEnough || looks <= 50) && Clock::now() < until;) {
        shot = x_->screenshot(window_);
        readCells(shot, board, 2, 2, 2, 21, {2, 'G', 'M', 219, 32, 178});
        ++looks;
        for (const int col : {2, 21}) {
            const std::uint8_t code = board.at(2, col).ch;
            if (code != 2 && code != 'G') {
                ++missing;
                missed = shot;
                break;
            }
        }
        std::this_thread::sleep_for(25ms);
    }
    EXPECT_GT(looks, 50);
    EXPECT_EQ(missing, 0) << missing << " of " << looks << " looks missed a player who stands still; see "
                          << keepForInspection("calm-half-tick", missed, Picture{});
    game_->sendSignal(SIGTERM);
    expectEnd([](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGTERM; }, "SIGTERM");
}

// ---- Replays in the window ----

std::string goldenReplay(const std::string& name) {
    const char* dir = std::getenv("RD_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/tests/replays/" + name;
}

std::string lastLineOf(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::string last;
    while (std::getline(in, line)) last = line;
    return last;
}

// A replay recorded in the terminal plays in the window, at 16x, to every
// checkpoint, and says so on standard output once the window has closed.
TEST_F(WindowTest, AReplayFromTheTerminalPlaysToEveryCheckpoint) {
    for (const char* name : {"four_players_cat", "spanish_options", "round_quit", "sigterm"}) {
        SCOPED_TRACE(name);
        start({"--window", "--mute", "--replay", goldenReplay(std::string(name) + ".rdr")});
        type({"Right", "Right", "Right", "Right"});
        expectEnd([](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }, "the replay's end");
        EXPECT_EQ(game_->standardOutput(), lastLineOf(goldenReplay(std::string(name) + ".txt")) + "\n");
    }
}

// Recorded in the window, ended by the close button or by SIGTERM: the file
// replays, every checkpoint matching, to where the host ended the session.
TEST_F(WindowTest, ARecordingEndedByTheWindowReplaysToItsEnd) {
    char dir[] = "/tmp/rd_window_replay_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed" : "SIGTERM");
        const std::string file = std::string(dir) + "/session.rdr";
        std::remove(file.c_str());
        start({"--window", "--mute", "--record", file});
        ASSERT_TRUE(showsScreen("title", screens().title));
        type({"1"});
        ASSERT_TRUE(leavesScreen("title", screens().title)) << "the splash never began";
        std::this_thread::sleep_for(1500ms);
        if (close) {
            x_->requestClose(window_);
            expectEnd([](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }, "the close button");
        } else {
            game_->sendSignal(SIGTERM);
            expectEnd([](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGTERM; }, "SIGTERM");
        }
        const std::string command = builtProgram("rattledash") + " --replay " + file + " --headless";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[1024];
        for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << out;
        EXPECT_NE(out.find(" checkpoints matched; the session was ended by its host"), std::string::npos) << out;
        std::remove(file.c_str());
    }
    rmdir(dir);
}

}  // namespace
}  // namespace rd::e2e
