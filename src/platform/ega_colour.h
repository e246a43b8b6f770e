// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The EGA's 6-bit colours as RGB: what every display of the text screen
// (terminal, window, web page) shows for a palette register's value.
#include <cstdint>

namespace rd {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The EGA 6-bit colour (0..63): bits 0..2 add blue, green, red at 2/3
// (0xAA), bits 3..5 add them at 1/3 (0x55). 63 is white, 56 dark grey.
Rgb egaToRgb(int colour);

}  // namespace rd
