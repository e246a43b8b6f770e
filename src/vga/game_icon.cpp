// SPDX-License-Identifier: GPL-2.0-or-later
#include "vga/game_icon.h"

#include <cstdint>
#include <string>

#include "platform/fatal.h"
#include "platform/text_console.h"

namespace rd {

namespace {

constexpr int kGlyphPixels = 16;  // a 40-column cell without its 9th column

struct IconCell {
    int row, col;
    std::uint8_t code;
    int fg, bg;
};

// The round's codes and colours: the smiley (2) in the player's colour on
// the floor, an arrow (25, down) magenta on the floor, a mouse black on the
// floor, a base (178) in its owner's colour on black.
constexpr IconCell kIcon[] = {
    {1, 1, 2, 1, 7},
    {1, 2, 25, 5, 7},
    {2, 1, 'M', 0, 7},
    {2, 2, 178, 1, 0},
};

}  // namespace

std::vector<VgaPixel> gameIcon(int size) {
    if (size < kGameIconPicture || size % kGameIconPicture != 0) fatalRange("gameIcon", "size", size, "a multiple of 32");
    TextConsole console;
    console.setWidth(40);
    for (const IconCell& cell : kIcon) {
        console.setColor(cell.fg, cell.bg);
        console.locate(cell.row, cell.col);
        console.print(std::string(1, static_cast<char>(cell.code)));
    }
    VgaRasteriser rasteriser;
    rasteriser.update(console.image());
    const int cellWidth = kVgaWidth / 40;
    const int scale = size / kGameIconPicture;
    std::vector<VgaPixel> icon(static_cast<std::size_t>(size * size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int px = x / scale;
            const int py = y / scale;
            const int sourceX = px / kGlyphPixels * cellWidth + px % kGlyphPixels;
            icon[static_cast<std::size_t>(y * size + x)] = rasteriser.pixels()[py * kVgaWidth + sourceX];
        }
    }
    return icon;
}

}  // namespace rd
