// SPDX-License-Identifier: GPL-2.0-or-later
// The guests' server on the loopback, fed as the game feeds it: who gets
// which seat, what each guest is sent, what reaches the game, and how it
// ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "net/guest_core.h"
#include "net_live/live_server.h"

namespace rd::net::live {
namespace {

// The cast wraps the characters past 255: with seed 1, cell 0 holds 1, cell 254 holds 255 and cell
// 255 holds 0. Neighbouring cells differ, so a screen shifted by one cell does not compare equal.
ScreenImage sampleScreen(std::uint8_t seed) {
    ScreenImage s;
    s.width = 40;
    for (std::size_t i = 0; i < s.cells.size(); ++i) s.cells[i] = {static_cast<std::uint8_t>(seed + i), 7};
    return s;
}

// Compares what a screen of this width shows: cells past the last column are left out, though
// sampleScreen fills them too. Widths are compared first, so a.width bounds the loop for both
// screens.
bool sameShown(const ScreenImage& a, const ScreenImage& b) {
    if (a.width != b.width || a.palette != b.palette || a.border != b.border) return false;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= a.width; ++c) {
            if (!(a.at(r, c) == b.at(r, c))) return false;
        }
    }
    return true;
}

// Asks from version 0 on each call, so a retry inside waitFor is not turned down because an
// earlier call already took the same screen. False as long as the client has no screen to give.
bool showsScreen(const Client& client, const ScreenImage& expected) {
    std::uint64_t version = 0;
    ScreenImage got;
    return client.screenIfNewer(version, got) && sameShown(got, expected);
}

TEST(Server, GuestsTakeSeatsInOrderSeeTheScreenAndTheirControlsReachTheGame) {
    LiveServer live;
    const ScreenImage first = sampleScreen(1);
    live.feed.publishScreen(first, 10);
    Client two(live.player("two"));
    // Each welcome is awaited before the next client connects: seats go by arrival, and two
    // clients joining at once could swap seats 2 and 3.
    ASSERT_TRUE(waitFor([&] { return two.welcome().has_value(); }));
    Client three(live.player("three"));
    ASSERT_TRUE(waitFor([&] { return three.welcome().has_value(); }));
    Client watcher(live.spectator());
    ASSERT_TRUE(waitFor([&] { return watcher.welcome().has_value(); }));
    EXPECT_EQ(two.welcome()->seat, 2);
    EXPECT_EQ(three.welcome()->seat, 3);
    EXPECT_EQ(watcher.welcome()->role, Role::spectator);
    for (const Client* c : {&two, &three, &watcher}) EXPECT_TRUE(waitFor([&] { return showsScreen(*c, first); }));

    // A later screen reaches everyone as a difference.
    ScreenImage second = first;
    // One cell and one palette entry change, so the update has to carry both kinds of change and
    // leave the rest of the guests' screens as it was.
    second.cells[5].ch = 'X';
    second.palette[3] = 13;
    live.feed.publishScreen(second, 40);
    for (const Client* c : {&two, &three, &watcher}) EXPECT_TRUE(waitFor([&] { return showsScreen(*c, second); }));

    // The seats as everyone sees them.
    ASSERT_TRUE(waitFor([&] { return watcher.seats().spectators == 1 && watcher.seats().seats[2].state == SeatState::guest; }));
    // The array counts from 0 and seats from 1, so seat 2 is seats[1].
    EXPECT_EQ(watcher.seats().seats[1].name, "two");
    EXPECT_EQ(live.feed.seats().seats[2].name, "three");

    two.control(Control::left, true);
    two.control(Control::left, false);
    three.control(Control::action, true);
    watcher.control(Control::action, true);  // a spectator's keys go nowhere
    ASSERT_TRUE(waitFor([&] { return live.controls().size() >= 3; }));
    const std::vector<ControlEvent> expected = {{2, Control::left, true, false}, {2, Control::left, false, false},
                                                {3, Control::action, true, false}};
    // Arrival order between two guests is the network's; each guest's own order holds.
    std::vector<ControlEvent> fromTwo, fromThree;
    // Whatever is not from seat 2 lands in fromThree, so a spectator's control among these events
    // would make that list too long and fail the comparison.
    for (const ControlEvent& e : live.controls()) (e.seat == 2 ? fromTwo : fromThree).push_back(e);
    EXPECT_EQ(fromTwo, (std::vector<ControlEvent>{expected[0], expected[1]}));
    EXPECT_EQ(fromThree, (std::vector<ControlEvent>{expected[2]}));
}

// A fourth player link watches, told why, and sits down in the first seat
// that frees once the host has held it for its guest (here 1 s, not 60).
TEST(Server, AFourthGuestWatchesAndIsToldWhyThenPlaysTheFirstSeatToFree) {
    LiveServer live(1, nullptr, nullptr, 1000);
    std::vector<std::unique_ptr<Client>> guests;
    for (int i = 0; i < 3; ++i) {
        guests.push_back(std::make_unique<Client>(live.player()));
        ASSERT_TRUE(waitFor([&] { return guests.back()->welcome().has_value(); }));
    }
    Client fourth(live.player());
    ASSERT_TRUE(waitFor([&] { return fourth.welcome().has_value(); }));
    EXPECT_EQ(fourth.welcome()->role, Role::spectator);
    EXPECT_EQ(fourth.welcome()->reason, WelcomeReason::seatsFull);
    Client noRoom(live.spectator());
    ASSERT_TRUE(waitFor([&] { return noRoom.state() == Client::State::ended; }));
    EXPECT_EQ(noRoom.ended()->reason, EndReason::full);
    EXPECT_EQ(noRoom.ended()->text, "the game is full");

    const int freed = guests[1]->seat();
    guests[1].reset();
    ASSERT_TRUE(waitFor([&] { return live.feed.seats().seats[static_cast<std::size_t>(freed - 1)].state == SeatState::away; }));
    EXPECT_EQ(fourth.seat(), 0) << "the seat is held for its guest first";
    ASSERT_TRUE(waitFor([&] { return fourth.seat() == freed; }, 4000ms));
    fourth.control(Control::left, true);
    ASSERT_TRUE(waitFor([&] {
        const std::vector<ControlEvent> taken = live.controls();
        return std::find_if(taken.begin(), taken.end(), [&](const ControlEvent& e) {
                   return e.seat == freed && e.control == Control::left && e.pressed;
               }) != taken.end();
    })) << "its keys are its new seat's";
}

// A seat gets every screen as it comes; a spectator gets the screens since
// its last look in one bundle, each as the difference from the one before
// with its own time, and ends on the same screen as the seat.
TEST(Server, SpectatorsGetTheirScreensInBundlesAndSeatsEachAtOnce) {
    LiveServer live;
    Client seat(live.player());
    RawSocket watcher(live.server->port());
    ASSERT_TRUE(watcher.sendBinary(helloBytes(linkToken(live.server->spectatorLink()))));
    ASSERT_TRUE(waitFor([&] { return seat.welcome().has_value() && watcher.read(50ms) && watcher.welcomeSeen; }));
    // Eight screens at the game's pace, a tick apart on the steady clock.
    ScreenImage screen;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_until(start + i * std::chrono::microseconds(30897));
        screen.cells[static_cast<std::size_t>(i)].ch = static_cast<std::uint8_t>('A' + i);
        live.feed.publishScreen(screen, 100.0 + 30.897 * i);
    }
    std::size_t bundledScreens = 0, bundles = 0, loneScreens = 0;
    GuestCore core(GuestConfig{linkToken(live.server->spectatorLink()), false, "", {}}, 0);
    core.connecting(0);
    core.opened(0);
    std::vector<Bytes> replies;
    core.received(encode(HostMessage{*watcher.welcomeSeen}), 0, replies);
    ASSERT_TRUE(waitFor([&] {
        while (const std::optional<Bytes> m = watcher.read(20ms)) {
            if (m->at(0) == static_cast<std::uint8_t>(MessageType::screen)) ++loneScreens;
            if (m->at(0) != static_cast<std::uint8_t>(MessageType::bundle)) continue;
            const auto bundle = std::get<Bundle>(*decodeHostMessage(*m));
            ++bundles;
            for (const Bytes& inner : bundle.messages) bundledScreens += inner.at(0) == static_cast<std::uint8_t>(MessageType::screen);
            core.received(*m, 1e9, replies);  // all due by then
        }
        return core.screen(2e9).cells[7].ch == 'H';
    }, 3000ms));
    EXPECT_EQ(loneScreens, 0u) << "a spectator's screens come bundled";
    EXPECT_LT(bundles, bundledScreens) << "several screens to a bundle";
    EXPECT_EQ(core.malformed(), 0u);
    std::uint64_t version = 0;
    ScreenImage seen;
    EXPECT_TRUE(waitFor([&] { return seat.screenIfNewer(version, seen) && seen.cells[7].ch == 'H'; }));
    EXPECT_GE(seat.screensApplied(), 8u) << "the seat got every screen";
}

// A guest whose link stalls (here: it stops reading, with a small receive
// buffer) leaves the host a write the kernel takes only in part. What it
// gets once it reads again is whole messages in order, each screen a
// difference from the one before it, ending on the newest; the pong to the
// ping it sent meanwhile comes among them, not inside one of them.
TEST(Server, AGuestThatStopsReadingGetsWholeMessagesInOrderOnceItReadsAgain) {
    LiveServer live;
    RawSocket guest(live.server->port(), "", nullptr, 4096);
    ASSERT_TRUE(guest.sendBinary(helloBytes(linkToken(live.server->playerLink()))));
    ASSERT_TRUE(waitFor([&] { return guest.read(50ms) && guest.welcomeSeen; }));
    // Screens of noise code to some 2 kB each: hundreds of them are far more
    // than the two kernels' buffers hold for a guest that does not read.
    std::uint32_t noise = 2027;
    ScreenImage screen;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1500; ++i) {
        for (Cell& cell : screen.cells) {
            noise = noise * 1664525u + 1013904223u;
            cell = {static_cast<std::uint8_t>(noise >> 24), static_cast<std::uint8_t>((noise >> 16) & 0x7F)};
        }
        live.feed.publishScreen(screen, 10.0 + i);
        std::this_thread::sleep_until(start + i * 500us);
        if (i == 750) {
            ASSERT_TRUE(guest.ping());
        }
    }
    screen.cells[0] = {'E', 7};  // the newest differs from every other in its first cell
    live.feed.publishScreen(screen, 400.0);

    ScreenImage held;
    ScreenHeader header;
    bool haveScreen = false;
    std::size_t screens = 0;
    std::uint32_t lastSequence = 0;
    ASSERT_TRUE(waitFor([&] {
        while (const std::optional<Bytes> m = guest.read(20ms)) {
            const std::optional<HostMessage> message = decodeHostMessage(*m);
            EXPECT_TRUE(message) << "message " << screens << " is not one of the host's";
            if (!message || !std::holds_alternative<ScreenBytes>(*message)) continue;
            EXPECT_TRUE(applyScreen(*m, held, haveScreen, header)) << "screen " << screens << " does not apply";
            EXPECT_TRUE(screens == 0 || header.sequence > lastSequence) << "screens in order";
            lastSequence = header.sequence;
            haveScreen = true;
            ++screens;
        }
        return haveScreen && sameShown(held, screen);
    }, 10000ms)) << screens << " screens read, the last not the newest";
    EXPECT_EQ(guest.pongs, 1);
    EXPECT_GT(screens, 1u);
}

TEST(Server, TonesArriveInOrderWithTheHostsTimes) {
    LiveServer live;
    Client guest(live.player());
    ASSERT_TRUE(waitFor([&] { return guest.welcome().has_value(); }));
    std::vector<Tone> sent;
    for (int i = 0; i < 1500; ++i) {
        sent.push_back({i * 10.0, i * 10.0 + 8, 440.0f + static_cast<float>(i)});
        live.feed.publishTone(sent.back());
    }
    // The server may send a first part while the tones are still being
    // published: the wait is for the newest tone, not for a count.
    std::vector<Tone> got;
    ASSERT_TRUE(waitFor([&] {
        guest.takeTones(got);
        return !got.empty() && got.back() == sent.back();
    }));
    // A guest that fell more than 256 behind loses only the oldest: it has
    // at least the newest 256, in order.
    ASSERT_GE(got.size(), 256u);
    EXPECT_TRUE(std::equal(sent.end() - 256, sent.end(), got.end() - 256));
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1].startMs, got[i].startMs);
}

TEST(Server, TheHostsEndEndsEveryGuestWithItsStatus) {
    LiveServer live;
    Client guest(live.player());
    Client watcher(live.spectator());
    ASSERT_TRUE(waitFor([&] { return guest.welcome() && watcher.welcome(); }));
    // Both clients are welcomed by now, so the end goes to guests that have joined and not to
    // connections still saying hello.
    live.server->stop(3);
    for (const Client* c : {&guest, &watcher}) {
        ASSERT_TRUE(waitFor([&] { return c->state() == Client::State::ended; }));
        EXPECT_EQ(c->ended()->text, "the host ended the game");
        EXPECT_EQ(c->ended()->status, 3);
    }
}

TEST(Server, AGuestGoneKeepsItsSeatAwayAndGetsItBackWithItsToken) {
    LiveServer live;
    // Held by pointer so that the test can close the connection halfway through. The raw socket
    // also shows the resume token in the welcome, which is copied out before the reset.
    auto first = std::make_unique<RawSocket>(live.server->port());
    ASSERT_TRUE(first->sendBinary(helloBytes(linkToken(live.server->playerLink()))));
    ASSERT_TRUE(waitFor([&] { return first->read(100ms) && first->welcomeSeen; }));
    const Token resume = first->welcomeSeen->resume;
    EXPECT_EQ(first->welcomeSeen->seat, 2);
    // A key left down gives the server something to let go. Waiting for it to arrive also means
    // controls() is not empty when back() is called on it below.
    ASSERT_TRUE(first->sendBinary(encode(ClientMessage{ControlChange{Control::up, true}})));
    ASSERT_TRUE(waitFor([&] { return !live.controls().empty(); }));
    first.reset();  // the connection drops, as when the guest's program is killed

    ASSERT_TRUE(waitFor([&] { return live.feed.seats().seats[1].state == SeatState::away; }));
    ASSERT_TRUE(waitFor([&] { return live.controls().back().releaseAll; }));  // its held up is let go
    EXPECT_EQ(live.controls().back().seat, 2);

    Client other(live.player());
    ASSERT_TRUE(waitFor([&] { return other.welcome().has_value(); }));
    EXPECT_EQ(other.welcome()->seat, 3);  // seat 2 is kept

    RawSocket back(live.server->port());
    // The hello carries the link's token as before and the resume token besides; without the
    // second, this would be a newcomer like the guest now in seat 3.
    ASSERT_TRUE(back.sendBinary(helloBytes(linkToken(live.server->playerLink()), resume)));
    ASSERT_TRUE(waitFor([&] { return back.read(100ms) && back.welcomeSeen; }));
    EXPECT_EQ(back.welcomeSeen->seat, 2);
    EXPECT_EQ(back.welcomeSeen->reason, WelcomeReason::resumed);
    ASSERT_TRUE(waitFor([&] { return live.feed.seats().seats[1].state == SeatState::guest; }));
}

// A guest that answers nothing for 3 s shows away and is let go: its link
// is down, and it comes back with its token once the link heals.
TEST(Server, ASilentGuestShowsAwayAfterThreeSecondsAndIsLetGo) {
    LiveServer live;
    RawSocket quiet(live.server->port());
    ASSERT_TRUE(quiet.sendBinary(helloBytes(linkToken(live.server->playerLink()))));
    ASSERT_TRUE(waitFor([&] { return quiet.read(100ms) && quiet.welcomeSeen; }));
    const auto joined = std::chrono::steady_clock::now();
    // It reads the pings but never answers them.
    ASSERT_TRUE(waitFor([&] { return live.feed.seats().seats[1].state == SeatState::away; }, 6000ms));
    EXPECT_GE(std::chrono::steady_clock::now() - joined, 2900ms);
    EXPECT_TRUE(quiet.closedWithin(2000ms));
    RawSocket back(live.server->port());
    ASSERT_TRUE(back.sendBinary(helloBytes(linkToken(live.server->playerLink()), quiet.welcomeSeen->resume)));
    ASSERT_TRUE(waitFor([&] { return back.read(100ms) && back.welcomeSeen; }));
    EXPECT_EQ(back.welcomeSeen->reason, WelcomeReason::resumed);
    EXPECT_EQ(live.feed.seats().seats[1].state, SeatState::guest);
}

}  // namespace
}  // namespace rd::net::live
