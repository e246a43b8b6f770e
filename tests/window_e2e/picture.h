// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the window should show for a screen: the rasteriser's own image of
// it, placed and scaled as the window's layout says (nearest-neighbour to
// whole multiples, then linearly to the size shown, the border band around
// it in the border colour and black beyond), and a comparison with a screenshot that allows for the rounding
// of a linear scaler. And the other way round: the cells a screenshot shows,
// read back glyph by glyph, for screens the test cannot know in advance.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_console.h"
#include "window_e2e/x_display.h"

namespace rd::e2e {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::vector<bool> ignored;  // pixels not compared (cells that flicker)
};

// The picture of `screen` in a window of width x height; cells listed in
// `ignoredCells` (row, column) are left out of any comparison.
Picture expectedPicture(const ScreenImage& screen, int width, int height,
                        const std::vector<std::pair<int, int>>& ignoredCells = {});

struct Difference {
    double share = 1.0;  // of the compared pixels that differ by more than the tolerance
    int largest = 255;   // the largest difference of a channel
    std::string describe() const;
};
Difference compare(const Screenshot& shot, const Picture& expected, int tolerance = 40);

// The cells (rows `firstRow..lastRow`, columns `firstCol..lastCol`) that the
// screenshot shows, each the code among `codes` and the palette colours of
// `screen` that draw it best; written into `screen`.
void readCells(const Screenshot& shot, ScreenImage& screen, int firstRow, int lastRow, int firstCol, int lastCol,
               const std::vector<std::uint8_t>& codes);

// Writes both as PNGs next to each other for a failure message; returns the paths.
std::string keepForInspection(const std::string& name, const Screenshot& shot, const Picture& expected);

}  // namespace rd::e2e
