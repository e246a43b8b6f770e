#pragma once
// Colour maths of the terminal renderer: the nearest colour a terminal can
// show, among the xterm-256 colours that do not follow the user's theme, or
// among the 16 (or 8) ANSI colours as xterm shows them by default.
#include "platform/ega_colour.h"

namespace rd {

// The nearest colour among the xterm-256 cube (16..231) and grey ramp
// (232..255). Indices 0..15 are never chosen: terminals let the user's theme
// redefine them.
int nearestXterm256(Rgb colour);

// The 16 ANSI colours in xterm's default RGB (0..7 normal, 8..15 bright).
Rgb ansiColour(int index);
// The nearest of the first `count` ANSI colours (8 or 16), the lower index
// on a tie; of 16, black (0) only for black itself.
int nearestAnsi(Rgb colour, int count);

}  // namespace rd
