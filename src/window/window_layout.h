// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the VGA image goes in a window of any size. The 720 x 400 text mode
// filled a 4:3 monitor, so each pixel is shown 1.35 times as tall as it is
// wide; around it lies the border (overscan), 8 VGA pixels on each side, in
// the border colour, and whatever the window has beyond that 4:3 frame is
// black, as a monitor shows nothing around its picture (so a full screen of
// another shape never flashes with the border). Scaling stays crisp: the image is first drawn with
// nearest-neighbour at the whole multiple at or above the size it is shown
// at, then scaled down linearly (sharp bilinear); at an exact whole
// multiple it is drawn with nearest-neighbour alone.
#include <utility>

#include "vga/vga_image.h"

namespace rd {

inline constexpr int kBorderPixels = 8;
inline constexpr double kPixelAspect = 1.35;
inline constexpr int kFramedWidth = kVgaWidth + 2 * kBorderPixels;                      // 736
inline constexpr double kFramedHeight = (kVgaHeight + 2 * kBorderPixels) * kPixelAspect;  // 561.6

struct WindowLayout {
    int x = 0, y = 0, w = 0, h = 0;  // the 720 x 400 image's place in the output, in output pixels
    int stepX = 1, stepY = 1;        // the whole multiples drawn with nearest-neighbour first
    // The image with its border band around it, within the output.
    int bandX = 0, bandY = 0, bandW = 0, bandH = 0;
    bool direct() const { return w == kVgaWidth * stepX && h == kVgaHeight * stepY; }
};

// The image's place in an output of width x height pixels.
WindowLayout layoutFor(int width, int height);

// The window's size in pixels at a whole horizontal multiple of the framed image.
std::pair<int, int> windowSizeAt(int scale);

// The largest whole multiple that fits in about 80 % of the desktop (at least 1).
int openingScale(int desktopWidth, int desktopHeight);

}  // namespace rd
