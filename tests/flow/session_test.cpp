// SPDX-License-Identifier: GPL-2.0-or-later
// The session chooser: a shared session tells its guests how it ended,
// whatever ended it; the computer players stand under the guests' stream
// in a game and nowhere in a replay; and a game shared and recorded leaves
// the lobby out of the recording, which then replays headless to its Exit.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "computer/computer_host.h"
#include "flow/session.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "replay/replay_format.h"

namespace rd {
namespace {

bool shows(const TextConsole& s, int row, int col, std::string_view utf8) {
    const std::string want = cp437(utf8);
    return s.rowText(row).compare(static_cast<std::size_t>(col - 1), want.size(), want) == 0;
}
bool languageAsked(const TextConsole& s) { return shows(s, 8, 1, "2 = Español"); }
bool menu(const TextConsole& s) { return s.width() == 80 && s.palette(0) == 63 && s.charAt(18, 34) == 16; }

// A stand-in for the guests' server: shares nothing, and writes down what
// the session asks of it. Its opening shows a line for a second and leaves
// the screen clear, as the lobby does.
class GuestsLog : public Sharing {
  public:
    Host& wrap(Host& real) override {
        wrapped = &real;
        computerUnder = dynamic_cast<computer::ComputerHost*>(&real) != nullptr;
        return real;
    }
    AudioSink* wrapSink(AudioSink* real) override { return real; }
    void opening(Machine& machine) override {
        machine.console.print("the lobby");
        machine.host.waitUntil(machine.host.now() + kPitHz);
        machine.console.setColor(7, 0);
        machine.console.clear();
        opened = true;
    }
    void ended(int status) override { endings.push_back(status); }

    Host* wrapped = nullptr;  // only while the session runs, but for comparing
    bool computerUnder = false;
    bool opened = false;
    std::vector<int> endings;
};

// Answers the language question with English and leaves the menu by Exit.
void playToExit(VirtualHost& host) {
    host.onIdle = [&host] {
        if (host.keysPending() > 0 || host.keyboard().waiting() > 0) return;
        if (languageAsked(host.console())) host.type("1");
        else if (menu(host.console())) {
            host.type(extendedKey(72));  // Up from Start wraps to Exit
            host.type("\r");
        }
    };
}

TEST(Session, EveryWayOutOfASharedSessionTellsTheGuestsHowItEnds) {
    struct Case {
        const char* what;
        std::function<void()> end;  // at the language question; nothing: the game goes on to its Exit
        int status;
    };
    const std::vector<Case> cases = {
        {"Exit", nullptr, 0},
        {"the window's close button", [] { throw HostEnded{0}; }, 0},
        {"Ctrl+C in the window", [] { throw HostEnded{SIGINT}; }, 128 + SIGINT},
        {"the display lost", [] { throw HostLost{"the X server is gone"}; }, 1},
        {"an internal error", [] { throw std::runtime_error("a fault"); }, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualHost host;
        playToExit(host);
        if (c.end) {
            host.onIdle = [&host, &c] {
                if (languageAsked(host.console())) c.end();
            };
        }
        GuestsLog guests;
        Session session;
        session.sharing = &guests;
        try {
            const SessionEnd end = runSession(&host, nullptr, session);
            EXPECT_EQ(end.status, 0);
            EXPECT_FALSE(c.end) << "the session went on to its end";
        } catch (...) {
            EXPECT_TRUE(c.end) << "the session ended early";
        }
        EXPECT_TRUE(guests.opened);
        EXPECT_EQ(guests.endings, std::vector<int>{c.status});
    }
}

// The guests' stream hears the computer players' keys as the game's, so it
// wraps the host that enters them; a replay's keys are in its file.
TEST(Session, TheComputerPlaysUnderTheGuestsStreamInAGameAndNotInAReplay) {
    VirtualHost host;
    playToExit(host);
    GuestsLog guests;
    replay::MemoryOutput output;
    Session recorded;
    recorded.sharing = &guests;
    recorded.record = &output;
    recorded.hostName = "virtual";
    EXPECT_EQ(runSession(&host, nullptr, recorded).status, 0);
    EXPECT_TRUE(guests.computerUnder);

    const replay::ReadResult read = replay::read(output.bytes());
    ASSERT_TRUE(read.replay) << read.error;
    VirtualHost display;
    GuestsLog watchers;
    Session shown;
    shown.sharing = &watchers;
    shown.replay = &*read.replay;
    EXPECT_EQ(runSession(&display, nullptr, shown).status, 0);
    EXPECT_EQ(watchers.wrapped, &display);
    EXPECT_FALSE(watchers.computerUnder);
}

// The lobby is no part of the game: the recording starts after it, and the
// replay, which has none, matches every checkpoint to the Exit.
TEST(Session, ASharedRecordingLeavesTheLobbyOutAndReplaysHeadlessToItsExit) {
    VirtualHost host;
    playToExit(host);
    GuestsLog guests;
    replay::MemoryOutput output;
    Session session;
    session.sharing = &guests;
    session.record = &output;
    session.hostName = "virtual";
    const SessionEnd recorded = runSession(&host, nullptr, session);
    EXPECT_EQ(recorded.status, 0);
    EXPECT_EQ(recorded.report, "");

    const replay::ReadResult read = replay::read(output.bytes());
    ASSERT_TRUE(read.replay) << read.error;
    Session headless;
    headless.replay = &*read.replay;
    std::vector<std::string> rounds;
    headless.onRound = [&rounds](const std::string& line) { rounds.push_back(line); };
    const SessionEnd replayed = runSession(nullptr, nullptr, headless);
    EXPECT_EQ(replayed.status, 0) << replayed.report;
    EXPECT_NE(replayed.report.find("the session ended with Exit"), std::string::npos) << replayed.report;
    EXPECT_TRUE(rounds.empty());
}

}  // namespace
}  // namespace rd
