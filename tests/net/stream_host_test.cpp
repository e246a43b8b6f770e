// SPDX-License-Identifier: GPL-2.0-or-later
// The streaming host: a guest's keys wait in the game's 15-key buffer at
// most four at a time, however the streaming host is wrapped (under the
// recording host too, --host --record, which lets the real host fill the
// game's own keyboard); and, on a paced host with a fake clock, what the
// guests are given of what the player sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "computer/computer_host.h"
#include "net/seat_table.h"
#include "net/stream_host.h"
#include "platform/frame_pacer.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/text_console.h"
#include "platform/virtual_host.h"
#include "replay/recording_host.h"
#include "round/round_state.h"
#include "round/scripted_setup.h"
#include "round/tick_loop.h"
#include "vga/vga_image.h"

namespace rd::net {
namespace {

TEST(StreamHost, AGuestHasAtMostFourKeysWaitingAlsoWhenRecorded) {
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded" : "not recorded");
        VirtualHost real;
        GameFeed feed;
        StreamHost stream(real, feed);
        replay::MemoryOutput output;
        std::unique_ptr<replay::RecordingHost> recorder;
        if (recorded) recorder = std::make_unique<replay::RecordingHost>(stream, output, "virtual");
        Host& host = recorder ? static_cast<Host&>(*recorder) : stream;
        Machine machine(host);
        const Settings settings = defaultSettings(Language::english);
        host.roundControls(&settings.keyMap, 2);
        // A key of the host's own, then two bursts of four presses, each
        // taken in as the game waits, while the game takes none of them.
        real.type("w");
        for (int burst = 0; burst < 2; ++burst) {
            for (const Control control : {Control::up, Control::right, Control::down, Control::left}) {
                feed.pushControl({2, control, true});
                feed.pushControl({2, control, false});
            }
            host.waitUntil(host.now());
        }
        EXPECT_EQ(machine.keyboard.waitingFrom(2), kMaxKeysWaitingPerGuest);
        EXPECT_EQ(machine.keyboard.waitingFrom(kOwnSeat), 1u);
        EXPECT_EQ(stream.guestKeysDropped(), 4u);
        // The game takes the host's key and one of the guest's: one more may come.
        machine.keyboard.take();
        machine.keyboard.take();
        feed.pushControl({2, Control::action, true});
        feed.pushControl({2, Control::action, false});
        feed.pushControl({2, Control::up, true});
        feed.pushControl({2, Control::up, false});
        feed.pushControl({2, Control::down, true});
        host.waitUntil(host.now());
        EXPECT_EQ(machine.keyboard.waitingFrom(2), kMaxKeysWaitingPerGuest);
        EXPECT_EQ(machine.keyboard.waiting(), kMaxKeysWaitingPerGuest);
        EXPECT_EQ(stream.guestKeysDropped(), 6u);
        host.roundControls(nullptr, 0);
    }
}

TEST(GameFeed, EachSeatHasRoomOfItsOwnAndItsReleasesAlwaysFit) {
    GameFeed feed;
    // Seat 2 holds all five controls, then floods presses while the game
    // takes nothing: its own room fills, and only its own.
    for (int c = 1; c <= 5; ++c) EXPECT_TRUE(feed.pushControl({2, static_cast<Control>(c), true}));
    int taken = 5;
    for (int i = 0; i < 1000; ++i) taken += feed.pushControl({2, Control::up, true}) ? 1 : 0;
    EXPECT_EQ(taken, static_cast<int>(kMaxPressesWaitingPerSeat));
    for (int c = 1; c <= 5; ++c) EXPECT_TRUE(feed.pushControl({2, static_cast<Control>(c), false})) << "release " << c;
    EXPECT_TRUE(feed.pushControl({2, Control::up, false, true}));  // the seat went away
    for (const int seat : {3, 4}) {
        EXPECT_TRUE(feed.pushControl({seat, Control::left, true}));
        EXPECT_TRUE(feed.pushControl({seat, Control::left, false}));
    }
    EXPECT_FALSE(feed.pushControl({1, Control::left, true}));  // no guest's seat
    std::vector<ControlEvent> events;
    feed.takeControls(events);
    ASSERT_EQ(events.size(), kMaxPressesWaitingPerSeat + 5 + 1 + 4);
    EXPECT_EQ(events[kMaxPressesWaitingPerSeat + 6], (ControlEvent{3, Control::left, true, false}));
    // Taken: the room is there again.
    EXPECT_TRUE(feed.pushControl({2, Control::up, true}));
}

constexpr Pit kTick = unitsToPit(18);  // one "p64"

// A host that shows through a pacer whose clock moves only when it rests.
class PacedHost : public Host, PacerTarget {
  public:
    PacedHost() : pacer_(*this, PacerSettings{}) {}
    void attach(TextConsole& console, Keyboard& keyboard) override { pacer_.attach(&console, &keyboard); }
    Pit now() override { return pacer_.now(); }
    Pit midnightOffset() const override { return 0; }
    void idle() override { pacer_.idle(); }
    FramePacer* pacer() override { return &pacer_; }
    // Its display: the rasteriser of the window and the page.
    void setPlayerColours(PlayerColours choice) override { raster.setPlayerColours(choice); }
    PlayerColours playerColours() override { return raster.playerColours(); }
    std::vector<char> shown;  // what the host showed at row 1, column 1
    VgaRasteriser raster;

  protected:
    void waitStep(Pit t) override { pacer_.waitUntil(t); }

  private:
    Pit clockNow() override { return clock_; }
    bool present(const ScreenImage& image) override {
        shown.push_back(static_cast<char>(image.at(1, 1).ch));
        raster.update(image);
        return true;
    }
    void takeInput() override {}
    void rest(Pit wake) override { clock_ = std::max(clock_, wake); }
    Pit clock_ = 0;
    FramePacer pacer_;
};

struct StreamRig {
    StreamRig() {
        console.setWidth(40);
        stream.attach(console, keyboard);
        feed.onPublish([this] {
            std::uint64_t version = seen;
            ScreenImage screen;
            double ms = 0;
            if (feed.screenIfNewer(version, screen, ms)) published.push_back(static_cast<char>(screen.at(1, 1).ch));
            seen = version;
        });
    }
    void draw(char ch) {
        console.locate(1, 1);
        console.print(std::string(1, ch));
    }
    PacedHost paced;
    GameFeed feed;
    StreamHost stream{paced, feed};
    TextConsole console;
    Keyboard keyboard;
    std::uint64_t seen = 0;
    std::vector<char> published;  // what the guests were given, in order
};

// A tick in which a capture's tune waits before the marker is drawn again
// over the mouse: the player's display shows the mouse for a moment; the
// guests get only the tick drawn whole. Out of the round they get what
// the display shows.
TEST(StreamHost, InARoundGuestsGetWholeTicksOnly) {
    StreamRig rig;
    const PlayerControls controls;
    rig.stream.roundControls(&controls, 4);
    Pit deadline = 0;
    for (int tick = 0; tick < 5; ++tick) {
        rig.draw('M');
        deadline += kTick / 2;
        rig.stream.waitUntil(deadline);  // the capture's tune
        rig.draw('\x02');
        rig.stream.tickDrawn();
        deadline += kTick;
        rig.stream.waitUntil(deadline);  // the tick's pause
    }
    EXPECT_NE(std::count(rig.paced.shown.begin(), rig.paced.shown.end(), 'M'), 0);
    EXPECT_EQ(std::count(rig.published.begin(), rig.published.end(), 'M'), 0);
    EXPECT_GE(std::count(rig.published.begin(), rig.published.end(), '\x02'), 1);

    // The quit question waits in a poll loop: shown as it is.
    rig.draw('Q');
    rig.stream.idle();
    EXPECT_EQ(rig.published.back(), 'Q');

    rig.stream.roundControls(nullptr, 0);
    rig.draw('M');
    rig.stream.waitUntil(deadline + kTick);
    EXPECT_EQ(rig.published.back(), 'M');
}

// The host's display shows the players in the distinct colours, chosen
// through the streaming host as Options chooses it; the guests get the
// game's screen as it is, and see it in the game's colours unless they
// choose otherwise.
TEST(StreamHost, TheHostsPlayerColoursStayOnTheHostsDisplay) {
    StreamRig rig;
    setRoundPalette(rig.console);
    rig.console.setColor(2, 0);
    rig.console.locate(8, 8);
    rig.console.print("\xB2");  // player 2's base
    rig.stream.setPlayerColours(PlayerColours::distinct);
    rig.stream.waitUntil(kTick);
    // Whether the base's cell (18 x 16 pixels at 40 columns) shows the colour.
    const auto baseShows = [](const VgaRasteriser& r, int colour) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 18; ++x) {
                if (r.pixels()[(7 * 16 + y) * kVgaWidth + 7 * 18 + x] == vgaRgb(colour)) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(baseShows(rig.paced.raster, 22) && !baseShows(rig.paced.raster, 48)) << "the host's base: lime";
    ScreenImage sent;
    std::uint64_t version = 0;
    double ms = 0;
    ASSERT_TRUE(rig.feed.screenIfNewer(version, sent, ms));
    EXPECT_EQ(sent.at(8, 8).ch, 178);
    EXPECT_EQ(sent.palette[2], 48);
    VgaRasteriser guest;
    guest.update(sent);
    EXPECT_TRUE(baseShows(guest, 48) && !baseShows(guest, 22)) << "a guest's base: olive";
}

// Over a host that shows nothing, so has no pacer to go by, the guests get
// a round's picture once its tick is drawn whole, never the half-drawn one
// of a capture's tune; also under the recording host, which passes the
// game's word on (--host --record on such a host).
TEST(StreamHost, WithoutAPacerGuestsGetEachTickDrawnWholeAlsoWhenRecorded) {
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded" : "not recorded");
        VirtualHost real;
        GameFeed feed;
        StreamHost stream(real, feed);
        replay::MemoryOutput output;
        std::unique_ptr<replay::RecordingHost> recorder;
        if (recorded) recorder = std::make_unique<replay::RecordingHost>(stream, output, "virtual");
        Host& host = recorder ? static_cast<Host&>(*recorder) : stream;
        Machine machine(host);
        std::uint64_t seen = 0;
        std::vector<char> published;
        feed.onPublish([&] {
            ScreenImage screen;
            double ms = 0;
            if (feed.screenIfNewer(seen, screen, ms)) published.push_back(static_cast<char>(screen.at(1, 1).ch));
        });
        const auto draw = [&machine](char ch) {
            machine.console.locate(1, 1);
            machine.console.print(std::string(1, ch));
        };
        const PlayerControls controls;
        host.roundControls(&controls, 2);
        Pit deadline = 0;
        for (int tick = 0; tick < 3; ++tick) {
            draw('M');
            deadline += kTick / 2;
            host.waitUntil(deadline);  // the capture's tune
            draw('\x02');
            host.tickDrawn();
            deadline += kTick;
            host.waitUntil(deadline);  // the tick's pause
        }
        EXPECT_EQ(std::count(published.begin(), published.end(), 'M'), 0);
        EXPECT_EQ(std::count(published.begin(), published.end(), '\x02'), 3);
        host.roundControls(nullptr, 0);
    }
}

// A hosted round with three computer seats: the lobby's table shows them
// as the computer's, a guest who comes finds no free seat and takes seat
// 2 from the computer at once, playing its smiley where it stands; once
// the guest's seat is freed, the computer plays it again. The network's
// side is the seat table, fed as the guests' server feeds it.
TEST(HostedComputerSeats, AGuestTakesOverAComputerSeatAndTheComputerTakesItBack) {
    VirtualHost real;
    real.deadline = std::numeric_limits<Pit>::max();
    computer::ComputerHost computers(real, 11);
    GameFeed feed;
    StreamHost stream(computers, feed);
    Machine machine(stream);
    machine.rng.seed(4321);
    Settings settings = defaultSettings(Language::english);
    settings.computerPlayers = 3;
    settings.computerLevel = 3;
    std::map<int, int> computerKeys;
    computers.onComputerKey = [&](int seat, int, Pit) { ++computerKeys[seat]; };

    SeatTable table(kDefaultSpectators, 2000);
    std::int64_t ms = 0;
    const auto network = [&] {
        const GameFeed::ComputerSeats seats = feed.computerSeats();
        table.setComputer(seats.seats, seats.level);
        table.expire(ms);
        table.promote(ms);
        feed.setSeats(table.view());
    };
    stream.computerSeats(ComputerSeats{3, 3});
    network();
    for (int seat = 2; seat <= 4; ++seat) {
        EXPECT_EQ(feed.seats().seats[static_cast<std::size_t>(seat - 1)], (SeatInfo{SeatState::computer, "hard"}));
    }

    RoundState round;
    setupRoundByKeys(real, machine, round, settings, 4, 300, 1);
    stream.computerSeats(ComputerSeats{3, 3});
    stream.roundControls(&settings.keyMap, 4);
    const auto play = [&](int ticks) {
        for (int tick = 0; tick < ticks; ++tick) {
            ASSERT_EQ(playTick(machine, round, settings), TickResult::running);
            ms += 31;
        }
    };
    play(200);
    EXPECT_GT(computerKeys[2], 5) << computerKeys[3] << " " << computerKeys[4] << " waiting " << machine.keyboard.waiting();

    // A guest of the player link: no seat is free, so the computer's first.
    const JoinResult joined = table.join(1, true, Token{}, "ana", ms);
    ASSERT_EQ(joined.seat, 2);
    EXPECT_EQ(joined.role, Role::player);
    network();
    EXPECT_EQ(feed.seats().seats[1], (SeatInfo{SeatState::guest, "ana"}));
    EXPECT_EQ(feed.seats().seats[2].state, SeatState::computer);
    play(2);  // the game's polls hear of the seats
    computerKeys.clear();
    // The guest's action lays (or turns) player 2's arrow where its smiley stands.
    const Player at = round.players[2];
    feed.pushControl(ControlEvent{2, Control::action, true});
    feed.pushControl(ControlEvent{2, Control::action, false});
    play(200);
    EXPECT_EQ(computerKeys[2], 0);
    EXPECT_GT(computerKeys[3], 5);
    EXPECT_EQ(round.arrows[2].row, at.row);
    EXPECT_EQ(round.arrows[2].col, at.col);
    EXPECT_EQ(round.players[2].row, at.row);
    EXPECT_EQ(round.players[2].col, at.col);

    // The guest goes; its seat is kept a while, then freed: the computer's again.
    table.left(1, ms);
    network();
    EXPECT_EQ(feed.seats().seats[1].state, SeatState::away);
    play(30);
    EXPECT_EQ(computerKeys[2], 0);
    ms += 2000;
    network();
    EXPECT_EQ(feed.seats().seats[1], (SeatInfo{SeatState::computer, "hard"}));
    play(200);
    EXPECT_GT(computerKeys[2], 5);
    stream.roundControls(nullptr, 0);
}

}  // namespace
}  // namespace rd::net
