// SPDX-License-Identifier: GPL-2.0-or-later
// A look for keys (a poll) is an input point of its own. A key put into the
// keyboard between two of the hosts' hooks is recorded at the look that
// finds it, and a replay gives it to that same look. A look ends nothing
// and waits for nothing: a recording that ends at a look, or departs there
// (as one made where the host read its devices at every poll may), ends the
// replay at the game's next wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "replay/recording_host.h"
#include "replay/replay_format.h"
#include "replay/replay_host.h"

namespace rd::replay {
namespace {

// Six passes of a loop that waits a tick and then looks for keys three
// times: points 4n (the wait) and 4n+1 .. 4n+3 (the looks) of pass n.
// `between` runs after each wait, outside every hook.
void tinyGame(Machine& m, std::vector<KeyString>& got, const std::function<void(int)>& between = {}) {
    for (int pass = 0; pass < 6; ++pass) {
        m.speaker.play("p64");
        if (between) between(pass);
        for (int look = 0; look < 3; ++look) got.push_back(m.keyboard.poll());
    }
}

struct Recorded {
    Replay replay;
    std::vector<KeyString> got;
};

Recorded record() {
    VirtualHost host;
    // A key typed while the game waits belongs to that wait.
    host.onWait = [&host, waits = 0]() mutable {
        if (++waits == 4) host.type("w");
    };
    MemoryOutput output;
    Recorded recorded;
    {
        RecordingHost recorder(host, output, "virtual");
        {
            Machine machine(recorder);
            tinyGame(machine, recorded.got, [&](int pass) {
                if (pass == 1) machine.keyboard.push("a");  // as a wrapper between the hooks
            });
        }
        recorder.finish();
    }
    ReadResult read = rd::replay::read(output.bytes());
    EXPECT_TRUE(read.replay) << read.error;
    recorded.replay = read.replay.value_or(Replay{});
    return recorded;
}

const Event* keyEvent(const Replay& replay, const KeyString& key) {
    const auto it = std::find_if(replay.events.begin(), replay.events.end(),
                                 [&](const Event& e) { return e.kind == Event::Kind::key && e.key == key; });
    return it != replay.events.end() ? &*it : nullptr;
}

struct Replayed {
    Outcome outcome;
    std::vector<KeyString> got;
};

Replayed replay(const Replay& recording) {
    ReplayHost player(recording, nullptr);
    Replayed replayed;
    try {
        Machine machine(player);
        tinyGame(machine, replayed.got);
        player.gameEnded();
    } catch (const ReplayHost::Stop&) {
    }
    replayed.outcome = player.outcome();
    return replayed;
}

TEST(LookPoints, AKeyPutInBetweenHooksIsTheLooksAndReplaysThere) {
    const Recorded recorded = record();
    const Event* between = keyEvent(recorded.replay, "a");
    const Event* waited = keyEvent(recorded.replay, "w");
    ASSERT_TRUE(between && waited);
    EXPECT_EQ(between->point, 5u) << "pass 1's first look";
    EXPECT_EQ(waited->point, 12u) << "pass 3's wait";
    const Replayed replayed = replay(recorded.replay);
    EXPECT_EQ(replayed.outcome.kind, Outcome::Kind::ended) << replayed.outcome.message;
    EXPECT_EQ(replayed.got, recorded.got);
    EXPECT_EQ(replayed.got[3], "a");
    EXPECT_EQ(replayed.got[9], "w");
}

// The recording's own key at a look, and what a look may find: the end, the
// cut, a checkpoint or a time only a wait can have.
TEST(LookPoints, AReplayThatEndsAtALookEndsAtTheNextWait) {
    struct Case {
        const char* name;
        std::function<void(Replay&)> change;
        Outcome::Kind kind;
        const char* message;
    };
    const auto endAt = [](std::uint64_t point) {
        return [point](Replay& r) {
            std::erase_if(r.events, [&](const Event& e) { return e.point >= point; });
            r.events.push_back(Event{Event::Kind::end, point, 0, {}, 0, 0, Ending::stopped});
            r.lastPoint = point;
            r.ending = Ending::stopped;
        };
    };
    const Case cases[] = {
        {"ended", endAt(9), Outcome::Kind::ended, "the session was ended by its host"},
        {"cut off",
         [](Replay& r) {
             std::erase_if(r.events, [](const Event& e) { return e.point >= 9; });
             r.lastPoint = 9;
             r.ending.reset();
         },
         Outcome::Kind::cutOff, "where the session was cut off"},
        {"a checkpoint at a look",
         [](Replay& r) {
             r.events.insert(std::find_if(r.events.begin(), r.events.end(), [](const Event& e) { return e.point > 9; }),
                             Event{Event::Kind::checkpoint, 9, 0, {}, 1, 2});
         },
         Outcome::Kind::departed, "the game looks for keys where it waited"},
        {"a time at a look",
         [](Replay& r) {
             r.events.insert(std::find_if(r.events.begin(), r.events.end(), [](const Event& e) { return e.point > 9; }),
                             Event{Event::Kind::time, 9, 100, {}, 0, 0});
         },
         Outcome::Kind::departed, "the game looks for keys where it waited"},
    };
    const Recorded recorded = record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Replay changed = recorded.replay;
        c.change(changed);
        const Replayed replayed = replay(changed);
        EXPECT_EQ(replayed.outcome.kind, c.kind);
        EXPECT_NE(replayed.outcome.message.find(c.message), std::string::npos) << replayed.outcome.message;
        // Point 9 is pass 2's first look: the game made all three looks of
        // pass 2 and stopped in pass 3's wait.
        EXPECT_EQ(replayed.got.size(), 9u);
    }
    // A recorded key at a look reaches that look.
    Replay moved = recorded.replay;
    for (Event& e : moved.events) {
        if (e.kind == Event::Kind::key && e.key == "w") e.point = 14;  // pass 3's second look
    }
    const Replayed replayed = replay(moved);
    EXPECT_EQ(replayed.outcome.kind, Outcome::Kind::ended) << replayed.outcome.message;
    ASSERT_EQ(replayed.got.size(), 18u);
    EXPECT_EQ(replayed.got[9], "");
    EXPECT_EQ(replayed.got[10], "w");
}

}  // namespace
}  // namespace rd::replay
