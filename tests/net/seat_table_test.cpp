// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/seat_table.h"

#include <gtest/gtest.h>

#include "net/limits.h"

namespace rd::net {
namespace {

TEST(SeatTable, GuestsTakeSeatsTwoToFourInOrderThenWatch) {
    SeatTable table(2);
    for (int n = 2; n <= 4; ++n) {
        const JoinResult r = table.join(static_cast<ConnectionId>(n), true, Token{}, "g", 0);
        EXPECT_TRUE(r.admitted);
        EXPECT_EQ(r.role, Role::player);
        EXPECT_EQ(r.seat, n);
        EXPECT_FALSE(r.resume.isZero());
    }
    const JoinResult fourth = table.join(10, true, Token{}, "late", 0);
    EXPECT_EQ(fourth.role, Role::spectator);
    EXPECT_EQ(fourth.reason, WelcomeReason::seatsFull);
    const JoinResult watcher = table.join(11, false, Token{}, "", 0);
    EXPECT_EQ(watcher.role, Role::spectator);
    EXPECT_EQ(watcher.reason, WelcomeReason::asAsked);
    // The late player who was made a spectator counts too, so with connection 11 both places are
    // gone.
    EXPECT_FALSE(table.join(12, false, Token{}, "", 0).admitted);  // two spectators at most here
    const Seats view = table.view();
    EXPECT_EQ(view.seats[0].state, SeatState::hostKeyboard);
    EXPECT_EQ(view.seats[3].state, SeatState::guest);
    EXPECT_EQ(view.spectators, 2u);
    table.left(11, 0);
    EXPECT_TRUE(table.join(12, false, Token{}, "", 0).admitted);
}

TEST(SeatTable, SilenceMakesASeatAwayAndAWordBringsItBack) {
    SeatTable table;
    table.join(1, true, Token{}, "", 0);
    EXPECT_TRUE(table.expire(2999).wentAway.empty());
    table.heard(1, 2000);
    // The word at 2000 restarts the 3000 ms of silence, so the seat goes away at 5000, not at
    // 3000.
    EXPECT_TRUE(table.expire(4999).wentAway.empty());
    EXPECT_EQ(table.expire(5000).wentAway, std::vector<int>{2});
    EXPECT_EQ(table.view().seats[1].state, SeatState::away);
    EXPECT_TRUE(table.expire(5100).wentAway.empty());  // once
    table.heard(1, 6000);
    EXPECT_EQ(table.view().seats[1].state, SeatState::guest);
}

TEST(SeatTable, TheResumeTokenGivesTheSeatBackWithinAMinute) {
    SeatTable table;
    const Token resume = table.join(1, true, Token{}, "phone", 0).resume;
    table.join(2, true, Token{}, "other", 0);
    EXPECT_EQ(table.left(1, 1000), 2);
    EXPECT_EQ(table.view().seats[1].state, SeatState::away);
    EXPECT_EQ(table.join(3, true, Token{}, "", 1000).seat, 4);  // seat 2 stays kept
    const JoinResult back = table.join(4, true, resume, "", 60999);
    EXPECT_EQ(back.seat, 2);
    EXPECT_EQ(back.reason, WelcomeReason::resumed);
    EXPECT_EQ(table.view().seats[1].state, SeatState::guest);
    EXPECT_EQ(table.view().seats[1].name, "phone");

    // A wrong resume token gives no seat back, and the same token while connected takes the seat over.
    Token wrong = resume;
    wrong.bytes[0] ^= 1;
    // Seats 2, 3 and 4 are all held, so an unknown token leaves only watching; a matching one
    // works even at a full table.
    EXPECT_EQ(table.join(5, true, wrong, "", 61000).role, Role::spectator);
    const JoinResult over = table.join(6, true, resume, "", 61000);
    EXPECT_EQ(over.seat, 2);
    ASSERT_TRUE(over.replaced.has_value());
    EXPECT_EQ(*over.replaced, 4u);
}

TEST(SeatTable, AfterAMinuteAwayTheSeatIsFreeAndItsTokenVoid) {
    SeatTable table;
    const Token resume = table.join(1, true, Token{}, "", 0).resume;
    table.left(1, 1000);
    table.expire(60999);
    EXPECT_EQ(table.view().seats[1].state, SeatState::away);
    table.expire(61000);
    EXPECT_EQ(table.view().seats[1].state, SeatState::free);
    EXPECT_EQ(table.join(2, true, resume, "", 61000).reason, WelcomeReason::asAsked);

    // A guest still connected but silent for the minute is let go too.
    table.expire(64000);
    // This guest was last heard at its join at 61000, so the call at 64000 only made it away.
    const SeatTable::Expired later = table.expire(64000 + kSeatKeptMs);
    ASSERT_EQ(later.dropped.size(), 1u);
    EXPECT_EQ(later.dropped[0], 2u);
}

// A guest of the player link that finds every seat taken sits in the one
// away longest (its guest may be this one, without its token); with none
// away it watches, and the first seat to free is its own, first come first.
TEST(SeatTable, NoSeatFreeTakesTheOneAwayLongestElseWaitsForOneToFree) {
    SeatTable table(8, 5000);
    Token resume[5];
    for (int n = 2; n <= 4; ++n) resume[n] = table.join(static_cast<ConnectionId>(n), true, Token{}, "", 0).resume;
    table.left(3, 1000);  // closed: away at once
    table.heard(2, 2000);
    EXPECT_EQ(table.expire(3500).wentAway, std::vector<int>{4}) << "seat 4 silent since 0";
    table.heard(2, 3500);
    // Seat 3 has been away since 1000, seat 4 since 3500.
    const JoinResult newcomer = table.join(10, true, Token{}, "new", 4000);
    EXPECT_EQ(newcomer.seat, 3);
    EXPECT_FALSE(newcomer.replaced.has_value()) << "its connection had closed";
    EXPECT_FALSE(sameToken(newcomer.resume, resume[3]));
    const JoinResult second = table.join(11, true, Token{}, "", 4000);
    EXPECT_EQ(second.seat, 4);
    ASSERT_TRUE(second.replaced.has_value()) << "seat 4's guest is connected, if silent: it is let go";
    EXPECT_EQ(*second.replaced, 4u);
    EXPECT_EQ(table.join(3, true, resume[3], "", 4100).reason, WelcomeReason::seatsFull) << "seat 3's old token is void";

    // Two watch, waiting for a seat; a spectator of the spectator link does not wait.
    EXPECT_EQ(table.join(12, true, Token{}, "", 4200).reason, WelcomeReason::seatsFull);
    table.join(13, false, Token{}, "", 4200);
    EXPECT_TRUE(table.promote(4300).empty()) << "nothing free";
    table.left(10, 5000);
    table.heard(2, 9000);
    table.heard(11, 9000);
    table.expire(9999);
    EXPECT_TRUE(table.promote(9999).empty()) << "seat 3 held for its guest until 5000 + 5000";
    table.expire(10000);
    const std::vector<Promotion> seated = table.promote(10000);
    ASSERT_EQ(seated.size(), 1u);
    EXPECT_EQ(seated[0].id, 3u) << "the first that waited";
    EXPECT_EQ(seated[0].seat, 3);
    EXPECT_EQ(table.seatOf(3), 3);
    EXPECT_EQ(table.view().spectators, 2u);  // 12 waits on, 13 watches
    table.left(12, 10100);
    EXPECT_EQ(table.view().spectators, 1u);
    table.left(11, 10100);
    table.expire(15100);
    EXPECT_TRUE(table.promote(15100).empty()) << "the one that waited left";
}

TEST(Limits, ThirtyKeysASecondPerSeat) {
    KeyRate rate;
    int taken = 0;
    for (int i = 0; i < 100; ++i) taken += rate.take(0) ? 1 : 0;
    EXPECT_EQ(taken, 30);
    EXPECT_FALSE(rate.take(30));  // 0.9 of a key refilled
    // The refusal at 30 used nothing up: 34 ms at 30 a second make 1.02 keys.
    EXPECT_TRUE(rate.take(34));
    // Over ten seconds of flooding, about 30 a second get through.
    taken = 0;
    for (std::int64_t ms = 1000; ms < 11000; ms += 2) taken += rate.take(ms) ? 1 : 0;
    // About 29 keys have refilled by 1000 ms and ten seconds add 300, so some 329 pass.
    EXPECT_NEAR(taken, 330, 3);
}

TEST(Limits, EveryBucketKeepsItsCapThroughALongPause) {
    // Whatever the pause, a guest has at most a bucket's worth at once.
    for (const std::int64_t pause : {std::int64_t{1000}, std::int64_t{60000}, std::int64_t{3600000}}) {
        SCOPED_TRACE(pause);
        KeyRate keys;
        Bucket messages(kMessagesPerSecond);
        keys.take(0);
        messages.take(0);
        int keysTaken = 0, messagesTaken = 0;
        for (int i = 0; i < 1000; ++i) {
            keysTaken += keys.take(pause) ? 1 : 0;
            messagesTaken += messages.take(pause) ? 1 : 0;
        }
        EXPECT_EQ(keysTaken, kKeysPerSecond);
        EXPECT_EQ(messagesTaken, kMessagesPerSecond);
    }
}

TEST(Limits, OnlyASustainedFloodClosesAGuest) {
    struct Case {
        const char* name;
        int perSecond;           // messages sent, evenly
        std::int64_t forMs;      // for this long, after a burst of `burst` at 0
        int burst;
        std::int64_t floodAtMs;  // when the guest is found flooding; -1 never
    };
    const Case cases[] = {
        {"keys at the key rate, pressed and released", 61, 60000, 0, -1},
        {"a burst, then quiet", 0, 10000, 1000, -1},
        {"a burst, then the key rate", 61, 60000, 500, -1},
        {"just beyond the rate", 130, 30000, 0, 15000},
        {"twelve thousand a second", 12000, 10000, 0, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestLimits limits;
        std::int64_t flood = -1;
        for (int i = 0; i < c.burst && flood < 0; ++i) {
            if (limits.message(0) == GuestLimits::Verdict::flood) flood = 0;
        }
        for (std::int64_t n = 1; c.perSecond > 0 && flood < 0; ++n) {
            const std::int64_t ms = n * 1000 / c.perSecond;
            if (ms > c.forMs) break;
            if (limits.message(ms) == GuestLimits::Verdict::flood) flood = ms;
        }
        if (c.floodAtMs < 0) {
            EXPECT_EQ(flood, -1);
        } else {
            EXPECT_NEAR(static_cast<double>(flood), static_cast<double>(c.floodAtMs), 100.0);
        }
    }
}

TEST(Limits, FiveBadTokensInAMinuteShutAnAddressOutForAMinute) {
    Lockout lockout;
    for (int i = 0; i < 4; ++i) lockout.failed("10.0.0.2", i * 1000);
    EXPECT_FALSE(lockout.lockedOut("10.0.0.2", 5000));
    lockout.failed("10.0.0.9", 5000);  // another address counts apart
    lockout.failed("10.0.0.2", 59000);
    // The fifth failure, 59 seconds after the first, starts the lockout, so the minute runs from
    // 59000 to 119000.
    EXPECT_TRUE(lockout.lockedOut("10.0.0.2", 59000));
    EXPECT_FALSE(lockout.lockedOut("10.0.0.9", 59000));
    EXPECT_TRUE(lockout.lockedOut("10.0.0.2", 118999));
    EXPECT_FALSE(lockout.lockedOut("10.0.0.2", 119000));
    // Failures spread wider than a minute never add up to a lockout.
    for (int i = 0; i < 10; ++i) lockout.failed("10.0.0.3", 200000 + i * 15000);
    // At 15-second steps the fifth failure comes exactly 60000 ms after the first, which no longer
    // counts by then.
    EXPECT_FALSE(lockout.lockedOut("10.0.0.3", 350000));
}

// Seats the computer plays show as the computer's, with its level; a
// guest of the player link takes a free seat first, else the computer's at
// once, and the computer's seat a guest frees goes back to the computer.
TEST(SeatTable, GuestsTakeFreeSeatsFirstThenTheComputersAtOnce) {
    struct Case {
        unsigned computer;  // bit n: seat n
        std::vector<int> seated;  // the seats three guests get, in the order they come
    };
    const std::vector<Case> cases = {
        {0b11000, {2, 3, 4}},
        {0b11100, {2, 3, 4}},
        {0b00100, {3, 4, 2}},
        {0b01100, {4, 2, 3}},
        {0b11110, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.computer);
        SeatTable table;
        table.setComputer(c.computer, 3);
        const Seats before = table.view();
        for (int n = 1; n <= 4; ++n) {
            const SeatInfo& info = before.seats[static_cast<std::size_t>(n - 1)];
            if ((c.computer & (1u << n)) != 0) {
                EXPECT_EQ(info, (SeatInfo{SeatState::computer, "hard"})) << "seat " << n;
            } else {
                EXPECT_EQ(info.state, n == 1 ? SeatState::hostKeyboard : SeatState::free) << "seat " << n;
            }
        }
        for (std::size_t i = 0; i < c.seated.size(); ++i) {
            const JoinResult joined = table.join(i + 1, true, Token{}, "g", 0);
            EXPECT_EQ(joined.role, Role::player);
            EXPECT_EQ(joined.seat, c.seated[i]) << "guest " << i + 1;
        }
        EXPECT_EQ(table.join(9, true, Token{}, "late", 0).reason, WelcomeReason::seatsFull);
        // The host's seat stays the computer's when it plays every seat.
        EXPECT_EQ(table.view().seats[0].state, (c.computer & 2u) != 0 ? SeatState::computer : SeatState::hostKeyboard);
    }
}

TEST(SeatTable, AComputersSeatThatAGuestFreesGoesBackToTheComputer) {
    SeatTable table(kDefaultSpectators, 1000);
    table.setComputer(0b11100, 1);
    EXPECT_EQ(table.join(1, true, Token{}, "ana", 0).seat, 2);
    EXPECT_EQ(table.view().seats[1], (SeatInfo{SeatState::guest, "ana"}));
    EXPECT_EQ(table.view().seats[2], (SeatInfo{SeatState::computer, "easy"}));
    table.left(1, 100);
    EXPECT_EQ(table.view().seats[1].state, SeatState::away);  // kept for ana's token
    table.expire(1099);
    EXPECT_EQ(table.view().seats[1].state, SeatState::away);
    table.expire(1100);
    EXPECT_EQ(table.view().seats[1], (SeatInfo{SeatState::computer, "easy"}));
    // The level the computer plays at is shown as it changes.
    table.setComputer(0b11100, 2);
    EXPECT_EQ(table.view().seats[3], (SeatInfo{SeatState::computer, "normal"}));
    // Fewer computer players: a seat no longer the computer's is free.
    table.setComputer(0b10000, 2);
    EXPECT_EQ(table.view().seats[1].state, SeatState::free);
    EXPECT_EQ(table.view().seats[3].state, SeatState::computer);
}

// A guest that watches because every seat was a guest's gets the
// computer's seat once the computer plays one that no guest holds.
TEST(SeatTable, AWaitingGuestIsSeatedWhereTheComputerPlays) {
    SeatTable table(kDefaultSpectators, 1000);
    for (ConnectionId id = 1; id <= 3; ++id) table.join(id, true, Token{}, "", 0);
    EXPECT_EQ(table.join(4, true, Token{}, "", 0).role, Role::spectator);
    table.left(3, 0);
    table.expire(1000);  // seat 4 freed, but only once the computer's
    table.setComputer(0b10000, 3);
    const std::vector<Promotion> seated = table.promote(1000);
    ASSERT_EQ(seated.size(), 1u);
    EXPECT_EQ(seated[0].id, 4u);
    EXPECT_EQ(seated[0].seat, 4);
}

}  // namespace
}  // namespace rd::net
