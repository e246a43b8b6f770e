// SPDX-License-Identifier: GPL-2.0-or-later
// Draws the game's icon from its own glyphs through the VGA rasteriser: on the
// round's light grey floor, player 1's smiley lays an arrow that sends a mouse
// into player 1's base. Two by two cells of the 40-column screen, each cut to
// its 16 x 16 glyph pixels, give a 32 x 32 picture; the icon sizes are whole
// multiples of it, so every glyph pixel stays a sharp square.
//
// usage: make_icon OUT_DIR    writes OUT_DIR/NxN/rattledash.png for 32, 64, 128
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text_console.h"
#include "round/round_state.h"
#include "vga/png.h"
#include "vga/vga_image.h"

namespace {

constexpr int kGlyphPixels = 16;  // a 40-column cell without its 9th column
constexpr int kCells = 2;
constexpr int kPicture = kCells * kGlyphPixels;

struct IconCell {
    int row, col;
    std::uint8_t code;
    int fg, bg;
};

// The round's own codes and colours: the smiley in the player's colour on the
// floor, arrows magenta on the floor, mice black on the floor, a base in its
// owner's colour on black.
constexpr std::uint8_t kSmiley = 2;
const IconCell kIcon[] = {
    {1, 1, kSmiley, 1, 7},
    {1, 2, rd::kArrowDown, 5, 7},
    {2, 1, 'M', 0, 7},
    {2, 2, rd::kBase, 1, 0},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    rd::TextConsole console;
    console.setWidth(40);
    rd::setRoundPalette(console);
    for (const IconCell& cell : kIcon) {
        console.setColor(cell.fg, cell.bg);
        console.locate(cell.row, cell.col);
        console.print(std::string(1, static_cast<char>(cell.code)));
    }
    rd::VgaRasteriser rasteriser;
    rasteriser.update(console.image());

    std::vector<rd::VgaPixel> picture(kPicture * kPicture);
    const int cellWidth = rd::kVgaWidth / 40;
    for (int y = 0; y < kPicture; ++y) {
        for (int x = 0; x < kPicture; ++x) {
            const int sourceX = x / kGlyphPixels * cellWidth + x % kGlyphPixels;
            picture[static_cast<std::size_t>(y * kPicture + x)] = rasteriser.pixels()[y * rd::kVgaWidth + sourceX];
        }
    }
    for (const int size : {32, 64, 128}) {
        const int scale = size / kPicture;
        std::vector<rd::VgaPixel> icon(static_cast<std::size_t>(size * size));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) icon[static_cast<std::size_t>(y * size + x)] = picture[static_cast<std::size_t>(y / scale * kPicture + x / scale)];
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / (std::to_string(size) + "x" + std::to_string(size));
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string path = (folder / "rattledash.png").string();
        if (error || !rd::writePng(path, icon.data(), size, size)) {
            std::fprintf(stderr, "make_icon: cannot write %s: %s\n", path.c_str(), error ? error.message().c_str() : std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
