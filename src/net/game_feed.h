// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the game's thread and the network's thread meet: the game hands
// over each screen it shows and each tone it queues, and takes the guests'
// controls; the network reads the newest screen and the tones, and hands
// over controls and the seats. Every side only copies under the lock and
// never waits for the other: the game's pace never depends on a guest.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "net/protocol.h"
#include "platform/text_console.h"

namespace rd::net {

struct ControlEvent {
    int seat = 0;  // 2..4
    Control control = Control::up;
    bool pressed = false;
    bool releaseAll = false;  // the seat went away: let go of everything it holds
    // When the network handed it over (steady clock, ns), for measuring.
    std::int64_t arrivedNs = 0;
    friend bool operator==(const ControlEvent& a, const ControlEvent& b) {
        return a.seat == b.seat && a.control == b.control && a.pressed == b.pressed && a.releaseAll == b.releaseAll;
    }
};

// Tones the network has not yet sent wait here, the newest 1024; a guest
// that falls further behind than 256 of them loses the oldest.
inline constexpr std::size_t kToneRing = 1024;
inline constexpr std::size_t kMaxTonesBehind = 256;
// Controls waiting for the game, by seat: each seat has room of its own,
// so one guest's burst fills only its own. A press waits while fewer than
// 32 of its seat's controls do (more than the key rate lets through at
// once, so only the rate limits a guest); a release of a held control finds room
// beyond them (one for each of the five controls), so a guest never loses
// a release to its own presses.
inline constexpr std::size_t kMaxPressesWaitingPerSeat = 32;
inline constexpr std::size_t kMaxControlsWaitingPerSeat = kMaxPressesWaitingPerSeat + 5;

class GameFeed {
  public:
    // ---- The game's side ----
    void publishScreen(const ScreenImage& screen, double hostMs);
    void publishTone(const Tone& tone);
    void takeControls(std::vector<ControlEvent>& out);
    // How many controls wait for the game to take them.
    std::size_t controlsWaiting() const;
    // The seats as the network last saw them, and their version (0 before any).
    Seats seats(std::uint64_t* version = nullptr) const;
    // The seats the computer plays while no guest holds them (bit n for
    // seat n), and its level (1 easy, 2 normal, 3 hard).
    void setComputerSeats(unsigned seats, int level);

    // ---- The network's side ----
    // Called (outside the lock, on the game's thread) after each publish.
    void onPublish(std::function<void()> notify);
    std::uint64_t screenVersion() const;
    // Copies the newest screen if it is newer than `version`.
    bool screenIfNewer(std::uint64_t& version, ScreenImage& screen, double& hostMs) const;
    // The sequence number the next tone will get: a new guest starts there.
    std::uint64_t toneEnd() const;
    // Up to `max` tones from `cursor` on (skipping those lost), advancing it.
    void tonesFrom(std::uint64_t& cursor, std::size_t max, std::vector<Tone>& out) const;
    // False when the seat's room is full (the event is dropped). A seat's
    // "let go of everything" always finds room.
    bool pushControl(const ControlEvent& event);
    void setSeats(const Seats& seats);
    struct ComputerSeats {
        unsigned seats = 0;
        int level = 2;
    };
    ComputerSeats computerSeats() const;

  private:
    mutable std::mutex mutex_;
    ScreenImage screen_;
    double screenMs_ = 0;
    std::uint64_t screenVersion_ = 0;
    std::array<Tone, kToneRing> tones_{};
    std::uint64_t toneEnd_ = 0;
    std::vector<ControlEvent> controls_;  // in the order they came, every seat's
    std::array<std::size_t, kGuestSeats + 2> waitingBySeat_{};  // 2..4 used
    Seats seats_;
    std::uint64_t seatsVersion_ = 0;
    ComputerSeats computer_;
    std::function<void()> notify_;
};

}  // namespace rd::net
