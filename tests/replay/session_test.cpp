// A whole session recorded on the virtual host through the recording host,
// then replayed headless: every checkpoint matches, the replay ends where
// the recording did, and a recording that is changed, cut or started at
// another time is caught where it departs.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "flow/game.h"
#include "flow/session.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "replay/recording_host.h"
#include "replay/replay_format.h"
#include "replay/replay_host.h"

namespace rd::replay {
namespace {

const KeyString kUp = extendedKey(72);
const KeyString kRight = extendedKey(77);
const KeyString kDown = extendedKey(80);

bool shows(const TextConsole& screen, int row, int col, std::string_view utf8) {
    const std::string want = cp437(utf8);
    return screen.rowText(row).compare(static_cast<std::size_t>(col - 1), want.size(), want) == 0;
}

// One step of the session: when the screen shows what it waits for and the
// game has taken every key, its keys are typed.
struct Step {
    std::function<bool(const TextConsole&)> ready;
    std::vector<KeyString> keys;
    // Done to the real host first: what its viewer does beside the game.
    std::function<void(Host&)> beside = nullptr;
};

// Plays the session on a virtual host, through the recording host, into
// `output`. Some waits come back late, as on a busy machine.
class RecordedSession {
  public:
    explicit RecordedSession(std::deque<Step> steps, PlayerColours colours = PlayerColours::game)
        : steps_(std::move(steps)) {
        host_.setPlayerColours(colours);
        host_.deadline = kPitHz * 600;
        host_.onIdle = [this] { look(); };
        host_.onWait = [this] {
            if (++waits_ % 97 == 0) host_.advance(kPitHz / 100);  // 10 ms late
            look();
            growth_.push_back({host_.now(), output_.bytes().size()});
        };
    }

    void run() {
        RecordingHost recorder(host_, output_, "virtual");
        {
            Machine machine(recorder, nullptr);
            recorder.watchRandom(machine.rng);
            keyboard_ = &machine.keyboard;
            try {
                runGame(machine);
            } catch (const VirtualTimeExceeded&) {
                std::string screen;
                for (int row = 1; row <= 25; ++row) screen += host_.console().rowText(row) + "\n";
                ADD_FAILURE() << "stuck with " << steps_.size() << " steps to go at:\n" << screen;
            }
            keyboard_ = nullptr;
        }
        recorder.finish();
        EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps never came";
    }

    const std::string& bytes() const { return output_.bytes(); }
    // The longest stretch of host time in which nothing went out.
    Pit longestSilence() const {
        Pit longest = 0;
        Pit since = 0;
        std::size_t size = 0;
        for (const auto& [at, bytes] : growth_) {
            if (bytes != size) {
                size = bytes;
                since = at;
            }
            longest = std::max(longest, at - since);
        }
        return longest;
    }

  private:
    // Keys go one at a time, each once the game has taken the last: a
    // recording host's keyboard drops what comes when it is full, as the
    // PC's does.
    void look() {
        if (keyboard_ == nullptr || host_.keysPending() > 0 || keyboard_->waiting() > 0) return;
        if (!typing_.empty()) {
            host_.type(typing_.front());
            typing_.pop_front();
            return;
        }
        if (steps_.empty() || !steps_.front().ready(host_.console())) return;
        if (steps_.front().beside) steps_.front().beside(host_);
        typing_.assign(steps_.front().keys.begin(), steps_.front().keys.end());
        steps_.pop_front();
        look();
    }

    VirtualHost host_{86395.0};  // the session passes midnight
    MemoryOutput output_;
    std::deque<Step> steps_;
    std::deque<KeyString> typing_;
    Keyboard* keyboard_ = nullptr;
    int waits_ = 0;
    std::vector<std::pair<Pit, std::size_t>> growth_;
};

bool menu(const TextConsole& s) { return s.width() == 80 && s.palette(0) == 63 && s.charAt(18, 34) == 16; }
// After "GO!!": the tick loop runs while row 1 is clear.
bool playing(const TextConsole& s) {
    return s.width() == 40 && shows(s, 5, 23, "PLAYER 1") && s.rowText(1).find_first_not_of(' ') == std::string::npos;
}

// English; Start; two players, 20 mice, stage 3; some steps of both
// players; Esc and Y; Exit.
std::deque<Step> roundAndQuit() {
    std::deque<Step> steps;
    steps.push_back({[](const TextConsole& s) { return shows(s, 8, 1, "2 = Español"); }, {"1"}});
    steps.push_back({menu, {"\r"}});
    std::vector<KeyString> setup = {"\r"};  // two players
    for (int i = 0; i < 43; ++i) setup.push_back(kDown);  // 450 down to 20
    setup.push_back("\r");
    setup.insert(setup.end(), {kRight, kRight, "\r"});  // stage 3
    steps.push_back({[](const TextConsole& s) { return s.width() == 40 && shows(s, 1, 1, "How many players?"); }, setup});
    steps.push_back({[](const TextConsole& s) { return shows(s, 1, 12, " R  E  A  D  Y  ? "); }, {"x"}});
    steps.push_back({[](const TextConsole& s) { return shows(s, 1, 18, "GO!!"); }, {}});
    steps.push_back({playing, {kRight, kDown, "D", "X", "\r", "\t"}});
    steps.push_back({playing, {kDown, kDown, "X", "X"}});
    // Some 100 ticks later, past a checkpoint or two.
    steps.push_back({[looks = 0](const TextConsole& s) mutable { return playing(s) && ++looks > 300; }, {"\x1b"}});
    steps.push_back({[](const TextConsole& s) { return shows(s, 1, 2, "QUIT GAME? [Y/N]"); }, {"y"}});
    steps.push_back({menu, {kUp, "\r"}});
    return steps;
}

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
    RecordedSession session(optionsColours(), PlayerColours::distinct);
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
