// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The host is what makes the imaginary PC real: it owns the one time source,
// shows the screen and delivers the keys. The terminal host (terminal/) does
// it for a person; the virtual host (platform/virtual_host.h) does it for
// tests, where time only moves when the game waits.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/pit_time.h"
#include "platform/player_colours.h"

namespace rd {

class FramePacer;
class TextConsole;

// The keys the players steer with while a round runs: player 1..4, control
// 1 up, 2 right, 3 down, 4 left, 5 action (index 0 unused, as the game
// counts them). Upper-cased, as the round compares them.
using PlayerControls = std::array<std::array<KeyString, 6>, 5>;

// Thrown by a host out of whatever wait the game is in when something
// outside the game ends it early: the window's close button (signal 0), or
// the signal that ends the program (SIGINT for Ctrl+C in the window).
struct HostEnded {
    int signal = 0;
};

// Thrown by a host when what it shows the game on has gone away (the
// window's X server ended): the run ends with `reason` in one line on
// standard error and status 1.
struct HostLost {
    std::string reason;
};

// The seats a round's computer players take: the last `count` of the
// round's players, at `level` (1 easy, 2 normal, 3 hard).
struct ComputerSeats {
    int count = 0;
    int level = 2;
    friend bool operator==(const ComputerSeats&, const ComputerSeats&) = default;
};

// A question the game waits on, for hosts whose players may have no
// keyboard (game controllers, a touch screen): they can offer the answers.
// language: "1" or "2"; yesNo: "Y" (or "S") or "N"; anyKey: whatever key
// comes is taken as it is (a key being bound in Options); options: the
// Options screen, whose keys beside the arrows, Enter and Esc are G, + and
// - (the cat) and P and L (the computer players).
enum class Prompt { none, language, yesNo, anyKey, options };

// Every hook below has its forwarder in HostWrapper (platform/host_wrapper.h),
// which every host that wraps another derives from, and its row in the
// forwarders' table of tests/platform/host_wrapper_test.cpp.
class Host {
  public:
    virtual ~Host() = default;

    // Connects the screen to show and the keyboard to fill. Called once,
    // by Machine, before anything else.
    virtual void attach(TextConsole& console, Keyboard& keyboard) = 0;
    // The Machine is going away: the host must not touch its screen or
    // keyboard from now on (it may keep a copy of the last screen).
    virtual void detach() {}

    // Monotonic host time, from 0 at start.
    virtual Pit now() = 0;
    // The time of day at host time 0, in ticks since midnight.
    virtual Pit midnightOffset() const = 0;

    // Blocks until host time t (returns at once if t has passed), keeping
    // the screen shown and putting the keys that arrive meanwhile into the
    // keyboard. Every call is counted (waitCount) before the host's own
    // waitStep does the waiting. It may end the game (HostEnded).
    void waitUntil(Pit t) {
        ++waits_;
        waitStep(t);
    }

    // The game spins in a loop that only polls, with nothing to do
    // (Machine::idle): show the screen, put in the keys that have arrived,
    // and rest until a key or the next clock tick. It may end the game.
    // A host takes in keys in these two and nowhere else: reading the
    // keyboard only reads its buffer.
    virtual void idle() = 0;

    // A round starts (the players' keys) or ends (nullptr). A host with
    // other input devices than the keyboard, game controllers, lets them
    // drive the players with these keys; it may also hide what has no use
    // in a round, like the mouse pointer. The keys stay valid until the
    // next call. players: how many play the round (0 with nullptr).
    virtual void roundControls(const PlayerControls* controls, int players) {
        (void)controls;
        (void)players;
    }

    // Which seats the computer plays from now on: the last `count` of the
    // round's players, told before each round's roundControls; outside
    // rounds, the last `count` of all four, told at the start and whenever
    // the setting changes. A host that plays them enters their keys; the
    // others let it pass.
    virtual void computerSeats(ComputerSeats seats) { (void)seats; }

    // The seats guests hold (bit n for seat n), told whenever that changes:
    // a host that plays seats leaves those to the guests.
    virtual void guestSeats(unsigned seats) { (void)seats; }

    // The game waits for the answer to a question (Prompt::none: no more).
    virtual void prompt(Prompt kind) { (void)kind; }

    // The pacer that keeps this host's time and shows its screen
    // (platform/frame_pacer.h), for a host that wraps this one; nullptr for
    // a host that shows nothing.
    virtual FramePacer* pacer() { return nullptr; }

    // How this host's display shows the players (platform/player_colours.h):
    // the choice of whoever looks at its screen, never the game's state. A
    // host that shows nothing keeps no choice.
    virtual void setPlayerColours(PlayerColours choice) { (void)choice; }
    virtual PlayerColours playerColours() { return PlayerColours::game; }

    // The game has ended (after detach) on its goodbye. A host whose
    // picture goes away with the program keeps it up for the player to
    // read first; the others do nothing.
    virtual void farewell() {}

    // A tick of a round is drawn whole (the players, their arrows and the
    // cat over what moved) and its pause begins. Mid-tick waits (a
    // capture's tune) show mice over markers the tick has yet to redraw; a
    // calm pacer presents only here while a round runs. Tells the pacer.
    virtual void tickDrawn();

    // Shows a title where the host has one (the window's title bar, the
    // terminal's); the others ignore it.
    virtual void setTitle(std::string_view title) { (void)title; }

    // Something outside the game must hear of its end before the program
    // goes (the guests of a shared game): from now on an ending signal
    // (Ctrl+C, SIGTERM, SIGHUP) ends the game by HostEnded out of its next
    // wait rather than the program at once. A host whose signals always end
    // the game so (the window) does nothing.
    virtual void endThroughTheGame() {}

    // Counts calls of waitUntil, so the keyboard can tell a spinning loop
    // from one paced by the speaker.
    std::uint64_t waitCount() const { return waits_; }
    const std::uint64_t* waitCounter() const { return &waits_; }

  protected:
    // The host's part of waitUntil.
    virtual void waitStep(Pit t) = 0;

  private:
    std::uint64_t waits_ = 0;
};

// While it lives, the host knows the question the game waits on; then the
// one asked before it, `outer` (none unless told).
class Asking {
  public:
    Asking(Host& host, Prompt kind, Prompt outer = Prompt::none) : host_(host), outer_(outer) { host_.prompt(kind); }
    ~Asking() { host_.prompt(outer_); }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;

  private:
    Host& host_;
    Prompt outer_;
};

}  // namespace rd
