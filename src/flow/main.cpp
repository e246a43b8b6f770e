// rattledash: the game in a terminal or in a window of its own.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>

#include <unistd.h>

#include "audio/native_run.h"
#include "flow/command_line.h"
#include "flow/game.h"
#include "platform/machine.h"
#include "terminal/terminal_host.h"
#include "window/window_host.h"

#ifdef RD_CRASH_TEST
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#endif

namespace {

// Writes help or version text; a failed write (a full disk, a closed pipe)
// is an error, so that a script does not take an empty answer for one.
int answer(const std::string& text) {
    errno = 0;
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "rattledash: cannot write to standard output: %s\n",
                     errno != 0 ? std::strerror(errno) : "write error");
        return 1;
    }
    return 0;
}

enum class HostKind { terminal, window };

// Where to play: as asked, else in the window when there is a display but no
// terminal to play in (a start from a desktop launcher), else in the terminal.
HostKind chooseHost(const rd::CommandLine& line) {
    if (line.window) return HostKind::window;
    if (line.terminal) return HostKind::terminal;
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
    const rd::CommandLine line = rd::parseCommandLine(std::span<const char* const>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fprintf(stderr, "rattledash: %s\n%s", line.error.c_str(), rd::usageText().c_str());
        return 2;
    }
    if (line.action == rd::CommandLine::Action::help) return answer(rd::helpText());
    if (line.action == rd::CommandLine::Action::version) return answer(std::string("rattledash ") + RD_VERSION + "\n");

    rd::NativeRun run{.mute = line.mute, .calm = line.calm};
#ifdef RD_CRASH_TEST
    run.started = armCrashForTests;
#endif
    auto play = [](rd::Machine& machine, rd::Host&) { rd::runGame(machine); };
    if (chooseHost(line) == HostKind::window) {
        return rd::runNative(run, [](std::string& error) { return rd::WindowHost::create("RATTLEDASH", error); }, play);
    }
    return rd::runNative(run, rd::TerminalHost::create, play);
}
