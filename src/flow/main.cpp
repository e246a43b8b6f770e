// rattledash: the game in a terminal or in a window of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <unistd.h>

#include "audio/audio_output.h"
#include "flow/game.h"
#include "platform/machine.h"
#include "terminal/terminal_host.h"
#include "window/window_run.h"

#ifdef RD_CRASH_TEST
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#endif

namespace {

constexpr const char* kUsage =
    "usage: rattledash [--window | --terminal] [--mute]\n"
    "       rattledash --help | --version\n";

constexpr const char* kHelp =
    "RATTLEDASH: steer mice into your base with arrows, for one to four players\n"
    "on one keyboard. It plays in the terminal it is started from (at least\n"
    "80 x 25), or in a window of its own that shows the PC's text screen pixel\n"
    "for pixel; started from a desktop without a terminal, it opens the window.\n"
    "\n"
    "  --window    play in a window (Alt+Enter: full screen and back)\n"
    "  --terminal  play in the terminal, even without one (then it says why not)\n"
    "  --mute      play in silence (the game keeps the same pace)\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Keys (change them in Options):\n"
    "  player 1: arrow keys, Enter        player 2: W D X A, Tab\n"
    "  player 3: keypad 8 6 2 4, +        player 4: U K M H, Space\n"
    "Esc in a round asks whether to quit. In the window, game controllers play\n"
    "too: in a round controller n moves player n (d-pad or left stick, A for the\n"
    "action key); in the menus controller 1 is the arrow keys, A Enter, B Esc.\n"
    "See rattledash(6).\n";

enum class HostKind { terminal, window };

// Where to play: as asked, else in the window when there is a display but no
// terminal to play in (a start from a desktop launcher), else in the terminal.
HostKind chooseHost(bool window, bool terminal) {
    if (window) return HostKind::window;
    if (terminal) return HostKind::terminal;
    const bool inTerminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    const bool display = set("DISPLAY") || set("WAYLAND_DISPLAY");
    return !inTerminal && display ? HostKind::window : HostKind::terminal;
}

#ifdef RD_CRASH_TEST
// For the fault tests only: RD_CRASH=segv|abort with RD_CRASH_AFTER_MS makes
// the program die of that signal mid-game, as a real crash would.
void armCrashForTests() {
    const char* kind = std::getenv("RD_CRASH");
    const char* after = std::getenv("RD_CRASH_AFTER_MS");
    if (kind == nullptr) return;
    const long ms = after != nullptr ? std::strtol(after, nullptr, 10) : 1000;
    const bool abortInstead = std::strcmp(kind, "abort") == 0;
    std::thread([ms, abortInstead] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (abortInstead) std::abort();
        std::raise(SIGSEGV);
    }).detach();
}
#endif

}  // namespace

int main(int argc, char** argv) {
    bool mute = false;
    bool window = false;
    bool terminal = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs("\n", stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("rattledash %s\n", RD_VERSION);
            return 0;
        }
        if (arg == "--mute") {
            mute = true;
            continue;
        }
        if (arg == "--window" || arg == "--terminal") {
            (arg == "--window" ? window : terminal) = true;
            if (window && terminal) {
                std::fprintf(stderr, "rattledash: --window and --terminal do not go together\n%s", kUsage);
                return 2;
            }
            continue;
        }
        std::fprintf(stderr, "rattledash: unknown argument '%s'\n%s", argv[i], kUsage);
        return 2;
    }

    if (chooseHost(window, terminal) == HostKind::window) {
#ifdef RD_CRASH_TEST
        armCrashForTests();
#endif
        return rd::runInWindow({.mute = mute}, [](rd::Machine& machine, rd::WindowHost&) { rd::runGame(machine); });
    }

    std::string error;
    std::unique_ptr<rd::TerminalHost> host = rd::TerminalHost::create(error);
    if (!host) {
        std::fprintf(stderr, "rattledash: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<rd::AudioSink> audio = mute ? rd::openAudio(true, nullptr)
                                                : rd::openAudio(false, [h = host.get()] { return h->now(); });
#ifdef RD_CRASH_TEST
    armCrashForTests();
#endif

    std::string failure;
    try {
        rd::Machine machine(*host, audio.get());
        rd::runGame(machine);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    audio.reset();
    host.reset();  // gives the terminal back, with the game's last text below the user's
    if (!failure.empty()) {
        std::fprintf(stderr, "rattledash: internal error: %s\n", failure.c_str());
        return 70;
    }
    return 0;
}
