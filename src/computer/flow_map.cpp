// SPDX-License-Identifier: GPL-2.0-or-later
#include "computer/flow_map.h"

namespace rd::computer {

namespace {

// The next state of a cell that is no open floor: never asked for, and
// never a capture.
constexpr std::int16_t kNoState = -8;

}  // namespace

void FlowMap::build(const Terrain& board) {
    for (int cell = 0; cell < kCells; ++cell) {
        const bool open = board.walkable(cell) && inField(rowOf(cell), colOf(cell));
        for (int dir = 1; dir <= 4; ++dir) {
            const auto s = static_cast<std::size_t>(stateOf(cell, dir));
            if (!open) {
                next_[s] = kNoState;
                loop_[s] = -1;
                continue;
            }
            const Move move = stepActor(board, cell, dir);
            next_[s] = move.captured != 0 ? static_cast<std::int16_t>(-move.captured)
                                          : static_cast<std::int16_t>(stateOf(move.cell, move.dir));
        }
    }

    // Every state's end, each path walked once: a walk stops at a capture,
    // at a state already known, or at a state of its own walk (a loop, so
    // every state of the walk runs round for good), and its states are
    // then known from the last back to the first.
    enum : std::uint8_t { unknown, walking, known };
    mark_.fill(unknown);
    onLoop_.fill(0);
    loops_ = 0;
    for (int start = 0; start < kStates; ++start) {
        if (next_[static_cast<std::size_t>(start)] == kNoState || mark_[static_cast<std::size_t>(start)] == known)
            continue;
        int length = 0;
        int at = start;
        Fate end;
        int loop = -1;
        for (;;) {
            if (at < 0) {
                end = {-at, 0};
                break;
            }
            const auto a = static_cast<std::size_t>(at);
            if (mark_[a] == known) {
                end = {owner_[a], steps_[a]};
                loop = loop_[a];
                break;
            }
            if (mark_[a] == walking) {
                // The walk came round onto itself: from `at` on, its states are a new loop.
                end = {0, kNever};
                loop = loops_++;
                int first = length;
                while (path_[static_cast<std::size_t>(first - 1)] != at) --first;
                --first;
                for (int i = first; i < length; ++i)
                    onLoop_[static_cast<std::size_t>(path_[static_cast<std::size_t>(i)])] = 1;
                loopLength_[static_cast<std::size_t>(loop)] = static_cast<std::int16_t>(length - first);
                break;
            }
            mark_[a] = walking;
            path_[static_cast<std::size_t>(length++)] = static_cast<std::int16_t>(at);
            at = next_[a];
        }
        while (length > 0) {
            const auto s = static_cast<std::size_t>(path_[static_cast<std::size_t>(--length)]);
            if (end.owner != 0) ++end.steps;
            owner_[s] = static_cast<std::uint8_t>(end.owner);
            steps_[s] = end.steps;
            loop_[s] = static_cast<std::int16_t>(loop);
            mark_[s] = known;
        }
    }
}

Fate FlowMap::arrowFate(int cell, int dir, int cap) const {
    int at = stateOf(cell, dir);
    // A path that never reaches a base without the arrow never reaches one
    // with it either: it runs round its loop, or the arrow's.
    if (owner_[static_cast<std::size_t>(at)] == 0) return {};
    for (int step = 1; step <= cap; ++step) {
        const int next = next_[static_cast<std::size_t>(at)];
        if (next < 0) return {-next, step};
        if (cellOfState(next) == cell && cellOfState(at) != cell) return {};
        at = next;
    }
    return {};
}

}  // namespace rd::computer
