// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The image of the PC's VGA text mode: 720 x 400 pixels for the 25 rows, cells
// of 9 x 16 pixels at 80 columns and 18 x 16 at 40 (each glyph pixel doubled
// across), the 8 x 16 glyphs of the code page 437 font, the 9th pixel column
// repeating the 8th for the line-drawing codes 0xC0..0xDF so box lines and
// blocks join (background for every other code), every attribute through the
// palette to its 6-bit colour and on to RGB (the players' colours as the
// display chooses to show them: platform/player_colours.h). Around the image a display shows
// the border (overscan) in palette register 0's colour. No blinking: the game
// never sets the blink bit, and bg 8..15 are not in its attributes.
//
// The window and the web page only scale and show this image; it has no SDL,
// no terminal, no clock. It redraws only the cells that changed.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/player_colours.h"
#include "platform/text_console.h"

namespace rd {

inline constexpr int kVgaWidth = 720;   // 80 x 9 or 40 x 18 pixels
inline constexpr int kVgaHeight = 400;  // 25 x 16
inline constexpr int kVgaCellHeight = 16;

// 0x00RRGGBB, the form SDL_PIXELFORMAT_RGB888 / XRGB8888 and a canvas copy take.
using VgaPixel = std::uint32_t;

// The RGB of a 6-bit EGA colour (0..63), through egaToRgb (platform/ega_colour.h).
VgaPixel vgaRgb(int egaColour);

struct VgaRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    friend bool operator==(const VgaRect&, const VgaRect&) = default;
};

class VgaRasteriser {
  public:
    VgaRasteriser();

    // Brings the image up to date with `screen`, rasterising only the cells whose
    // code, attribute or shown colours changed since the last call (all cells after
    // a width change; a palette change recolours only cells that use that register).
    // Returns the bounding box of the pixels that changed (empty when none).
    VgaRect update(const ScreenImage& screen);
    // How the players are shown from the next update on (platform/player_colours.h).
    void setPlayerColours(PlayerColours choice) { choice_ = choice; }
    PlayerColours playerColours() const { return choice_; }

    const VgaPixel* pixels() const { return pixels_.data(); }  // kVgaWidth * kVgaHeight, row-major
    VgaPixel border() const { return border_; }                 // palette register 0's colour, the overscan
    int cellsDrawnLastUpdate() const { return cellsDrawn_; }    // for tests and benchmarks
    // The cells the last update drew, as runs of neighbouring cells along
    // each row, in pixels, top to bottom and left to right (within the
    // bounding box update returned).
    const std::vector<VgaRect>& drawnRuns() const { return runs_; }

  private:
    struct DrawnCell {
        std::uint8_t ch = 0;  // the glyph drawn, and the 6-bit colours it was drawn in
        std::uint8_t fg = 0;
        std::uint8_t bg = 0;
        bool valid = false;
    };
    void drawCell(int row, int col, int cellWidth, const std::array<std::uint16_t, kVgaCellHeight>& rows, VgaPixel fg, VgaPixel bg);

    std::vector<VgaPixel> pixels_;
    std::array<DrawnCell, kRows * kMaxCols> drawn_{};
    int width_ = 0;  // the columns the image was last drawn with; 0 before the first update
    VgaPixel border_ = 0;
    PlayerColours choice_ = PlayerColours::game;
    int cellsDrawn_ = 0;
    std::vector<VgaRect> runs_;
};

// The font: 256 glyphs of 16 rows, one byte per row, bit 7 the leftmost pixel.
using VgaGlyph = std::array<std::uint8_t, 16>;
const std::array<VgaGlyph, 256>& vgaFont();

}  // namespace rd
