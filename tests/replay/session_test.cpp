// SPDX-License-Identifier: GPL-2.0-or-later
// A whole session recorded on the virtual host through the recording host,
// then replayed headless: every checkpoint matches, the replay ends where
// the recording did, and a recording that is changed, cut or started at
// another time is caught where it departs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/session.h"
#include "platform/virtual_host.h"
#include "replay/recorded_session.h"
#include "replay/replay_format.h"
#include "replay/replay_host.h"

namespace rd::replay {
namespace {

using namespace test;

// English; Options, where D switches the players' colours from the
// distinct ones the session started with to the game's, and then the
// viewer switches them back beside the game (the page's switch); Exit.
std::deque<Step> optionsColours() {
    const auto options = [](const char* state) {
        return [state](const TextConsole& s) { return s.width() == 80 && shows(s, 21, 52, state); };
    };
    std::deque<Step> steps;
    steps.push_back({[](const TextConsole& s) { return shows(s, 8, 1, "2 = Español"); }, {"1"}});
    steps.push_back({menu, {kDown, "\r"}});
    steps.push_back({options("ON "), {"D"}});
    steps.push_back({options("OFF"), {}, [](Host& h) { h.setPlayerColours(PlayerColours::distinct); }});
    steps.push_back({options("ON "), {"\x1b"}});
    steps.push_back({menu, {kUp, "\r"}});
    return steps;
}

struct Played {
    Outcome outcome;
    std::vector<std::string> rounds;
};

Played replayed(const Replay& replay, Host* display = nullptr) {
    Played played;
    played.outcome = replayGame(display, nullptr, replay, [&](const std::string& line) { played.rounds.push_back(line); });
    return played;
}

// The players' colours are the viewer's, on the real host: the game's
// Options show them and set them. The recording keeps what the host
// answered; its replay shows the Options as recorded, while the viewer's
// display keeps the viewer's choice.
TEST(RecordedColours, TheOptionsReplayAsRecordedAndTheViewerKeepsTheirChoice) {
    RecordedSession session(optionsColours(), nullptr, PlayerColours::distinct);
    session.run();
    ReadResult read = rd::replay::read(session.bytes());
    ASSERT_TRUE(read.replay) << read.error;
    std::vector<PlayerColours> answers;
    for (const Event& e : read.replay->events) {
        if (e.kind == Event::Kind::colours) answers.push_back(e.colours);
    }
    EXPECT_EQ(answers, (std::vector<PlayerColours>{PlayerColours::distinct, PlayerColours::distinct}))
        << "the choice of the command line, and the viewer's beside the game; never what the game set";

    VirtualHost viewer;
    viewer.deadline = kPitHz * 600;
    const Played played = replayed(*read.replay, &viewer);
    EXPECT_EQ(played.outcome.kind, Outcome::Kind::ended) << played.outcome.message;
    EXPECT_EQ(played.outcome.checkpointsMatched, played.outcome.checkpoints);
    EXPECT_EQ(viewer.playerColours(), PlayerColours::game) << "the game's D reached the viewer's display";

    // Without the answers the Options show another state: caught there.
    Replay forgotten = *read.replay;
    std::erase_if(forgotten.events, [](const Event& e) { return e.kind == Event::Kind::colours; });
    const Played departed = replayed(forgotten);
    EXPECT_EQ(departed.outcome.kind, Outcome::Kind::departed);
    EXPECT_NE(departed.outcome.message.find("the screen differs"), std::string::npos) << departed.outcome.message;
}

class RecordedRound : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        session_ = new RecordedSession(roundAndQuit());
        session_->run();
    }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }
    static Replay replay() {
        ReadResult read = rd::replay::read(session_->bytes());
        EXPECT_TRUE(read.replay) << read.error;
        return read.replay.value_or(Replay{});
    }
    static RecordedSession* session_;
};
RecordedSession* RecordedRound::session_ = nullptr;

TEST_F(RecordedRound, ReplaysToEveryCheckpointAndEndsWhereTheSessionDid) {
    const Replay recording = replay();
    EXPECT_EQ(recording.header.hostName, "virtual");
    EXPECT_EQ(recording.header.midnightOffset, 86395LL * kPitHz);
    EXPECT_EQ(recording.ending, Ending::exit);
    const auto count = [&](Event::Kind kind) {
        return std::count_if(recording.events.begin(), recording.events.end(), [kind](const Event& e) { return e.kind == kind; });
    };
    EXPECT_GT(count(Event::Kind::checkpoint), 20);
    EXPECT_GT(count(Event::Kind::time), 0) << "the late waits are written down";

    const Played played = replayed(recording);
    EXPECT_EQ(played.outcome.kind, Outcome::Kind::ended) << played.outcome.message;
    EXPECT_TRUE(played.outcome.ok());
    EXPECT_EQ(played.outcome.checkpointsMatched, count(Event::Kind::checkpoint));
    ASSERT_EQ(played.rounds.size(), 1u);
    EXPECT_EQ(played.rounds[0].rfind("round 1: stage 3, 2 players, 20 mice: quit at ", 0), 0u) << played.rounds[0];
    EXPECT_EQ(describe(played.outcome), std::to_string(played.outcome.checkpoints) + " of " +
                                            std::to_string(played.outcome.checkpoints) +
                                            " checkpoints matched; the session ended with Exit");
}

TEST_F(RecordedRound, GoesOutAtLeastOnceASecond) {
    EXPECT_LE(session_->longestSilence(), kPitHz) << pitToSeconds(session_->longestSilence()) << " s";
}

TEST_F(RecordedRound, ACutRecordingPlaysUpToTheCut) {
    Replay cut = replay();
    // As if the session had been killed after its first half.
    const std::uint64_t half = cut.lastPoint / 2;
    std::erase_if(cut.events, [&](const Event& e) { return e.point >= half; });
    cut.lastPoint = half;
    cut.ending.reset();
    const Played played = replayed(cut);
    EXPECT_EQ(played.outcome.kind, Outcome::Kind::cutOff) << played.outcome.message;
    EXPECT_TRUE(played.outcome.ok());
    EXPECT_NE(played.outcome.message.find("where the session was cut off"), std::string::npos) << played.outcome.message;
    // The game comes to the cut's point, whose answers the recording does not have, and goes no further.
    EXPECT_EQ(played.outcome.points, half + 1);
}

// What no session can hold, though every record reads: the replay stops
// there in one line, rather than play on an impossible time.
TEST_F(RecordedRound, AnImpossibleTimeStopsTheReplay) {
    const struct {
        const char* name;
        void (*change)(Replay&);
        const char* what;
    } cases[] = {
        {"a wait that comes back before its time",
         [](Replay& r) {
             // The late waits of the session are its only times after a point's time.
             const auto late = std::find_if(r.events.begin(), r.events.end(),
                                            [](const Event& e) { return e.kind == Event::Kind::time && e.delta > 0; });
             ASSERT_NE(late, r.events.end());
             late->delta = 0;
         },
         "the recording is not one a session makes: a wait comes back early, "},
        {"a block that spans more of the session than any",
         [](Replay& r) { r.blocks = {{r.lastPoint, r.events.size()}}; },
         "the recording is not one a session makes: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Replay changed = replay();
        c.change(changed);
        const Played played = replayed(changed);
        EXPECT_EQ(played.outcome.kind, Outcome::Kind::impossible) << played.outcome.message;
        EXPECT_FALSE(played.outcome.ok());
        EXPECT_EQ(describe(played.outcome).rfind(c.what, 0), 0u) << describe(played.outcome);
    }
}

// However long the game waits in a replay shown on a display (here a time
// of ten hours, which only a recording's first time may hold), the viewer's
// q ends it at once.
TEST_F(RecordedRound, TheViewersKeysAreAnsweredInTheLongestWait) {
    Replay changed = replay();
    const auto first = std::find_if(changed.events.begin(), changed.events.end(),
                                    [](const Event& e) { return e.kind == Event::Kind::time; });
    ASSERT_NE(first, changed.events.end());
    first->delta = 10 * 3600 * kPitHz;
    VirtualHost display;
    display.keyAt(60 * kPitHz, "q");
    const Outcome outcome = replayGame(&display, nullptr, changed, nullptr);
    EXPECT_EQ(outcome.kind, Outcome::Kind::quit) << outcome.message;
    EXPECT_LT(display.now(), 61 * kPitHz) << pitToSeconds(display.now()) << " s on the display";
}

// A wait that comes back ten seconds late (the machine stopped) is written
// down as a second at the most, and the session still replays to its end;
// a recording that begins after a lobby of a minute starts where the lobby
// ended, which its first time says, and replays too.
TEST(RecordingTimes, AStallOrALobbyStillMakesARecordingThatReplays) {
    const struct {
        const char* name;
        int stallAt;
        Pit stall;
        Pit lobby;
    } cases[] = {{"a stall", 400, 10 * kPitHz, 0}, {"a lobby", 0, 0, 60 * kPitHz}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedSession session(roundAndQuit());
        session.stallAt = c.stallAt;
        session.stall = c.stall;
        session.lobby = c.lobby;
        session.run();
        const ReadResult read = rd::replay::read(session.bytes());
        ASSERT_TRUE(read.replay) << read.error;
        Pit longest = 0;
        for (const Event& e : read.replay->events) {
            if (e.kind == Event::Kind::time) longest = std::max(longest, e.delta);
        }
        if (c.lobby != 0) {
            EXPECT_GE(longest, c.lobby) << pitToSeconds(longest) << " s: the first time says where the session starts";
            EXPECT_LT(longest, c.lobby + kMaxTimeJump) << pitToSeconds(longest) << " s";
        } else {
            EXPECT_EQ(longest, kMaxTimeJump) << pitToSeconds(longest) << " s";
        }
        const Played played = replayed(*read.replay);
        EXPECT_EQ(played.outcome.kind, Outcome::Kind::ended) << played.outcome.message;
    }
}

TEST_F(RecordedRound, AnotherKeyDepartsAtTheNextCheckpoint) {
    Replay changed = replay();
    // Player 2 steps left ("A") where the recording has them step down ("X").
    auto key = std::find_if(changed.events.begin(), changed.events.end(), [](const Event& e) { return e.key == "X"; });
    ASSERT_NE(key, changed.events.end());
    key->key = "A";
    const Played played = replayed(changed);
    EXPECT_EQ(played.outcome.kind, Outcome::Kind::departed);
    EXPECT_FALSE(played.outcome.ok());
    EXPECT_EQ(played.outcome.message.rfind("the replay departs from the recording at tick ", 0), 0u) << played.outcome.message;
    EXPECT_NE(played.outcome.message.find(" of round 1: the screen differs"), std::string::npos) << played.outcome.message;
}

TEST_F(RecordedRound, AnotherStartTimeDepartsAtTheFirstCheckpoint) {
    Replay changed = replay();
    changed.header.midnightOffset += kPitPerClockTick;  // another seed for the random numbers
    const Played played = replayed(changed);
    EXPECT_EQ(played.outcome.kind, Outcome::Kind::departed);
    EXPECT_EQ(played.outcome.checkpointsMatched, 0);
    EXPECT_NE(played.outcome.message.find("before the first round"), std::string::npos) << played.outcome.message;
    EXPECT_NE(played.outcome.message.find("the random state differs"), std::string::npos) << played.outcome.message;
}

TEST_F(RecordedRound, AGameThatEndsEarlyDeparts) {
    Replay changed = replay();
    changed.ending.reset();
    std::erase_if(changed.events, [](const Event& e) { return e.kind == Event::Kind::end; });
    changed.lastPoint += 100;
    const Played played = replayed(changed);
    EXPECT_EQ(played.outcome.kind, Outcome::Kind::departed);
    EXPECT_NE(played.outcome.message.find("the game ends before the recording does"), std::string::npos)
        << played.outcome.message;
}

}  // namespace
}  // namespace rd::replay
