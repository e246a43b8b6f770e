// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where a session is, as its host sees it: the input points the game has
// come to (every wait, idle and look for keys, numbered from 0), the rounds
// (the host is told when a round starts and ends) and a round's ticks. A
// round tick, seen from the host, is a pass that looks for keys and then
// waits: the first wait after a look for keys in a round ends a tick (the
// tick loop's pacing pause comes right after it reads the keys; the tunes
// of a capture come before, right after the last tick's pause).
//
// The recording host and the replay host both keep one, so that both count
// the same points, rounds and ticks, and decide checkpoints alike.
#include <cstdint>
#include <optional>

namespace rd {
class Rng;
class TextConsole;
}  // namespace rd

namespace rd::replay {

inline constexpr int kTicksPerCheckpoint = 32;

struct Checkpoint {
    std::uint32_t screen = 0;
    std::uint32_t random = 0;
};

class SessionWatch {
  public:
    enum class Kind { wait, idle, look };

    // The game has come to an input point; returns its number.
    std::uint64_t enter(Kind kind);
    void roundControls(bool inRound);

    // The number of the next point (the count of points entered).
    std::uint64_t points() const { return points_; }
    bool inRound() const { return inRound_; }
    // Rounds started so far; the ticks of the current (or last) round.
    int round() const { return round_; }
    std::int64_t tick() const { return tick_; }
    // The point just entered is the wait that ends a round tick.
    bool tickEnded() const { return tickEnded_; }

    // The checkpoint due at the point just entered: in a round every 32nd
    // tick; outside rounds every wait or idle at which the screen differs
    // from the last checkpoint's.
    std::optional<Checkpoint> checkpointDue(const TextConsole& console, const Rng* rng);

  private:
    std::uint64_t points_ = 0;
    Kind last_ = Kind::look;
    bool inRound_ = false;
    bool lookedSinceWait_ = false;
    bool tickEnded_ = false;
    int round_ = 0;
    std::int64_t tick_ = 0;
    std::uint64_t checkedVersion_ = ~std::uint64_t{0};
    std::optional<std::uint32_t> lastScreen_;
};

}  // namespace rd::replay
