#pragma once
// Colour maths of the terminal renderer: the nearest colour a 256-colour
// terminal can show without touching the 16 colours that follow the user's
// theme.
#include "platform/ega_colour.h"

namespace rd {

// The nearest colour among the xterm-256 cube (16..231) and grey ramp
// (232..255). Indices 0..15 are never chosen: terminals let the user's theme
// redefine them.
int nearestXterm256(Rgb colour);

}  // namespace rd
