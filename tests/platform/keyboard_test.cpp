/*
 * Tests capital letters in the PC's character set and the key buffer that the game polls. Keys
 * enter by push or by a script on the virtual host, and poll takes them out in order, giving an
 * empty string when none waits. Repeated empty polls make the host's clock move on, so several
 * tests check the time as well as the key.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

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

TEST(Keyboard, APollLoopWithNothingToDoRestsUntilTheNextClockTick) {
    VirtualHost host(0.0);
    Machine m(host);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.keyboard.poll(), "");
    EXPECT_EQ(host.now(), 0);  // a few polls inside one pass cost nothing
    EXPECT_EQ(m.keyboard.poll(), "");
    EXPECT_EQ(host.now(), kPitPerClockTick);
}

TEST(Keyboard, PollsPacedByTheSpeakerNeverRest) {
    VirtualHost host(0.0);
    Machine m(host);
    for (int tick = 0; tick < 20; ++tick) {
        // Three empty polls are free and a fourth would rest. Each play moves the clock, and the
        // count must start afresh after it for 60 polls to cost nothing.
        for (int i = 0; i < 3; ++i) m.keyboard.poll();
        m.speaker.play("p64");
    }
    // One 1/64 pause a pass: 18 units a pass, the first returning after 6.
    EXPECT_EQ(host.now(), unitsToPit(6 + 19 * 18));
}

TEST(Keyboard, RestingLoopWakesForAScriptedKey) {
    VirtualHost host(0.0);
    Machine m(host);
    host.keyAt(1000, "x");
    std::string key;
    // The limit of 10 ends the test with a failure, not a hang, if the key never comes.
    for (int i = 0; i < 10 && key.empty(); ++i) key = m.keyboard.poll();
    EXPECT_EQ(key, "x");
    // The rest stops at the key's time, 1000, and does not run on to the clock tick.
    EXPECT_EQ(host.now(), 1000);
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
