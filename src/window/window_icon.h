#pragma once
// The window's icon, drawn from the game's own glyphs through the VGA
// rasteriser: player 1's smiley lays an arrow that sends a mouse into
// player 1's base, on the round's light grey floor (the same picture as the
// installed icons).
#include <vector>

#include "vga/vga_image.h"

namespace rd {

inline constexpr int kWindowIconSize = 64;

// size x size pixels (a whole multiple of 32), 0x00RRGGBB, row-major.
std::vector<VgaPixel> windowIcon(int size);

}  // namespace rd
