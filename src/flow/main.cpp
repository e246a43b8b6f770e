// rattledash: the game in a terminal or in a window of its own.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>

#include <unistd.h>

#include "audio/native_run.h"
#include "computer/computer_host.h"
#include "flow/command_line.h"
#include "flow/game.h"
#include "flow/session.h"
#include "net/hosting.h"
#include "net/join.h"
#include "platform/machine.h"
#include "replay/replay_file.h"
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
// the program die of that signal mid-game, as a real crash would; with
// RD_CRASH_ON_SIGURG=1 instead the crash comes on the thread that SIGURG
// (which the game leaves alone) interrupts, whenever the test sends it.
void armCrashForTests() {
    const char* kind = std::getenv("RD_CRASH");
    const char* after = std::getenv("RD_CRASH_AFTER_MS");
    if (kind == nullptr) return;
    const long ms = after != nullptr ? std::strtol(after, nullptr, 10) : 1000;
    const bool abortInstead = std::strcmp(kind, "abort") == 0;
    if (std::getenv("RD_CRASH_ON_SIGURG") != nullptr) {
        std::signal(SIGURG, abortInstead ? [](int) { std::abort(); } : [](int) { std::raise(SIGSEGV); });
        return;
    }
    std::thread([ms, abortInstead] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (abortInstead) std::abort();
        std::raise(SIGSEGV);
    }).detach();
}
#endif

// What --record and --replay ask for, prepared before any host opens: the
// file to record into (which takes its name only once the recording has
// started, so a game that cannot start leaves the disk as it was), or the
// replay read whole.
struct SessionFiles {
    std::unique_ptr<rd::replay::FileOutput> record;
    std::optional<rd::replay::Replay> replay;
};

// Prepares the files; on refusal prints why and gives the exit status.
std::optional<int> openSessionFiles(const rd::CommandLine& line, SessionFiles& files) {
    std::string why;
    if (!line.record.empty()) {
        rd::replay::FileOutput::Refusal refusal{};
        files.record = rd::replay::FileOutput::create(line.record, line.force, why, refusal);
        if (!files.record) {
            std::fprintf(stderr, "rattledash: %s\n", why.c_str());
            return refusal == rd::replay::FileOutput::Refusal::exists ? 2 : 1;
        }
    }
    if (!line.replay.empty()) {
        const std::optional<std::string> bytes = rd::replay::readFile(line.replay, why);
        if (!bytes) {
            std::fprintf(stderr, "rattledash: %s\n", why.c_str());
            return 1;
        }
        rd::replay::ReadResult read = rd::replay::read(*bytes);
        if (!read.replay) {
            std::fprintf(stderr, "rattledash: '%s' %s\n", line.replay.c_str(), read.error.c_str());
            return 1;
        }
        files.replay = std::move(read.replay);
    }
    return std::nullopt;
}

// The computer players' own generators start from the machine's entropy:
// their choices never come from the game's generator, and a recording
// keeps their keys, not their seeds.
std::uint64_t computerSeed() {
    std::random_device entropy;
    return (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
}

// Runs what the command line asked for on an open host: the game, the game
// recorded, or a replay. Returns the exit status it calls for. The game
// runs over the host that lets the computer play seats (a replay needs none:
// the keys it plays are in the file).
int runSession(rd::Host& host, rd::AudioSink* audio, const char* hostName, const SessionFiles& files,
               rd::ComputerSeats computer, std::string& report) {
    if (files.replay) {
        const rd::replay::Outcome outcome = rd::replayGame(&host, audio, *files.replay, nullptr);
        report = rd::replay::describe(outcome);
        return outcome.ok() ? 0 : 1;
    }
    rd::computer::ComputerHost computers(host, computerSeed());
    if (files.record) {
        std::string failure;
        rd::recordGame(computers, audio, *files.record, hostName, failure, {}, computer);
        report = failure;
        return failure.empty() ? 0 : 1;
    }
    rd::Machine machine(computers, audio);
    rd::runGame(machine, computer);
    return 0;
}

// The game shared with guests: the lobby, then the game as ever. Every way
// out (Exit, the window's close button, Ctrl+C in the window) tells the
// guests, with the exit status it ends with, before the host closes.
// Recorded, the recording host wraps the streaming one, so that the guests'
// keys are written down as the keys the game took; the lobby is left out.
// A replay is shown to the guests after the lobby (their keys reach nothing).
// Returns the exit status it calls for.
int playShared(rd::net::Hosting& hosting, rd::Host& host, rd::AudioSink* audio, const char* hostName,
               const SessionFiles& files, rd::ComputerSeats computer, std::string& report) {
    int status = 0;
    rd::computer::ComputerHost computers(host, computerSeed());
    try {
        rd::Host& shared = hosting.wrap(files.replay ? host : static_cast<rd::Host&>(computers));
        rd::AudioSink* sink = hosting.wrapSink(audio);
        const auto lobby = [&hosting](rd::Machine& machine) { hosting.lobby(machine); };
        if (files.replay) {
            const rd::replay::Outcome outcome = rd::replayGame(&shared, sink, *files.replay, nullptr, lobby);
            report = rd::replay::describe(outcome);
            status = outcome.ok() ? 0 : 1;
        } else if (files.record) {
            rd::recordGame(shared, sink, *files.record, hostName, report, lobby, computer);
            status = report.empty() ? 0 : 1;
        } else {
            rd::Machine machine(shared, sink);
            lobby(machine);
            rd::runGame(machine, computer);
        }
    } catch (const rd::HostEnded& ended) {
        hosting.end(ended.signal != 0 ? 128 + ended.signal : 0);
        throw;
    } catch (const rd::HostLost&) {
        hosting.end(1);
        throw;
    } catch (...) {
        hosting.end(70);
        throw;
    }
    hosting.end(0);
    return status;
}

// After the host has closed: how a shown replay went, or why a recording stopped.
void printReport(const SessionFiles& files, const std::string& report) {
    if (report.empty()) return;
    if (files.replay) std::printf("%s\n", report.c_str());
    else std::fprintf(stderr, "rattledash: %s\n", report.c_str());
}

// The replay as fast as it goes, a line a round and one for the whole.
int replayHeadless(const rd::replay::Replay& replay) {
    const rd::replay::Outcome outcome =
        rd::replayGame(nullptr, nullptr, replay, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
    std::printf("%s\n", rd::replay::describe(outcome).c_str());
    return std::fflush(stdout) == 0 && outcome.ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const rd::CommandLine line = rd::parseCommandLine(std::span<const char* const>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fprintf(stderr, "rattledash: %s\n%s", line.error.c_str(), rd::usageText().c_str());
        return 2;
    }
    if (line.action == rd::CommandLine::Action::help) return answer(rd::helpText());
    if (line.action == rd::CommandLine::Action::version) return answer(std::string("rattledash ") + RD_VERSION + "\n");
    SessionFiles files;
    if (const std::optional<int> refused = openSessionFiles(line, files)) return *refused;
    if (line.headless) return replayHeadless(*files.replay);

    rd::NativeRun run{.mute = line.mute, .calm = line.calm};
#ifdef RD_CRASH_TEST
    run.started = armCrashForTests;
#endif
    const bool window = chooseHost(line) == HostKind::window;

    // --join: this machine shows a game hosted elsewhere and plays a seat.
    std::optional<rd::net::ClientOptions> joining;
    if (line.join) {
        std::string error;
        joining.emplace();
        if (!rd::net::parseGuestLink(*line.join, joining->link, error)) {
            std::fprintf(stderr, "rattledash: --join: %s\n", error.c_str());
            return 2;
        }
        if (!line.tlsCa.empty() && !joining->link.tls) {
            std::fprintf(stderr, "rattledash: --tls-ca goes with an https:// link\n%s", rd::usageText().c_str());
            return 2;
        }
        if (joining->link.tls) {
            joining->tls = rd::net::clientTls(line.tlsCa, error);
            if (!joining->tls) {
                std::fprintf(stderr, "rattledash: %s\n", error.c_str());
                return 1;
            }
        }
    }
    // --host: the guests' server listens before anything else starts, so a
    // port in use is said plainly on a terminal that is still the user's.
    std::unique_ptr<rd::net::Hosting> hosting;
    if (line.host) {
        std::string error;
        hosting = rd::net::Hosting::start(*line.host, line.spectators, error, line.tlsCert, line.tlsKey);
        if (!hosting) {
            std::fprintf(stderr, "rattledash: %s\n", error.c_str());
            return error.rfind("--host", 0) == 0 ? 2 : 1;
        }
    }

    const rd::ComputerSeats computer{line.computerPlayers, line.computerLevel};
    int status = 0;
    std::string report;
    auto session = [&](rd::Host& host, rd::AudioSink* audio) {
        if (joining) {
            rd::Machine machine(host, audio);
            rd::net::Client client(*joining);
            const rd::net::JoinOutcome joined = rd::net::runJoin(machine, client, audio);
            report = joined.message;
            status = joined.status;
        } else if (hosting) {
            status = playShared(*hosting, host, audio, window ? "window" : "terminal", files, computer, report);
        } else {
            status = runSession(host, audio, window ? "window" : "terminal", files, computer, report);
        }
    };
    const int runStatus =
        window ? rd::runNativeSession(
                     run, [](std::string& error) -> std::unique_ptr<rd::Host> { return rd::WindowHost::create("RATTLEDASH", error); },
                     session)
               : rd::runNativeSession(
                     run, [](std::string& error) -> std::unique_ptr<rd::Host> { return rd::TerminalHost::create(error); },
                     session);
    printReport(files, report);
    return runStatus != 0 ? runStatus : status;
}
