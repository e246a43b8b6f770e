// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The PC keyboard as the game sees it: a buffer of up to 15 KeyStrings,
// polled without waiting. A KeyString is one character, or NUL followed by
// the character whose code is the key's scan code; empty means no key.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace rd {

using KeyString = std::string;

inline constexpr std::size_t kKeyBufferSize = 15;

// The PC's scan codes of the keys that have no character, the one table
// every host's keys come to (the terminal's decoder, the key table of the
// window and the page).
namespace scan {
inline constexpr unsigned char ctrl2 = 3;  // Ctrl-2 (Ctrl-@) gives NUL with scan code 3
inline constexpr unsigned char shiftTab = 15;
inline constexpr unsigned char f1 = 59, f2 = 60, f3 = 61, f4 = 62, f5 = 63;
inline constexpr unsigned char f6 = 64, f7 = 65, f8 = 66, f9 = 67, f10 = 68;
inline constexpr unsigned char home = 71, up = 72, pageUp = 73, left = 75, right = 77;
inline constexpr unsigned char end = 79, down = 80, pageDown = 81, insert = 82, del = 83;
inline constexpr unsigned char f11 = 133, f12 = 134;
}  // namespace scan

// NUL followed by the scan code: the KeyString of a key without a character.
KeyString extendedKey(unsigned char scanCode);

// The keys the screens compare against (as views, so any file may use them
// in its own constants without an order of initialisation to worry about).
inline constexpr std::string_view kKeyUp{"\0H", 2};
inline constexpr std::string_view kKeyDown{"\0P", 2};
inline constexpr std::string_view kKeyLeft{"\0K", 2};
inline constexpr std::string_view kKeyRight{"\0M", 2};
inline constexpr std::string_view kKeyEnter{"\r", 1};
inline constexpr std::string_view kKeyEsc{"\x1b", 1};

// Who a key comes from: the host's own devices (the keyboard the players
// share, a window's game controllers), or seat n's controller, which plays
// player n's keys (a remote guest's, a computer player's).
using Seat = int;
inline constexpr Seat kOwnSeat = 0;
// A source that gives way to people (a computer player) enters a key only
// where this many places stay free after it: room for a tick of people's
// keys, of which the game reads three.
inline constexpr std::size_t kRoomForPeople = 4;

// The hosts put in what arrives as it arrives, as the PC's keyboard
// interrupt filled its buffer; the game only reads the buffer. A full
// buffer drops the key that finds it so, whoever it is from.
class Keyboard {
  public:
    // waits: the count of the host's waits (Host::waitCount), by which the
    // keyboard tells a loop that only polls from one the speaker paces;
    // nullptr for a keyboard no loop polls.
    explicit Keyboard(const std::uint64_t* waits = nullptr) : waits_(waits) {}

    // ---- The game's side ----
    // The oldest waiting key, or "" when none waits. It reads the buffer
    // (and tells the look watcher that the game looked): it never waits,
    // shows the screen or ends the game.
    KeyString poll();
    // For Machine::idle: true once for a poll that found nothing and was
    // the fourth or later in a row with no wait and no key between, the
    // sign of a loop with nothing to do but spin.
    bool takeSpin();

    // ---- The hosts' side ----
    // A person's key arrives (from the host's own devices or a guest's
    // seat). False when the buffer was full and the key was dropped.
    bool push(const KeyString& key, Seat seat = kOwnSeat);
    // A key from a source that must never crowd a person out (a computer
    // player): it enters only where kRoomForPeople places stay free after
    // it, and it is entered as it is, past translateArrivals. False when it
    // did not enter.
    bool offer(const KeyString& key, Seat seat);
    // Free places: kKeyBufferSize less the waiting keys and those a host
    // holds back.
    std::size_t room() const;
    // Keys a host has taken in from its devices and puts in later (the
    // terminal's keys behind an Esc): they count as waiting for room() and
    // offer().
    void holdBack(std::size_t keys) { heldBack_ = keys; }
    std::size_t waiting() const { return buffer_.size(); }
    std::size_t waitingFrom(Seat seat) const;
    // Keys taken in so far, and keys gone (read, taken or forgotten): the
    // nth key taken in has left the buffer once keysOut() >= n.
    std::uint64_t keysIn() const { return in_; }
    std::uint64_t keysOut() const { return out_; }
    // For hosts that stand between a host and the game: the oldest waiting
    // key, or "".
    KeyString take();
    // For a host that writes down what the game is given: hears every key
    // the buffer takes in (not those it drops). An empty function stops it.
    void watchArrivals(std::function<void(const KeyString&)> arrived) { arrived_ = std::move(arrived); }
    // For a host that writes down or replays a session, where every look
    // for keys is an input point: called as each poll begins, before it
    // reads the buffer. It may count the look and put in the keys a replay
    // holds for it, and nothing else: no wait, no picture, no end.
    void watchLooks(std::function<void()> looked) { looked_ = std::move(looked); }
    // For a host that stands between a host and the game: what a person's
    // key becomes, before it is buffered or heard (a round the computer
    // plays alone takes any key of a person's as Esc). An empty function
    // stops it.
    void translateArrivals(std::function<KeyString(const KeyString&)> translate) { translate_ = std::move(translate); }
    // Forgets the waiting keys and the polls counted, as a keyboard just
    // switched on: for a game that starts after something else (the lobby
    // of a hosted game) has used the machine.
    void restart();

  private:
    struct Waiting {
        KeyString key;
        Seat seat = kOwnSeat;
    };
    bool enter(const KeyString& key, Seat seat);

    const std::uint64_t* waits_;
    std::deque<Waiting> buffer_;
    std::size_t heldBack_ = 0;
    std::uint64_t seenWaits_ = 0;
    int emptyPolls_ = 0;
    bool spun_ = false;
    std::uint64_t in_ = 0;
    std::uint64_t out_ = 0;
    std::function<void(const KeyString&)> arrived_;
    std::function<void()> looked_;
    std::function<KeyString(const KeyString&)> translate_;
};

// a..z -> A..Z and the code page 437 letters with lower and upper forms
// (132 -> 142, 148 -> 153, 129 -> 154, 130 -> 144, 164 -> 165, 134 -> 143,
// 135 -> 128); every other code stays.
std::string upper(std::string_view text);

}  // namespace rd
