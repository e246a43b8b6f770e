// SPDX-License-Identifier: GPL-2.0-or-later
#include "vga/vga_image.h"

#include <algorithm>

#include "platform/ega_colour.h"
#include "platform/fatal.h"

namespace rd {

namespace {

// The codes whose 9th pixel column repeats the 8th: the line-drawing block, so
// that horizontal lines and blocks run on into the next cell.
bool isLineGraphics(std::uint8_t code) { return code >= 0xC0 && code <= 0xDF; }

// A glyph row of 8 bits widened to the cell's 9 columns, bit 8 the leftmost:
// the 9th column (bit 0) is the 8th pixel again for line graphics, else off.
using RowMasks = std::array<std::array<std::uint16_t, kVgaCellHeight>, 256>;
const RowMasks& rowMasks() {
    static const RowMasks masks = [] {
        RowMasks m{};
        const auto& font = vgaFont();
        for (int code = 0; code < 256; ++code) {
            for (int y = 0; y < kVgaCellHeight; ++y) {
                const std::uint8_t bits = font[static_cast<std::size_t>(code)][static_cast<std::size_t>(y)];
                const bool ninth = isLineGraphics(static_cast<std::uint8_t>(code)) && (bits & 1) != 0;
                m[static_cast<std::size_t>(code)][static_cast<std::size_t>(y)] =
                    static_cast<std::uint16_t>((bits << 1) | (ninth ? 1 : 0));
            }
        }
        return m;
    }();
    return masks;
}

}  // namespace

VgaPixel vgaRgb(int egaColour) {
    const Rgb rgb = egaToRgb(egaColour);
    return (VgaPixel{rgb.r} << 16) | (VgaPixel{rgb.g} << 8) | VgaPixel{rgb.b};
}

VgaRasteriser::VgaRasteriser() : pixels_(static_cast<std::size_t>(kVgaWidth) * kVgaHeight, 0) { rowMasks(); }

VgaRect VgaRasteriser::update(const ScreenImage& screen) {
    if (screen.width != 40 && screen.width != 80) fatalRange("VgaRasteriser::update", "width", screen.width, "40 or 80");
    if (screen.border > 63) fatalRange("VgaRasteriser::update", "border", screen.border, "0..63");
    if (screen.width != width_) {
        // Both widths fill all 720 columns, so redrawing every cell repaints the whole image.
        for (auto& d : drawn_) d.valid = false;
        width_ = screen.width;
    }
    border_ = vgaRgb(screen.border);
    const int cellWidth = kVgaWidth / width_;
    int left = kVgaWidth, top = kVgaHeight, right = 0, bottom = 0;
    cellsDrawn_ = 0;
    for (int row = 1; row <= kRows; ++row) {
        for (int col = 1; col <= width_; ++col) {
            const Cell& cell = screen.at(row, col);
            // Attribute bits 0..3 pick the foreground register, bits 4..6 the
            // background; bit 7 (blink) is ignored, the image never blinks.
            const std::uint8_t fg = screen.palette[cell.attr & 0x0F];
            const std::uint8_t bg = screen.palette[(cell.attr >> 4) & 0x07];
            DrawnCell& drawn = drawn_[static_cast<std::size_t>((row - 1) * kMaxCols + (col - 1))];
            // A cell whose attribute changed but whose colours did not looks the
            // same and is not drawn again; so a palette change redraws only the
            // cells that show the changed register.
            if (drawn.valid && drawn.cell.ch == cell.ch && drawn.fg == fg && drawn.bg == bg) {
                drawn.cell.attr = cell.attr;
                continue;
            }
            drawn = {cell, fg, bg, true};
            drawCell(row, col, cellWidth, cell.ch, vgaRgb(fg), vgaRgb(bg));
            ++cellsDrawn_;
            const int x = (col - 1) * cellWidth;
            const int y = (row - 1) * kVgaCellHeight;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + cellWidth);
            bottom = std::max(bottom, y + kVgaCellHeight);
        }
    }
    if (cellsDrawn_ == 0) return {};
    return {left, top, right - left, bottom - top};
}

void VgaRasteriser::drawCell(int row, int col, int cellWidth, std::uint8_t code, VgaPixel fg, VgaPixel bg) {
    const auto& masks = rowMasks()[code];
    const int widen = cellWidth / 9;  // 1 at 80 columns, 2 at 40: each glyph pixel doubled across
    VgaPixel* line = pixels_.data() + static_cast<std::size_t>((row - 1) * kVgaCellHeight) * kVgaWidth +
                     static_cast<std::size_t>((col - 1) * cellWidth);
    const VgaPixel diff = fg ^ bg;
    for (int y = 0; y < kVgaCellHeight; ++y, line += kVgaWidth) {
        const unsigned mask = masks[static_cast<std::size_t>(y)];
        VgaPixel* out = line;
        for (int bit = 8; bit >= 0; --bit) {
            const VgaPixel pixel = bg ^ (diff & (0u - ((mask >> bit) & 1u)));
            for (int w = 0; w < widen; ++w) *out++ = pixel;
        }
    }
}

}  // namespace rd
