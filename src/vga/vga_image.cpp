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
// And which of its two colours a glyph shows at all: a blank shows only its
// background, the full block only its foreground, so a palette change of the
// other register leaves such a cell as it is.
struct GlyphMasks {
    std::array<std::uint16_t, kVgaCellHeight> rows{};
    bool showsFg = false;
    bool showsBg = false;
};
using FontMasks = std::array<GlyphMasks, 256>;
const FontMasks& fontMasks() {
    static const FontMasks masks = [] {
        FontMasks m{};
        const auto& font = vgaFont();
        for (int code = 0; code < 256; ++code) {
            GlyphMasks& glyph = m[static_cast<std::size_t>(code)];
            for (int y = 0; y < kVgaCellHeight; ++y) {
                const std::uint8_t bits = font[static_cast<std::size_t>(code)][static_cast<std::size_t>(y)];
                const bool ninth = isLineGraphics(static_cast<std::uint8_t>(code)) && (bits & 1) != 0;
                const auto row = static_cast<std::uint16_t>((bits << 1) | (ninth ? 1 : 0));
                glyph.rows[static_cast<std::size_t>(y)] = row;
                glyph.showsFg |= row != 0;
                glyph.showsBg |= row != 0x1FF;
            }
        }
        return m;
    }();
    return masks;
}

// vgaRgb of every 6-bit colour, looked up per drawn cell.
const std::array<VgaPixel, 64>& rgbTable() {
    static const auto table = [] {
        std::array<VgaPixel, 64> t{};
        for (int colour = 0; colour < 64; ++colour) t[static_cast<std::size_t>(colour)] = vgaRgb(colour);
        return t;
    }();
    return table;
}

// Stands for a colour the cell does not show: never a 6-bit colour.
constexpr std::uint8_t kNotShown = 0xFF;

// The glyph bit that each pixel column of a cell shows, Widen pixels a bit.
template <int Widen>
constexpr std::array<unsigned, 9 * Widen> kColumnBits = [] {
    std::array<unsigned, 9 * Widen> bits{};
    for (int x = 0; x < 9 * Widen; ++x) bits[static_cast<std::size_t>(x)] = 1u << (8 - x / Widen);
    return bits;
}();

// One cell's 16 rows of 9 x Widen pixels from its widened glyph rows; a
// select per pixel with fixed counts, which the compiler vectorises.
template <int Widen>
void drawGlyph(VgaPixel* line, const std::array<std::uint16_t, kVgaCellHeight>& rows, VgaPixel fg, VgaPixel bg) {
    const auto& columnBits = kColumnBits<Widen>;
    for (int y = 0; y < kVgaCellHeight; ++y, line += kVgaWidth) {
        const unsigned mask = rows[static_cast<std::size_t>(y)];
        for (std::size_t x = 0; x < columnBits.size(); ++x) line[x] = (mask & columnBits[x]) != 0 ? fg : bg;
    }
}

}  // namespace

VgaPixel vgaRgb(int egaColour) {
    const Rgb rgb = egaToRgb(egaColour);
    return (VgaPixel{rgb.r} << 16) | (VgaPixel{rgb.g} << 8) | VgaPixel{rgb.b};
}

VgaRasteriser::VgaRasteriser() : pixels_(static_cast<std::size_t>(kVgaWidth) * kVgaHeight, 0) { fontMasks();
    rgbTable();
}

VgaRect VgaRasteriser::update(const ScreenImage& screen) {
    if (screen.width != 40 && screen.width != 80) fatalRange("VgaRasteriser::update", "width", screen.width, "40 or 80");
    if (screen.border > 63) fatalRange("VgaRasteriser::update", "border", screen.border, "0..63");
    for (const std::uint8_t colour : screen.palette) {
        if (colour > 63) fatalRange("VgaRasteriser::update", "palette colour", colour, "0..63");
    }
    if (screen.width != width_) {
        // Both widths fill all 720 columns, so redrawing every cell repaints the whole image.
        for (auto& d : drawn_) d.valid = false;
        width_ = screen.width;
    }
    border_ = vgaRgb(screen.border);
    const int cellWidth = kVgaWidth / width_;
    int left = kVgaWidth, top = kVgaHeight, right = 0, bottom = 0;
    cellsDrawn_ = 0;
    runs_.clear();
    const Palette foregrounds = shownForegrounds(screen, choice_);
    const bool numberedBases = choice_ == PlayerColours::distinct && isRoundScreen(screen);
    for (int row = 1; row <= kRows; ++row) {
        for (int col = 1; col <= width_; ++col) {
            // Attribute bits 0..3 pick the foreground register, bits 4..6 the
            // background; bit 7 (blink) is ignored, the image never blinks.
            const Cell& cell = screen.at(row, col);
            ShownCell shown{cell.ch, foregrounds[cell.attr & 0x0F], screen.palette[(cell.attr >> 4) & 0x07]};
            if (numberedBases && cell.ch == kBaseCode) shown = shownCell(screen, foregrounds, choice_, row, col);
            const GlyphMasks& glyph = fontMasks()[shown.ch];
            const std::uint8_t fg = glyph.showsFg ? shown.fg : kNotShown;
            const std::uint8_t bg = glyph.showsBg ? shown.bg : kNotShown;
            DrawnCell& drawn = drawn_[static_cast<std::size_t>((row - 1) * kMaxCols + (col - 1))];
            // A cell whose attribute changed but whose shown colours did not
            // looks the same and is not drawn again; so a palette change
            // redraws only the cells that show the changed register.
            if (drawn.valid && drawn.ch == shown.ch && drawn.fg == fg && drawn.bg == bg) continue;
            drawn = {shown.ch, fg, bg, true};
            drawCell(row, col, cellWidth, glyph.rows, fg == kNotShown ? 0 : rgbTable()[fg], bg == kNotShown ? 0 : rgbTable()[bg]);
            ++cellsDrawn_;
            const int x = (col - 1) * cellWidth;
            const int y = (row - 1) * kVgaCellHeight;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + cellWidth);
            bottom = std::max(bottom, y + kVgaCellHeight);
            if (!runs_.empty() && runs_.back().y == y && runs_.back().x + runs_.back().w == x) {
                runs_.back().w += cellWidth;
            } else {
                runs_.push_back({x, y, cellWidth, kVgaCellHeight});
            }
        }
    }
    if (cellsDrawn_ == 0) return {};
    return {left, top, right - left, bottom - top};
}

void VgaRasteriser::drawCell(int row, int col, int cellWidth, const std::array<std::uint16_t, kVgaCellHeight>& rows, VgaPixel fg, VgaPixel bg) {
    VgaPixel* line = pixels_.data() + static_cast<std::size_t>((row - 1) * kVgaCellHeight) * kVgaWidth +
                     static_cast<std::size_t>((col - 1) * cellWidth);
    if (cellWidth == 9) {
        drawGlyph<1>(line, rows, fg, bg);
    } else {
        drawGlyph<2>(line, rows, fg, bg);  // 40 columns: each glyph pixel doubled across
    }
}

}  // namespace rd
