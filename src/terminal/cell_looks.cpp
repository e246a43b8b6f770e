// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/cell_looks.h"

#include "platform/cp437.h"
#include "platform/ega_colour.h"
#include "terminal/colour.h"

namespace rd {

namespace {

constexpr char32_t kFullBlock = U'\u2588';
constexpr char32_t kSingleHorizontal = U'\u2500';
constexpr char32_t kDoubleHorizontal = U'\u2550';

// How the 40-column screen fills the second terminal column of a cell. The
// PC drew a 40-column cell twice as wide, so a glyph that touches its right
// edge should touch the next column's left edge:
//   176..178 shades, 219 full block, 220 lower half, 223 upper half: repeated
//   221 left half block:  full block, then blank
//   222 right half block: blank, then full block
//   single line to the right (─):  192 └ 193 ┴ 194 ┬ 195 ├ 196 ─ 197 ┼ 199 ╟
//                                  208 ╨ 210 ╥ 211 ╙ 214 ╓ 215 ╫ 218 ┌
//   double line to the right (═):  198 ╞ 200 ╚ 201 ╔ 202 ╩ 203 ╦ 204 ╠ 205 ═
//                                  206 ╬ 207 ╧ 209 ╤ 212 ╘ 213 ╒ 216 ╪
//   everything else (letters, symbols, lines ending in the cell such as
//   179 │ 180 ┤ 187 ╗ 191 ┐ 217 ┘): blank, in the cell's colours.
char32_t secondColumn(std::uint8_t code) {
    switch (code) {
        case 176: case 177: case 178: case 219: case 220: case 223:
            return cp437ToUnicode(code);
        case 221:
            return U' ';
        case 222:
            return kFullBlock;
        case 192: case 193: case 194: case 195: case 196: case 197: case 199:
        case 208: case 210: case 211: case 214: case 215: case 218:
            return kSingleHorizontal;
        case 198: case 200: case 201: case 202: case 203: case 204: case 205:
        case 206: case 207: case 209: case 212: case 213: case 216:
            return kDoubleHorizontal;
        default:
            return U' ';
    }
}

struct GlyphTables {
    std::array<char32_t, 256> single{};  // 80 columns: the glyph itself
    std::array<char32_t, 256> left{};    // 40 columns, first terminal column
    std::array<char32_t, 256> right{};   // 40 columns, second terminal column
};

// The codes whose glyph is a plain background fill: a blank in every table.
bool blankCode(std::uint8_t code) { return code == 0 || code == ' ' || code == 255; }

const GlyphTables& glyphTables() {
    static const GlyphTables tables = [] {
        GlyphTables t;
        for (int i = 0; i < 256; ++i) {
            const auto code = static_cast<std::uint8_t>(i);
            const char32_t glyph = blankCode(code) ? U' ' : cp437ToUnicode(code);
            t.single[code] = glyph;
            t.left[code] = code == 221 ? kFullBlock : code == 222 ? U' ' : glyph;
            t.right[code] = blankCode(code) ? U' ' : secondColumn(code);
        }
        return t;
    }();
    return tables;
}

std::uint32_t packRgb(Rgb c) { return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b; }

int luma(Rgb c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

}  // namespace

char32_t otherHalf(char32_t glyph) {
    switch (glyph) {
        case U'\u2580': return U'\u2584';
        case U'\u2584': return U'\u2580';
        case U'\u258C': return U'\u2590';
        case U'\u2590': return U'\u258C';
        default: return 0;
    }
}

std::uint32_t CellLooks::foreground(int egaColour) const {
    const Rgb rgb = egaToRgb(egaColour & 63);
    switch (colours_) {
        case ColorMode::truecolor: return packRgb(rgb);
        case ColorMode::xterm256: return static_cast<std::uint32_t>(nearestXterm256(rgb));
        case ColorMode::ansi16: return static_cast<std::uint32_t>(ansiFor(egaColour, 16));
        case ColorMode::ansi8: {
            // Bold where the choice of 16 is the bright form of the choice of
            // 8, and only where bold shows the bright half; elsewhere bold is
            // only thicker (mlterm), and a light colour would come out dark.
            const int dim = ansiFor(egaColour, 8);
            const int bright = ansiFor(egaColour, 16);
            return static_cast<std::uint32_t>(bold_ && boldIsBright_ && bright == dim + 8 ? bright : dim);
        }
        case ColorMode::monochrome: return bold_ && luma(rgb) > 0xAA ? 1 : 0;
    }
    return 0;
}

std::uint32_t CellLooks::background(int egaColour) const {
    const Rgb rgb = egaToRgb(egaColour & 63);
    switch (colours_) {
        case ColorMode::ansi8: return static_cast<std::uint32_t>(ansiFor(egaColour, 8));
        case ColorMode::monochrome: return luma(rgb) >= 0x80 ? 1 : 0;
        default: return foreground(egaColour);
    }
}

void CellLooks::frame(const ScreenImage& image, TermFrame& target) const {
    const GlyphTables& glyphs = glyphTables();
    const bool colour = colours_ != ColorMode::monochrome;
    const Palette foregrounds = shownForegrounds(image, colour ? choice_ : PlayerColours::game);
    std::array<std::uint32_t, 16> fg;
    std::array<std::uint32_t, 16> fill;  // a blank showing palette colour i
    for (std::size_t i = 0; i < fg.size(); ++i) {
        fg[i] = foreground(foregrounds[i]);
        fill[i] = background(image.palette[i]);
    }
    target.border = background(image.border);
    const auto look = [&](char32_t glyph, std::uint8_t attr) {
        if (glyph == U' ') return TermCell{U' ', kAnyFg, fill[(attr >> 4) & 7]};
        // A full block is a blank in its colour, the nearest background
        // where there is no bright one: never the glyph, which shows the
        // font's gaps.
        if (glyph == kFullBlock) return TermCell{U' ', kAnyFg, fill[attr & 15]};
        return TermCell{glyph, fg[attr & 15], fill[(attr >> 4) & 7]};
    };
    for (int row = 0; row < kRows; ++row) {
        const Cell* src = &image.cells[static_cast<std::size_t>(row * kMaxCols)];
        TermCell* dst = &target.cells[static_cast<std::size_t>(row * kTerminalColumns)];
        if (image.width == 40) {
            for (int c = 0; c < 40; ++c) {
                dst[2 * c] = look(glyphs.left[src[c].ch], src[c].attr);
                dst[2 * c + 1] = look(glyphs.right[src[c].ch], src[c].attr);
            }
        } else {
            for (int c = 0; c < kTerminalColumns; ++c) dst[c] = look(glyphs.single[src[c].ch], src[c].attr);
        }
    }
    if (isRoundScreen(image) && (!colour || choice_ == PlayerColours::distinct)) numberPlayers(image, foregrounds, target);
}

void CellLooks::numberPlayers(const ScreenImage& image, const Palette& foregrounds, TermFrame& target) const {
    const bool colour = colours_ != ColorMode::monochrome;
    for (int row = 2; row <= 22; ++row) {
        for (int col = 2; col <= 21; ++col) {
            const int base = baseOwner(image, row, col);
            const int marker = colour ? 0 : markerOwner(image, row, col);
            if (base == 0 && marker == 0) continue;
            TermCell* cell = &target.cells[static_cast<std::size_t>((row - 1) * kTerminalColumns + 2 * (col - 1))];
            const char32_t digit = static_cast<char32_t>(U'0' + (base != 0 ? base : marker));
            if (colour) {
                // On the player's colour, as the window draws it.
                const ShownCell shown = shownCell(image, foregrounds, choice_, row, col);
                cell[0] = TermCell{digit, foreground(shown.fg), background(shown.bg)};
                cell[1] = TermCell{U' ', kAnyFg, background(shown.bg)};
            } else {
                // The second column keeps the cell's background: plain for a
                // base on black, reverse for a marker on the floor.
                cell[1] = TermCell{digit, bold_ ? 1u : 0u, cell[1].bg};
            }
        }
    }
}

}  // namespace rd
