// SPDX-License-Identifier: GPL-2.0-or-later
// rattledash: the game in a terminal or in a window of its own.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <unistd.h>

#include "audio/native_run.h"
#include "flow/command_line.h"
#include "flow/session.h"
#include "net/hosting.h"
#include "net/join.h"
#include "net/seat_store.h"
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

// The guests' server, as what a session is shared with.
class SharedWithGuests final : public rd::Sharing {
  public:
    explicit SharedWithGuests(rd::net::Hosting& hosting) : hosting_(hosting) {}
    rd::Host& wrap(rd::Host& real) override {
        // Every way out, a signal's included, then passes through ended() to tell the guests.
        real.endThroughTheGame();
        return hosting_.wrap(real);
    }
    rd::AudioSink* wrapSink(rd::AudioSink* real) override { return hosting_.wrapSink(real); }
    void opening(rd::Machine& machine) override { hosting_.lobby(machine); }
    void ended(int status) override { hosting_.end(status); }

  private:
    rd::net::Hosting& hosting_;
};

// After the host has closed: how a shown replay went, or why a recording stopped.
void printReport(const SessionFiles& files, const std::string& report) {
    if (report.empty()) return;
    if (files.replay) std::printf("%s\n", report.c_str());
    else std::fprintf(stderr, "rattledash: %s\n", report.c_str());
}

// The replay as fast as it goes, a line a round and one for the whole.
int replayHeadless(const rd::replay::Replay& replay) {
    rd::Session session;
    session.replay = &replay;
    session.onRound = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    const rd::SessionEnd end = rd::runSession(nullptr, nullptr, session);
    std::printf("%s\n", end.report.c_str());
    return std::fflush(stdout) == 0 && end.status == 0 ? 0 : 1;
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

    rd::NativeRun run{.mute = line.mute,
                      .calm = line.calm,
                      .playerColours = line.distinctColours ? rd::PlayerColours::distinct : rd::PlayerColours::game};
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
        if (joining->link.player) {
            // The seat's resume token outlives this run, so that a --join
            // started again sits down in the same seat.
            const auto store = std::make_shared<rd::net::SeatStore>(
                rd::net::seatStoreFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")), joining->link.token);
            joining->resume = store->load();
            joining->keepResume = [store](const rd::net::Token& resume) { store->save(resume); };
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
        if (!hosting->warning().empty()) std::fprintf(stderr, "rattledash: warning: %s\n", hosting->warning().c_str());
    }

    std::optional<SharedWithGuests> guests;
    rd::Session chosen;
    chosen.record = files.record.get();
    chosen.hostName = window ? "window" : "terminal";
    chosen.replay = files.replay ? &*files.replay : nullptr;
    chosen.computer = rd::ComputerSeats{line.computerPlayers, line.computerLevel};
    if (hosting) chosen.sharing = &guests.emplace(*hosting);

    int status = 0;
    std::string report;
    auto session = [&](rd::Host& host, rd::AudioSink* audio) {
        if (joining) {
            // A guest's screen is the host's, never its own last words: the
            // machine goes away as a game ended early does, so the terminal
            // prints none of it into the shell and the window keeps no
            // goodbye; the outcome alone is said, once the terminal is back.
            struct Left {};
            try {
                rd::Machine machine(host, audio);
                rd::net::Client client(*joining);
                const rd::net::JoinOutcome joined = rd::net::runJoin(
                    machine, client, audio,
                    rd::net::languageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
                report = joined.message;
                status = joined.status;
                throw Left{};
            } catch (const Left&) {
            }
        } else {
            const rd::SessionEnd end = rd::runSession(&host, audio, chosen);
            report = end.report;
            status = end.status;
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
