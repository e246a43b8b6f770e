// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Counting a screen's changes of colour, seen by looking again and again
// (a pixel of a window, a cell of a terminal), for the checks that flashes
// come at most three times a second.
#include <algorithm>
#include <chrono>
#include <vector>

namespace rd::e2e {

// A change of colour seen between two looks: after `before`, by `seen`.
struct ColourChange {
    std::chrono::steady_clock::time_point before, seen;
};

// Of every four changes in a row, the longest they may have taken (from the
// look before the first to the look that saw the fourth), the shortest of
// those: under a second, the colour certainly changed four times within a
// second.
inline std::chrono::milliseconds shortestFourChanges(const std::vector<ColourChange>& changes) {
    auto shortest = std::chrono::milliseconds::max();
    for (std::size_t i = 0; i + 3 < changes.size(); ++i) {
        shortest = std::min(shortest, std::chrono::duration_cast<std::chrono::milliseconds>(changes[i + 3].seen - changes[i].before));
    }
    return shortest;
}

}  // namespace rd::e2e
