// SPDX-License-Identifier: GPL-2.0-or-later
// The window's CPU share, measured on the real program: rattledash --window
// --mute on a virtual X server of its own (Xvfb, 1280 x 1024, so the window
// opens at 1x; no GPU, so the picture is drawn on the CPU), driven with
// xdotool as a player would, each screen waited for by comparing the window
// with the rasteriser's image of it. Reports the CPU of all the game's
// threads (/proc/PID/task/*/schedstat, and what /proc/PID/stat keeps of
// those that ended) and of the X server:
//   - while the language question waits for a key;
//   - while the menu waits for a key (inside its first ten seconds, before
//     it replays its intro);
//   - in a round of four players, 900 mice and the cat, after the countdown.
// And the game's resident memory and threads (/proc/PID/status) at the
// language question and after the round.
//
//   build/release/bench/window_cpu [--seconds 10] [--screen 1280x1024] [--sound]
// (--screen 2560x1600 opens the window at 2x; --sound plays without --mute,
// through whatever sound server the environment names: scripts/null-sink
// gives one of its own.)
// (RD_BUILD_DIR, default build/release, is where rattledash is.)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "flow/game.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "window_e2e/picture.h"
#include "window_e2e/window_game.h"
#include "window_e2e/x_display.h"

namespace {

using namespace std::chrono_literals;
using rd::e2e::Screenshot;
using rd::e2e::statTicks;
using rd::e2e::XServer;

struct Stop {};

// The screens the measurement waits for, from the game on the virtual host.
struct Screens {
    rd::ScreenImage title, menu, stage;
};

bool showsText(const rd::TextConsole& s, int row, int col, const char* utf8) {
    const std::string want = rd::cp437(utf8);
    const std::string line = s.rowText(row);
    return line.compare(static_cast<std::size_t>(col - 1), want.size(), want) == 0;
}

Screens screensOnTheVirtualHost() {
    Screens screens;
    rd::VirtualHost host;
    rd::Machine machine(host);
    const rd::TextConsole& s = machine.console;
    int step = 0;
    host.onIdle = [&] {
        if (host.keysPending() > 0 || machine.keyboard.waiting() > 0) return;
        if (step == 0 && showsText(s, 8, 1, "2 = Español")) {
            screens.title = s.image();
            host.type("1");
            ++step;
        } else if (step == 1 && s.width() == 80 && s.palette(0) == 63 && s.charAt(18, 34) == 16) {
            screens.menu = s.image();
            host.type("\r");
            ++step;
        } else if (step == 2 && showsText(s, 1, 1, "How many players?")) {
            host.type("\r");
            ++step;
        } else if (step == 3 && showsText(s, 4, 1, "How many mice?")) {
            host.type("\r");
            ++step;
        } else if (step == 4 && showsText(s, 1, 2, "STAGE SELECT (Left/Right): 1")) {
            screens.stage = s.image();
            throw Stop{};
        }
    };
    try {
        rd::runGame(machine);
    } catch (const Stop&) {
    }
    return screens;
}

// Seconds of CPU of all threads of a process: those alive from the
// scheduler's nanosecond counters, those that have ended (the sound's
// threads, once the output rests) from what /proc/PID/stat keeps of them,
// in its 10 ms ticks.
double cpuSeconds(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double live = 0;
    long liveTicks = 0;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return -1;
    while (const dirent* entry = readdir(d)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + entry->d_name + "/schedstat");
        double ns = 0;
        const long ticks = statTicks(dir + "/" + entry->d_name + "/stat");
        if (!(in >> ns) || ticks < 0) continue;  // ended meanwhile: counted below
        live += ns / 1e9;
        liveTicks += ticks;
    }
    closedir(d);
    const long all = statTicks("/proc/" + std::to_string(pid) + "/stat");
    return live + static_cast<double>(std::max(0L, all - liveTicks)) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool waitForScreen(XServer& x, unsigned long window, const rd::ScreenImage& screen, const char* name) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        const Screenshot shot = x.screenshot(window);
        if (rd::e2e::compare(shot, rd::e2e::expectedPicture(screen, shot.width, shot.height)).share < 0.002) return true;
        std::this_thread::sleep_for(100ms);
    }
    std::fprintf(stderr, "window_cpu: the window never showed %s\n", name);
    return false;
}

void measure(const char* what, pid_t game, pid_t server, double seconds) {
    const double g0 = cpuSeconds(game);
    const double x0 = cpuSeconds(server);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double g = (cpuSeconds(game) - g0) / wall * 100.0;
    const double x = (cpuSeconds(server) - x0) / wall * 100.0;
    std::printf("%-44s game %5.2f %% of a core, X server %5.2f %%, over %.1f s\n", what, g, x, wall);
}

// The game's resident memory and threads now, from /proc/PID/status.
void memory(const char* what, pid_t game) {
    std::ifstream in("/proc/" + std::to_string(game) + "/status");
    std::string rss = "?", threads = "?";
    for (std::string line; std::getline(in, line);) {
        const auto value = [&line] { return line.substr(line.find_first_not_of(" \t", line.find(':') + 1)); };
        if (line.rfind("VmRSS:", 0) == 0) rss = value();
        if (line.rfind("Threads:", 0) == 0) threads = value();
    }
    std::printf("%-44s game resident %s, %s threads\n", what, rss.c_str(), threads.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    int screenW = 1280, screenH = 1024;
    bool sound = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--sound") sound = true;
        if (i + 1 == argc) continue;
        if (std::string(argv[i]) == "--seconds") seconds = std::atof(argv[i + 1]);
        if (std::string(argv[i]) == "--screen") std::sscanf(argv[i + 1], "%dx%d", &screenW, &screenH);
    }
    if (std::getenv("RD_BUILD_DIR") == nullptr) setenv("RD_BUILD_DIR", "build/release", 1);
    const Screens screens = screensOnTheVirtualHost();
    std::string why;
    const auto x = XServer::start(why, screenW, screenH);
    if (!x) {
        std::fprintf(stderr, "window_cpu: %s\n", why.c_str());
        return 1;
    }
    const std::vector<std::string> args = sound ? std::vector<std::string>{"--window"} : std::vector<std::string>{"--window", "--mute"};
    rd::e2e::WindowGame game(rd::e2e::builtProgram("rattledash"), args, x->display());
    const unsigned long window = x->waitForWindow("RATTLEDASH", 20s);
    if (window == 0) {
        std::fprintf(stderr, "window_cpu: no window: %s\n", game.standardError().c_str());
        return 1;
    }
    x->focus(window);
    const auto [w, h] = x->size(window);
    std::printf("window %d x %d on Xvfb %d x %d x 24, %s\n", w, h, screenW, screenH, sound ? "with sound" : "muted");
    if (!waitForScreen(*x, window, screens.title, "the language question")) return 1;
    memory("language question:", game.pid());
    measure("language question waiting for a key:", game.pid(), x->pid(), std::min(seconds, 8.0));
    x->key({"1"});
    if (!waitForScreen(*x, window, screens.menu, "the menu")) return 1;
    measure("menu waiting for a key:", game.pid(), x->pid(), std::min(seconds, 8.0));
    // Four players, 900 mice (the cat on), the first stage.
    x->key({"Return"});
    std::this_thread::sleep_for(1500ms);
    x->key({"Right", "Right", "Return"});
    std::this_thread::sleep_for(1000ms);
    std::vector<std::string> up(45, "Up");
    up.push_back("Return");
    x->key(up);
    if (!waitForScreen(*x, window, screens.stage, "the stage select")) return 1;
    x->key({"Return"});
    for (int i = 0; i < 6; ++i) {  // READY waits for a key after its keyboard flush
        std::this_thread::sleep_for(700ms);
        x->key({"x"});
    }
    std::this_thread::sleep_for(4s);  // the countdown
    measure("round, 4 players, 900 mice, the cat:", game.pid(), x->pid(), seconds);
    memory("after the round's measure:", game.pid());
    x->requestClose(window);
    game.waitExit(10s);
    return 0;
}
