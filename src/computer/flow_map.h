// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The paths mice take on a board as the computer knows it. A mouse is
// always in one of a few thousand states (its cell and its direction), and
// the movement rules take every state to exactly one next state, so the
// whole future of a mouse follows from its state: straight on, round at a
// wall, along an arrow, into a base. The map keeps that next state for
// every state, and where each state ends: whose base takes the mouse and
// after how many steps, or never (it runs round a loop for good).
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

  private:
    std::array<std::int16_t, kStates> next_{};
    std::array<std::uint8_t, kStates> owner_{};
    std::array<std::int32_t, kStates> steps_{};
    // Scratch of build().
    std::array<std::uint8_t, kStates> mark_{};
    std::array<std::int16_t, kStates> path_{};
};

}  // namespace rd::computer
