#pragma once
// Colour maths of the terminal renderer: the EGA's 6-bit colours as RGB, and
// the nearest colour a 256-colour terminal can show without touching the 16
// colours that follow the user's theme.
#include <cstdint>

namespace rd {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The EGA 6-bit colour (0..63): bits 0..2 add blue, green, red at 2/3
// (0xAA), bits 3..5 add them at 1/3 (0x55). 63 is white, 56 dark grey.
Rgb egaToRgb(int colour);

// The nearest colour among the xterm-256 cube (16..231) and grey ramp
// (232..255). Indices 0..15 are never chosen: terminals let the user's theme
// redefine them.
int nearestXterm256(Rgb colour);

}  // namespace rd
