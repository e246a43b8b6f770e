// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The game's icon, drawn from its own glyphs through the VGA rasteriser: on
// the round's light grey floor, player 1's smiley lays an arrow that sends a
// mouse into player 1's base. Two by two cells of the 40-column screen, each
// cut to its 16 x 16 glyph pixels, give a 32 x 32 picture; every icon size is
// a whole multiple of it, so each glyph pixel stays a sharp square. The
// window offers it to the task bar, and the build installs it for launchers.
#include <vector>

#include "vga/vga_image.h"

namespace rd {

inline constexpr int kGameIconPicture = 32;

// size x size pixels (a whole multiple of 32), 0x00RRGGBB, row-major.
std::vector<VgaPixel> gameIcon(int size);

}  // namespace rd
