// SPDX-License-Identifier: GPL-2.0-or-later
// Floods from one guest on the loopback: the flood costs only the flooder
// (its own messages, then its connection), and the other guests' keys reach
// the game as soon as ever, while the game takes them once a tick.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/limits.h"
#include "net_live/live_server.h"

namespace rd::net::live {
namespace {

Bytes control(Control c, bool pressed) { return encode(ClientMessage{ControlChange{c, pressed}}); }

// The game's pace: it takes the guests' keys once a tick ("p64"), and a
// tick in which mice reach bases plays their tunes first: here four ticks.
constexpr auto kTakeEvery = 4 * std::chrono::microseconds(30895);

TEST(Flood, AGuestSendingTwelveThousandMessagesASecondDelaysNoOtherGuestsKeysAndIsClosed) {
    LiveServer live;
    RawSocket flooder(live.server->port());
    ASSERT_TRUE(flooder.sendBinary(helloBytes(linkToken(live.server->playerLink()))));
    ASSERT_TRUE(waitFor([&] { return flooder.read(100ms) && flooder.welcomeSeen; }));
    ASSERT_EQ(flooder.welcomeSeen->seat, 2);
    Client tapper(live.player("taps"));
    ASSERT_TRUE(waitFor([&] { return tapper.welcome().has_value(); }));
    ASSERT_EQ(tapper.welcome()->seat, 3);

    // Releases, with a press among every dozen, twelve a millisecond on
    // the steady clock, until the server closes the connection.
    std::atomic<bool> stop{false};
    std::atomic<bool> closed{false};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            for (int i = 0; i < 12; ++i) {
                if (!flooder.sendBinary(control(Control::action, i == 0))) {
                    closed = true;
                    return;
                }
            }
            sent += 12;
            next += 1ms;
            std::this_thread::sleep_until(next);
        }
    });
    struct Stop {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Stop() {
            stop = true;
            thread.join();
        }
    } joinFlood{stop, flood};
    ASSERT_TRUE(waitFor([&] { return sent > 1200; }));  // a tenth of a second of it

    // Six taps, each halfway between two of the game's looks for keys,
    // when a flood that shared their room would have filled it.
    using Clock = std::chrono::steady_clock;
    constexpr int kTaps = 6;
    std::vector<Clock::time_point> tapped, pressArrived, releaseArrived;
    auto nextTake = Clock::now() + kTakeEvery;
    std::vector<ControlEvent> events;
    const auto deadline = Clock::now() + 2500ms;
    while (static_cast<int>(releaseArrived.size()) < kTaps && Clock::now() < deadline) {
        std::this_thread::sleep_until(nextTake - kTakeEvery / 2);
        if (static_cast<int>(tapped.size()) < kTaps) {
            tapped.push_back(Clock::now());
            tapper.control(Control::left, true);
            tapper.control(Control::left, false);
        }
        std::this_thread::sleep_until(nextTake);
        nextTake += kTakeEvery;
        events.clear();
        live.feed.takeControls(events);
        for (const ControlEvent& e : events) {
            if (e.seat != 3) continue;
            EXPECT_EQ(e.control, Control::left);
            (e.pressed ? pressArrived : releaseArrived).push_back(Clock::now());
        }
    }
    ASSERT_EQ(pressArrived.size(), static_cast<std::size_t>(kTaps)) << "taps lost in another guest's flood";
    ASSERT_EQ(releaseArrived.size(), static_cast<std::size_t>(kTaps));
    for (int i = 0; i < kTaps; ++i) {
        // The game's wait to take it, and the loopback: far below what a
        // flood that held it up would cost.
        EXPECT_LT(pressArrived[static_cast<std::size_t>(i)] - tapped[static_cast<std::size_t>(i)], 500ms) << "tap " << i;
    }
    EXPECT_FALSE(closed) << "closed before the three seconds of a sustained flood";

    // Three seconds over its rate, the flooder is closed, and only it.
    EXPECT_TRUE(waitFor([&] { return closed.load(); }, 6000ms));
    stop = true;
    EXPECT_TRUE(flooder.closedWithin(1000ms));
    EXPECT_EQ(flooder.closeCode, 1008);
    EXPECT_TRUE(waitFor([&] { return live.feed.seats().seats[1].state == SeatState::away; }));
    EXPECT_EQ(live.feed.seats().seats[2].state, SeatState::guest);
    EXPECT_TRUE(stillPlays(live, tapper, 0, 'F'));
}

// What a flood is cut to: at most thirty presses a second reach the game,
// and the release after them is the guest's own, within a second (not the
// server letting go of everything once the guest has been silent for three).
TEST(Flood, AKeyFloodIsCutToThirtyKeysASecondAndItsReleaseStillComes) {
    LiveServer live;
    RawSocket guest(live.server->port());
    ASSERT_TRUE(guest.sendBinary(helloBytes(linkToken(live.server->playerLink()))));
    ASSERT_TRUE(waitFor([&] { return guest.read(100ms) && guest.welcomeSeen; }));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(guest.sendBinary(control(Control::action, true)));
    ASSERT_TRUE(guest.sendBinary(control(Control::action, false)));
    std::vector<ControlEvent> events;
    ASSERT_TRUE(waitFor([&] {
        live.feed.takeControls(events);
        return !events.empty() && !events.back().pressed;
    }, 1000ms)) << "the release never came";
    EXPECT_FALSE(events.back().releaseAll) << "the release came only as the seat went away";
    EXPECT_EQ(events.back().seat, 2);
    // The bucket refills while the server reads, which may go on after the
    // last send: the whole span until the release is heard bounds it.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int presses = 0;
    for (const ControlEvent& e : events) presses += e.pressed ? 1 : 0;
    EXPECT_GE(presses, kKeysPerSecond);
    EXPECT_LE(presses, kKeysPerSecond + static_cast<int>(kKeysPerSecond * seconds) + 1);
}

}  // namespace
}  // namespace rd::net::live
