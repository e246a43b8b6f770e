// SPDX-License-Identifier: GPL-2.0-or-later
#include "window/window_layout.h"

#include <algorithm>
#include <cmath>

namespace rd {

namespace {
constexpr double kDesktopShare = 0.8;
// A size within this of a whole multiple counts as one (rounding of the sizes).
constexpr double kWholeSlack = 1e-6;

// Rounds up, so the linear pass afterwards only shrinks: 1080 rows shown from 400 is 2.7, giving
// step 3. The slack keeps an exact 2.0 from becoming 3.
int stepFor(int shown, int source) {
    return std::max(1, static_cast<int>(std::ceil(static_cast<double>(shown) / source - kWholeSlack)));
}
}  // namespace

WindowLayout layoutFor(int width, int height) {
    WindowLayout layout;
    // The tighter axis sets the scale, so the whole frame fits; a negative size counts as zero,
    // and the image still keeps one pixel each way.
    const double scale = std::max(0.0, std::min(width / static_cast<double>(kFramedWidth), height / kFramedHeight));
    layout.w = std::max(1, static_cast<int>(std::lround(kVgaWidth * scale)));
    layout.h = std::max(1, static_cast<int>(std::lround(kVgaHeight * kPixelAspect * scale)));
    layout.x = (width - layout.w) / 2;
    layout.y = (height - layout.h) / 2;
    layout.stepX = stepFor(layout.w, kVgaWidth);
    layout.stepY = stepFor(layout.h, kVgaHeight);
    const int borderX = static_cast<int>(std::lround(static_cast<double>(kBorderPixels) * layout.w / kVgaWidth));
    // Taken from the stretched height, so the border shares the pixel aspect: at 540 rows, 8 * 540
    // / 400 rounds to 11.
    const int borderY = static_cast<int>(std::lround(static_cast<double>(kBorderPixels) * layout.h / kVgaHeight));
    layout.bandX = std::max(0, layout.x - borderX);
    layout.bandY = std::max(0, layout.y - borderY);
    // Measured from the clipped left edge, so clipping on either side never pushes the band
    // outside the output.
    layout.bandW = std::min(width, layout.x + layout.w + borderX) - layout.bandX;
    layout.bandH = std::min(height, layout.y + layout.h + borderY) - layout.bandY;
    return layout;
}

std::pair<int, int> windowSizeAt(int scale) {
    return {kFramedWidth * scale, static_cast<int>(std::lround(kFramedHeight * scale))};
}

int openingScale(int desktopWidth, int desktopHeight) {
    int scale = 1;
    for (;;) {
        // Tries the next multiple, so 1 is returned even where it does not fit. On 2560 x 1440 the
        // limits are 2048 x 1152: 1472 x 1123 passes, 2208 is too wide, giving 2.
        const auto [w, h] = windowSizeAt(scale + 1);
        if (w > desktopWidth * kDesktopShare || h > desktopHeight * kDesktopShare) return scale;
        ++scale;
    }
}

}  // namespace rd
