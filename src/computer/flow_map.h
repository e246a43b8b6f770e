// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The paths mice take on a board as the computer knows it. A mouse is
// always in one of a few thousand states (its cell and its direction), and
// the movement rules take every state to exactly one next state, so the
// whole future of a mouse follows from its state: straight on, round at a
// wall, along an arrow, into a base. The map keeps that next state for
// every state, and where each state ends: whose base takes the mouse and
// after how many steps, or never (it runs round a loop for good); and for
// the mice that never end, the loop they run: a mouse on a loop steps onto
// every cell of it, sooner or later, so an arrow on any of them meets them all.
#include <array>
#include <cstdint>

#include "computer/sight.h"

namespace rd::computer {

inline constexpr int kStates = kCells * 4;
constexpr int stateOf(int cell, int dir) { return cell * 4 + dir - 1; }
constexpr int cellOfState(int state) { return state >> 2; }
constexpr int dirOfState(int state) { return (state & 3) + 1; }

// Steps to a base that never comes.
inline constexpr int kNever = 1 << 20;

struct Fate {
    int owner = 0;  // whose base takes the mouse, 0 none
    int steps = kNever;
};

class FlowMap {
  public:
    // The map of `board`, walls, bases and the arrows it holds.
    void build(const Terrain& board);

    // The state one step after `state`, or minus the owner of the base
    // that takes the mouse on that step. Only states of open cells.
    int next(int state) const { return next_[static_cast<std::size_t>(state)]; }
    // Where a mouse in `state` ends.
    Fate fate(int state) const {
        const auto s = static_cast<std::size_t>(state);
        return {owner_[s], steps_[s]};
    }
    // Where a mouse goes that an arrow laid at `cell` (open, without an
    // arrow of the board's) sends `dir`, if it lay there: a path that comes
    // back onto the cell is turned the same way again and runs round for
    // good. Looks at most `cap` steps.
    Fate arrowFate(int cell, int dir, int cap) const;

    // The loops: how many, the loop a mouse in `state` runs for good (-1
    // where a base takes it), whether the state itself is on that loop
    // (rather than on its way to it), and how many steps a round of it takes.
    int loops() const { return loops_; }
    int loopOf(int state) const { return loop_[static_cast<std::size_t>(state)]; }
    bool onLoop(int state) const { return onLoop_[static_cast<std::size_t>(state)] != 0; }
    int loopLength(int loop) const { return loopLength_[static_cast<std::size_t>(loop)]; }

  private:
    std::array<std::int16_t, kStates> next_{};
    std::array<std::uint8_t, kStates> owner_{};
    std::array<std::int32_t, kStates> steps_{};
    std::array<std::int16_t, kStates> loop_{};
    std::array<std::uint8_t, kStates> onLoop_{};
    std::array<std::int16_t, kStates> loopLength_{};
    int loops_ = 0;
    // Scratch of build().
    std::array<std::uint8_t, kStates> mark_{};
    std::array<std::int16_t, kStates> path_{};
};

}  // namespace rd::computer
