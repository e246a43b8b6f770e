// SPDX-License-Identifier: GPL-2.0-or-later
// The frame pacer on a fake clock: what a host shows and when it wakes.
#include "platform/frame_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "platform/keyboard.h"
#include "platform/text_console.h"

namespace rd {
namespace {

constexpr Pit kFrame = kPitHz / 70;
constexpr Pit kTick = unitsToPit(18);  // one "p64"

// A host's side of the pacer: a clock that moves only when the pacer rests,
// and a record of every picture presented and every rest asked for.
struct FakeHost : PacerTarget {
    struct Shown {
        Pit clock;
        ScreenImage image;
    };
    Pit clock = 0;
    // A rest's timer may fire this much before its wake, as a poll's
    // timeout in whole milliseconds does.
    Pit early = 0;
    bool visible = true;
    std::optional<Pit> due;
    std::vector<Shown> shown;
    std::vector<Pit> rests;
    std::vector<Pit> exactRests;
    // Runs in every rest, once the clock has moved: a key typed, a stall.
    std::function<void()> duringRest;

    Pit clockNow() override { return clock; }
    bool present(const ScreenImage& image) override {
        shown.push_back({clock, image});
        return visible;
    }
    void takeInput() override {}
    void rest(Pit wake) override {
        rests.push_back(wake);
        clock = std::max(clock, wake - early);
        if (duringRest) duringRest();
    }
    void restExactly(Pit t) override {
        exactRests.push_back(t);
        clock = std::max(clock, t);
    }
    std::optional<Pit> inputDue() override { return due; }
};

struct PacerRig {
    explicit PacerRig(PacerSettings settings = {}) : pacer(host, settings) {
        console.setWidth(40);
        pacer.attach(&console, &keyboard);
    }
    void draw(char ch, int fg, int col = 1) {
        console.locate(1, col);
        console.setColor(fg);
        console.print(std::string(1, ch));
    }
    FakeHost host;
    TextConsole console;
    Keyboard keyboard;
    FramePacer pacer;
};

TEST(FramePacer, APacedLoopShowsEachTickWholeAndEndsEachWaitOnTime) {
    PacerRig rig;
    rig.host.early = kPitHz / 2000;
    Pit deadline = 0;
    for (int tick = 1; tick <= 10; ++tick) {
        rig.draw(static_cast<char>('0' + tick % 10), 7);
        deadline += kTick;
        rig.pacer.waitUntil(deadline);
        EXPECT_EQ(rig.pacer.now(), deadline) << "tick " << tick;
    }
    ASSERT_EQ(rig.host.shown.size(), 10U);
    for (int tick = 1; tick <= 10; ++tick) {
        EXPECT_EQ(rig.host.shown[tick - 1].image.at(1, 1).ch, '0' + tick % 10);
    }
    // The last stretch of each wait is the exact sleep to its deadline.
    ASSERT_EQ(rig.host.exactRests.size(), 10U);
    EXPECT_EQ(rig.host.exactRests.back(), deadline);

    // A tick that changes nothing shows nothing.
    rig.pacer.waitUntil(deadline + kTick);
    EXPECT_EQ(rig.host.shown.size(), 10U);
}

TEST(FramePacer, APaletteFlashIsShownAndPresentsKeepAFrameApart) {
    PacerRig rig;
    rig.draw('A', 4);
    rig.pacer.waitUntil(kTick);
    // The owner's colour flashes white for one 9-unit note, then comes back.
    rig.console.setPalette(4, 63);
    rig.pacer.waitUntil(kTick + unitsToPit(9));
    rig.console.setPalette(4, 4);
    rig.pacer.waitUntil(kTick + unitsToPit(18));
    ASSERT_EQ(rig.host.shown.size(), 3U);
    EXPECT_EQ(rig.host.shown[1].image.palette[4], 63);
    EXPECT_EQ(rig.host.shown[2].image.palette[4], 4);
    for (std::size_t i = 1; i < rig.host.shown.size(); ++i) {
        EXPECT_GE(rig.host.shown[i].clock - rig.host.shown[i - 1].clock, kFrame);
    }

    // A change right after a present waits for the next frame, and the wait
    // rests until then rather than past it.
    rig.draw('B', 2);
    const Pit from = rig.pacer.now();
    rig.pacer.waitUntil(from + 1);
    ASSERT_EQ(rig.host.shown.size(), 4U);
    rig.draw('C', 2);
    rig.pacer.waitUntil(from + kFrame / 2);
    EXPECT_EQ(rig.host.shown.size(), 4U);
    rig.pacer.waitUntil(from + kTick);
    ASSERT_EQ(rig.host.shown.size(), 5U);
    EXPECT_EQ(rig.host.shown[4].clock, rig.host.shown[3].clock + kFrame);
    EXPECT_EQ(rig.host.shown[4].image.at(1, 1).ch, 'C');
}

// The options screen's cursor: redrawn red and white without pause, in a
// loop that only polls. What each look shows is the screen after one of the
// writes since the last look.
std::set<int> cursorColoursShown(PacerRig& rig, int looks) {
    for (int i = 0; i < looks; ++i) {
        rig.draw('X', 4);
        rig.draw('X', 15);
        rig.pacer.idle();
    }
    std::set<int> colours;
    for (const FakeHost::Shown& s : rig.host.shown) colours.insert(s.image.at(1, 1).attr & 15);
    return colours;
}

TEST(FramePacer, TheBeamShowsALoopInItsInBetweenStatesAndCalmOnlyItsEnds) {
    PacerRig beam;
    EXPECT_EQ(cursorColoursShown(beam, 200), (std::set<int>{4, 15}));

    PacerSettings calmSettings;
    calmSettings.calm = true;
    PacerRig calm(calmSettings);
    EXPECT_EQ(cursorColoursShown(calm, 200), (std::set<int>{15}));
}

// Calm, a round shows only the ticks the game says are whole: a capture's
// tune waits mid-tick with a mouse over a marker, and a tick rests once at
// a look for keys, and neither is shown. A question rests again and again
// until it is answered: it is shown from its second rest.
TEST(FramePacer, CalmInARoundShowsOnlyWholeTicks) {
    for (const bool calm : {false, true}) {
        PacerSettings settings;
        settings.calm = calm;
        PacerRig rig(settings);
        rig.pacer.roundRunning(true);
        Pit deadline = 0;
        for (int tick = 1; tick <= 5; ++tick) {
            rig.draw('M', 7);  // a mouse over the marker
            deadline += kTick / 2;
            rig.pacer.waitUntil(deadline);  // the capture's tune
            rig.draw('m', 7);
            rig.pacer.idle();  // a look for keys that rests
            rig.draw('\x02', 1);  // the marker drawn again
            rig.pacer.tickDrawn();
            deadline += kTick;
            rig.pacer.waitUntil(deadline);  // the tick's pause
        }
        std::set<int> shown;
        for (const FakeHost::Shown& s : rig.host.shown) shown.insert(s.image.at(1, 1).ch);
        EXPECT_EQ(shown, (calm ? std::set<int>{2} : std::set<int>{'M', 'm', 2})) << (calm ? "calm" : "not calm");
        rig.draw('?', 14);  // the quit question, a frame after the tick's picture
        rig.host.clock += kFrame;
        rig.pacer.idle();
        EXPECT_EQ(rig.host.shown.back().image.at(1, 1).ch, calm ? 2 : '?') << "its first rest";
        rig.pacer.idle();
        EXPECT_EQ(rig.host.shown.back().image.at(1, 1).ch, '?') << "its second rest";
        // Out of a round every wait shows what changed.
        rig.pacer.roundRunning(false);
        rig.draw('Q', 14);
        rig.pacer.waitUntil(deadline + kTick);
        EXPECT_EQ(rig.host.shown.back().image.at(1, 1).ch, 'Q');
    }
}

// Calm, the menu's flashes (palette colour 0, black and white, 15 times a
// second) reach the screen at most three times a second, and the last
// colour always shows.
TEST(FramePacer, CalmSoftensTheFlashesOfAPacedLoop) {
    PacerSettings settings;
    settings.calm = true;
    PacerRig rig(settings);
    rig.draw('A', 7);
    Pit deadline = 0;
    for (int i = 0; i < 30; ++i) {
        rig.console.setPalette(0, i % 2 == 0 ? 63 : 0);
        deadline += kPitHz / 15;
        rig.pacer.waitUntil(deadline);
    }
    rig.console.setPalette(0, 0);
    rig.pacer.idle();
    for (int i = 0; i < 10; ++i) rig.pacer.idle();  // the hold ends while it rests
    std::vector<Pit> changes;
    for (std::size_t i = 1; i < rig.host.shown.size(); ++i) {
        if (rig.host.shown[i].image.palette != rig.host.shown[i - 1].image.palette) changes.push_back(rig.host.shown[i].clock);
    }
    ASSERT_FALSE(changes.empty());
    for (std::size_t i = 0; i + 3 < changes.size(); ++i) EXPECT_GE(changes[i + 3] - changes[i], kPitHz) << i;
    EXPECT_EQ(rig.host.shown.back().image.palette[0], 0);
    EXPECT_EQ(rig.host.shown.back().image.border, 0);
}

TEST(FramePacer, TheBeamIsOneSeededGenerator) {
    PacerSettings settings;
    settings.beamSeed = 12345;
    PacerRig first(settings), second(settings);
    cursorColoursShown(first, 100);
    cursorColoursShown(second, 100);
    ASSERT_EQ(first.host.shown.size(), second.host.shown.size());
    for (std::size_t i = 0; i < first.host.shown.size(); ++i) {
        EXPECT_EQ(first.host.shown[i].image.at(1, 1).attr, second.host.shown[i].image.at(1, 1).attr) << i;
    }
}

TEST(FramePacer, IdlePresentsAreLimitedToTheFrameRate) {
    PacerRig rig;
    // A key waits, so idle returns at once without resting: a loop that
    // draws and polls as fast as it can.
    rig.keyboard.push("k");
    for (int i = 0; i < 100; ++i) {
        rig.draw(static_cast<char>('a' + i % 26), 7);
        rig.pacer.idle();
        rig.host.clock += kFrame / 10;
    }
    ASSERT_GE(rig.host.shown.size(), 9U);
    EXPECT_LE(rig.host.shown.size(), 11U);
    for (std::size_t i = 1; i < rig.host.shown.size(); ++i) {
        EXPECT_GE(rig.host.shown[i].clock - rig.host.shown[i - 1].clock, kFrame);
    }
}

TEST(FramePacer, AnIdleScreenRestsUntilTheNextClockTickOrWhatInputAwaits) {
    PacerSettings settings;
    settings.midnightOffset = 1000;  // the PC's clock ticks at 65536 k - 1000
    PacerRig rig(settings);
    rig.pacer.idle();  // shows the screen, then rests
    ASSERT_EQ(rig.host.shown.size(), 1U);
    ASSERT_FALSE(rig.host.rests.empty());
    EXPECT_EQ(rig.host.rests.back(), kPitPerClockTick - 1000);
    EXPECT_EQ(rig.pacer.now(), kPitPerClockTick - 1000);

    // A lone Esc waiting for its timeout wakes it sooner.
    rig.host.due = rig.pacer.now() + 500;
    rig.pacer.idle();
    EXPECT_EQ(rig.host.rests.back(), rig.host.due);

    // A key already waiting: no rest at all.
    rig.host.due.reset();
    const std::size_t rests = rig.host.rests.size();
    rig.keyboard.push("k");
    rig.pacer.idle();
    EXPECT_EQ(rig.host.rests.size(), rests);
}

TEST(FramePacer, AStopOrAHiddenScreenHoldsTheClock) {
    PacerRig rig;
    rig.pacer.waitUntil(kTick);
    // Stopped for 5 s past the end of that wait; host time goes on from there.
    rig.host.clock += 5 * kPitHz;
    rig.pacer.resumed();
    EXPECT_EQ(rig.pacer.now(), kTick);
    rig.pacer.resumed();  // told twice, held once
    EXPECT_EQ(rig.pacer.now(), kTick);

    // Hidden from clock time `since` for 2 s (the terminal too small).
    const Pit since = rig.host.clock;
    rig.host.clock += 2 * kPitHz;
    rig.pacer.holdSince(since);
    EXPECT_EQ(rig.pacer.now(), kTick);

    // Waits go on in host time, slept on the clock.
    rig.pacer.waitUntil(2 * kTick);
    EXPECT_EQ(rig.pacer.now(), 2 * kTick);
    EXPECT_EQ(rig.host.clock, 2 * kTick + 7 * kPitHz);
}

TEST(FramePacer, ALongStallIsNotCaughtUpButALateWakeIs) {
    PacerRig rig;
    // Every rest comes back 3 s late, as a frozen process or a throttled tab.
    rig.host.duringRest = [&] { rig.host.clock += 3 * kPitHz; };
    rig.pacer.waitUntil(kTick);
    EXPECT_LE(rig.pacer.now(), kTick + kFrame);
    rig.pacer.idle();
    EXPECT_LE(rig.pacer.now(), kPitPerClockTick + kFrame);

    // 10 ms late is only late: the schedule makes it up.
    rig.host.duringRest = [&] { rig.host.clock += kPitHz / 100; };
    const Pit before = rig.pacer.now();
    rig.host.exactRests.clear();
    rig.draw('Z', 7);
    rig.pacer.waitUntil(before + kTick);
    EXPECT_GE(rig.pacer.now(), before + kTick + kPitHz / 100);
}

TEST(FramePacer, APictureThatCouldNotBeShownIsOfferedAgainAndWatchersSeeEveryOne) {
    PacerRig rig;
    std::vector<Pit> watched;
    rig.pacer.watchPresents([&](const ScreenImage& image, Pit at) {
        EXPECT_EQ(image.at(1, 1).ch, 'M');
        watched.push_back(at);
    });
    rig.host.visible = false;  // a minimised window
    rig.draw('M', 7);
    rig.pacer.waitUntil(kTick);
    EXPECT_GE(rig.host.shown.size(), 2U);  // tried again a frame later
    rig.host.visible = true;
    const std::size_t tries = rig.host.shown.size();
    rig.pacer.waitUntil(2 * kTick);
    EXPECT_EQ(rig.host.shown.size(), tries + 1);
    rig.pacer.waitUntil(3 * kTick);
    EXPECT_EQ(rig.host.shown.size(), tries + 1);  // shown: nothing more to do
    EXPECT_EQ(watched.size(), rig.host.shown.size());
    EXPECT_EQ(watched.back(), rig.host.shown.back().clock);
}

}  // namespace
}  // namespace rd
