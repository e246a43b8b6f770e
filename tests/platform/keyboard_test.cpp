// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform/timing.h"
#include "platform/virtual_host.h"

namespace rd {
namespace {

TEST(Upper, MapsLettersAndTheSpanishLettersOnly) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"az", "AZ"},
        {"AZ09+-", "AZ09+-"},
        {std::string("\x84\x94\x81\x82\xa4\x86\x87"), std::string("\x8e\x99\x9a\x90\xa5\x8f\x80")},
        {std::string("\0a", 2), std::string("\0A", 2)},  // the scan character too
        {std::string("\0\x86", 2), std::string("\0\x8f", 2)},
        {std::string("\xa0\xa1\xa2\xa3"), std::string("\xa0\xa1\xa2\xa3")},  // no capitals for these on the PC
    };
    for (const Case& c : cases) EXPECT_EQ(upper(c.in), c.out);
}

TEST(Keyboard, BufferHoldsFifteenKeysInOrder) {
    VirtualHost host;
    Machine m(host);
    for (int i = 0; i < 17; ++i) {
        // The sixteenth and seventeenth keys are refused, and the fifteen already waiting stay as
        // they were.
        const bool kept = m.keyboard.push(std::string(1, static_cast<char>('a' + i)));
        EXPECT_EQ(kept, i < 15) << i;
    }
    for (int i = 0; i < 15; ++i) EXPECT_EQ(m.keyboard.poll(), std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ(m.keyboard.poll(), "");
}

TEST(Keyboard, ScriptedKeysArriveAtTheirTime) {
    VirtualHost host;
    Machine m(host);
    host.keyAt(unitsToPit(100), extendedKey(72));
    EXPECT_EQ(m.keyboard.poll(), "");
    host.waitUntil(unitsToPit(99));
    EXPECT_EQ(m.keyboard.poll(), "");
    host.waitUntil(unitsToPit(100));
    // An extended key is two characters, a zero and the scan code: 72 is the letter H. The length
    // 2 is needed because a plain literal would end at the zero.
    EXPECT_EQ(m.keyboard.poll(), std::string("\0H", 2));
}

// A loop that waits for a key polls and idles once a pass: it rests only
// from its fourth empty poll in a row with no wait between, so that a loop
// that has just emptied the keyboard, or read a key, looks again at once.
TEST(Keyboard, AnIdleRestsOnlyFromTheFourthEmptyPollInARow) {
    struct Case {
        const char* name;
        std::vector<char> steps;  // p: poll and idle; k: a key arrives; w: a wait (to the same time)
        std::vector<int> restsAt; // the polls (from 1) whose idle rested
    };
    const Case cases[] = {
        {"spinning", {'p', 'p', 'p', 'p', 'p', 'p'}, {4, 5, 6}},
        {"a key starts the count again", {'p', 'p', 'p', 'k', 'p', 'p', 'p', 'p', 'p', 'p'}, {8, 9}},
        {"a wait starts it again", {'p', 'p', 'p', 'w', 'p', 'p', 'p', 'p'}, {7}},
        {"paced by waits", {'p', 'p', 'p', 'w', 'p', 'p', 'p', 'w', 'p', 'p', 'p', 'w'}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualHost host(0.0);
        Machine m(host);
        int polls = 0;
        std::vector<int> rested;
        for (const char step : c.steps) {
            if (step == 'k') host.type("x");
            if (step == 'w') host.waitUntil(host.now());
            if (step != 'p') continue;
            ++polls;
            m.keyboard.poll();
            const Pit before = host.now();
            m.idle();
            if (host.now() != before) rested.push_back(polls);
        }
        EXPECT_EQ(rested, c.restsAt);
    }
}

TEST(Keyboard, AnIdleRestsUntilTheNextClockTickOrAScriptedKey) {
    VirtualHost host(0.0);
    Machine m(host);
    host.keyAt(kPitPerClockTick * 5 / 2, "x");
    std::vector<Pit> times;
    KeyString key;
    while ((key = m.keyboard.poll()).empty()) {
        m.idle();
        times.push_back(host.now());
    }
    EXPECT_EQ(key, "x");
    EXPECT_EQ(times, (std::vector<Pit>{0, 0, 0, kPitPerClockTick, 2 * kPitPerClockTick, kPitPerClockTick * 5 / 2}));
}

TEST(Keyboard, PollsPacedByTheSpeakerNeverRest) {
    VirtualHost host(0.0);
    Machine m(host);
    for (int tick = 0; tick < 20; ++tick) {
        for (int i = 0; i < 3; ++i) {
            m.keyboard.poll();
            m.idle();
        }
        m.speaker.play("p64");
    }
    // One 1/64 pause a pass: 18 units a pass, the first returning after 6.
    EXPECT_EQ(host.now(), unitsToPit(6 + 19 * 18));
}

// Who a key is from travels with it; a source that gives way to people
// enters a key only where room stays for them, counting the keys a host
// holds back, and a person's key is never the one a full buffer loses to it.
TEST(Keyboard, KeysCarryTheirSeatAndAComputersKeyLeavesRoomForPeople) {
    Keyboard keyboard;
    std::vector<KeyString> heard;
    keyboard.watchArrivals([&](const KeyString& key) { heard.push_back(key); });
    EXPECT_TRUE(keyboard.push("a"));
    EXPECT_TRUE(keyboard.push("b", 2));
    EXPECT_TRUE(keyboard.offer("c", 3));
    EXPECT_EQ(keyboard.waitingFrom(kOwnSeat), 1u);
    EXPECT_EQ(keyboard.waitingFrom(2), 1u);
    EXPECT_EQ(keyboard.waitingFrom(3), 1u);
    EXPECT_EQ(keyboard.room(), kKeyBufferSize - 3);

    // Offers go in while kRoomForPeople places stay free after them.
    int offered = 0;
    while (keyboard.offer("d", 3)) ++offered;
    EXPECT_EQ(keyboard.room(), kRoomForPeople);
    EXPECT_EQ(offered, static_cast<int>(kKeyBufferSize - 3 - kRoomForPeople));
    // People's keys still go in, to the last place.
    for (std::size_t i = 0; i < kRoomForPeople; ++i) EXPECT_TRUE(keyboard.push("p"));
    EXPECT_FALSE(keyboard.push("q"));
    EXPECT_EQ(keyboard.room(), 0u);

    // Keys a host holds back count as taken places.
    Keyboard other;
    other.holdBack(kKeyBufferSize - kRoomForPeople);
    EXPECT_EQ(other.room(), kRoomForPeople);
    EXPECT_FALSE(other.offer("d", 4));
    other.holdBack(0);
    EXPECT_TRUE(other.offer("d", 4));

    // The keys come out in the order they went in; only those let in were heard.
    EXPECT_EQ(keyboard.poll(), "a");
    EXPECT_EQ(keyboard.poll(), "b");
    EXPECT_EQ(keyboard.poll(), "c");
    EXPECT_EQ(heard.size(), kKeyBufferSize);
    EXPECT_EQ(keyboard.waitingFrom(2), 0u);
}

// A round the computer plays alone takes a person's key as Esc; its own
// keys go in as they are.
TEST(Keyboard, ATranslationChangesPeoplesKeysOnly) {
    Keyboard keyboard;
    keyboard.translateArrivals([](const KeyString&) { return KeyString(kKeyEsc); });
    keyboard.push("w");
    keyboard.offer("x", 2);
    EXPECT_EQ(keyboard.poll(), kKeyEsc);
    EXPECT_EQ(keyboard.poll(), "x");
}

TEST(FlushKeyboard, DiscardsWaitingKeysAndNeverWaits) {
    VirtualHost host;
    Machine m(host);
    for (const char* k : {"a", "b", "c"}) m.keyboard.push(k);
    const Pit before = host.now();
    flushKeyboard(m.keyboard);
    EXPECT_EQ(m.keyboard.waiting(), 0u);
    EXPECT_EQ(host.now(), before);
    flushKeyboard(m.keyboard);
    EXPECT_EQ(host.now(), before);
}

}  // namespace
}  // namespace rd
