// SPDX-License-Identifier: GPL-2.0-or-later
#include "vga/vga_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ega_colour.h"
#include "platform/text_console.h"
#include "vga/psf1.h"

namespace rd {
namespace {

// What a cell's pixel (x, y) must be, from the font file: x counts glyph
// columns 0..8, the 9th repeating the 8th only for the line-drawing codes.
bool glyphPixel(std::uint8_t code, int x, int y) {
    const std::uint8_t bits = test::font().glyphs.at(code)[static_cast<std::size_t>(y)];
    if (x < 8) return (bits >> (7 - x)) & 1;
    return code >= 0xC0 && code <= 0xDF && (bits & 1);
}

VgaPixel pixelAt(const VgaRasteriser& r, int x, int y) { return r.pixels()[static_cast<std::size_t>(y * kVgaWidth + x)]; }

constexpr int kFg = 15, kBg = 1;  // white on blue in the default palette: 63 and 1

// The named glyphs the VGA image depends on: the code, what the font's Unicode
// table must say it shows (so the font is in code page 437 order), and where
// its 9th column carries a pixel.
struct GlyphCase {
    const char* name;
    std::uint8_t code;
    char32_t shows;
    bool ninthColumnLit;
};
const GlyphCase kGlyphCases[] = {
    {"mouse letter M (8th column lit, 9th background)", 'M', U'M', false},
    {"box corner 0xC0 (line runs on into the 9th)", 0xC0, U'\u2514', true},
    {"double corner 0xC9", 0xC9, U'\u2554', true},
    {"full block 219", 219, U'\u2588', true},
    {"smiley 2", 2, U'\u263B', false},
    {"integral top 0xF4, above 0xDF (8th lit, 9th background)", 0xF4, U'\u2320', false},
};

TEST(VgaGlyph, NamedCellsMatchTheFontFileAtBothWidths) {
    for (const GlyphCase& c : kGlyphCases) {
        SCOPED_TRACE(c.name);
        const auto& shows = test::font().shows.at(c.code);
        EXPECT_NE(std::find(shows.begin(), shows.end(), c.shows), shows.end()) << "font not in code page 437 order";
        bool eighthLit = false;
        for (int y = 0; y < 16; ++y) eighthLit |= glyphPixel(c.code, 7, y);
        ASSERT_TRUE(eighthLit) << "case does not test the 9th column";
        for (const int width : {80, 40}) {
            SCOPED_TRACE(width);
            TextConsole console;
            console.setWidth(width);
            console.setColor(kFg, kBg);
            console.locate(3, 5);
            console.print(std::string(1, static_cast<char>(c.code)));
            VgaRasteriser r;
            r.update(console.image());
            const int cellWidth = kVgaWidth / width;
            const int x0 = 4 * cellWidth, y0 = 2 * 16;
            bool ninthLit = false;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < cellWidth; ++x) {
                    const int glyphX = x * 9 / cellWidth;
                    const VgaPixel want = glyphPixel(c.code, glyphX, y) ? vgaRgb(63) : vgaRgb(1);
                    ASSERT_EQ(pixelAt(r, x0 + x, y0 + y), want) << "pixel " << x << "," << y;
                    if (glyphX == 8) ninthLit |= pixelAt(r, x0 + x, y0 + y) == vgaRgb(63);
                }
            }
            EXPECT_EQ(ninthLit, c.ninthColumnLit);
        }
    }
}

TEST(VgaGlyph, EveryCodeMatchesTheFontFileAtBothWidths) {
    for (const int width : {80, 40}) {
        SCOPED_TRACE(width);
        ScreenImage screen;
        screen.width = width;
        for (int i = 0; i < 256; ++i) {
            screen.cells[static_cast<std::size_t>(i / width * kMaxCols + i % width)] = Cell{static_cast<std::uint8_t>(i), 0x1F};
        }
        VgaRasteriser r;
        r.update(screen);
        const int cellWidth = kVgaWidth / width;
        for (int code = 0; code < 256; ++code) {
            const int x0 = code % width * cellWidth, y0 = code / width * 16;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < cellWidth; ++x) {
                    const bool lit = pixelAt(r, x0 + x, y0 + y) == vgaRgb(63);
                    ASSERT_EQ(lit, glyphPixel(static_cast<std::uint8_t>(code), x * 9 / cellWidth, y))
                        << "code " << code << " pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST(VgaGlyph, TheGeneratedTableIsTheFontFile) {
    for (int code = 0; code < 256; ++code) EXPECT_EQ(vgaFont()[static_cast<std::size_t>(code)], test::font().glyphs.at(static_cast<std::size_t>(code))) << code;
}

TEST(VgaColour, SixBitColoursAsRgb) {
    const std::map<int, VgaPixel> cases = {{0, 0x000000}, {1, 0x0000AA}, {20, 0xAA5500}, {7, 0xAAAAAA}, {56, 0x555555}, {63, 0xFFFFFF}, {13, 0xAA00FF}, {48, 0x555500}};
    for (const auto& [colour, rgb] : cases) EXPECT_EQ(vgaRgb(colour), rgb) << colour;
    for (int colour = 0; colour < 64; ++colour) {
        const Rgb rgb = egaToRgb(colour);
        EXPECT_EQ(vgaRgb(colour), VgaPixel(rgb.r << 16 | rgb.g << 8 | rgb.b)) << colour;
    }
}

// A palette where every register shows a different colour from the default.
Palette shuffledPalette() {
    Palette p{};
    for (int i = 0; i < 16; ++i) p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 23 + 11) % 64);
    return p;
}

TEST(VgaColour, EveryAttributeThroughAChangedPalette) {
    // The upper half block 0xDF: its top rows show the foreground, its bottom
    // rows the background, both in the 9th column too.
    ScreenImage screen;
    screen.palette = shuffledPalette();
    for (int attr = 0; attr < 256; ++attr) screen.cells[static_cast<std::size_t>(attr)] = Cell{0xDF, static_cast<std::uint8_t>(attr)};
    VgaRasteriser r;
    r.update(screen);
    for (int attr = 0; attr < 256; ++attr) {
        const int x0 = attr % 80 * 9, y0 = attr / 80 * 16;
        const VgaPixel fg = vgaRgb(screen.palette[static_cast<std::size_t>(attr & 15)]);
        const VgaPixel bg = vgaRgb(screen.palette[static_cast<std::size_t>((attr >> 4) & 7)]);  // bit 7 never blinks
        for (const int x : {0, 8}) {
            EXPECT_EQ(pixelAt(r, x0 + x, y0 + 0), fg) << "attr " << attr;
            EXPECT_EQ(pixelAt(r, x0 + x, y0 + 15), bg) << "attr " << attr;
        }
    }
}

TEST(VgaColour, BorderIsPaletteRegisterZero) {
    TextConsole console;
    VgaRasteriser r;
    r.update(console.image());
    EXPECT_EQ(r.border(), vgaRgb(0));
    console.setPalette(0, 42);
    const VgaRect changed = r.update(console.image());
    EXPECT_EQ(r.border(), vgaRgb(42));
    // Every blank cell of the cleared screen has background 0: all repaint.
    EXPECT_EQ(r.cellsDrawnLastUpdate(), 2000);
    EXPECT_EQ(changed, (VgaRect{0, 0, kVgaWidth, kVgaHeight}));
    EXPECT_EQ(pixelAt(r, 719, 399), vgaRgb(42));
}

// After a first full drawing, what each later change redraws.
class VgaDirtyCells : public ::testing::Test {
  protected:
    void SetUp() override {
        console.setWidth(40);
        console.setColor(7);
        for (int row = 2; row <= 22; ++row) {
            console.locate(row, 2);
            console.print(std::string(20, '\xDB'));
        }
        console.setColor(2, 7);
        console.locate(5, 6);
        console.print("\x02");
        first = r.update(console.image());
    }
    void put(int row, int col, int fg, int bg, char code) {
        console.setColor(fg, bg);
        console.locate(row, col);
        console.print(std::string(1, code));
    }
    TextConsole console;
    VgaRasteriser r;
    VgaRect first;
};

TEST_F(VgaDirtyCells, FirstUpdateAndWidthChangeDrawEveryCell) {
    EXPECT_EQ(r.cellsDrawnLastUpdate(), 1000);
    EXPECT_EQ(first, (VgaRect{0, 0, kVgaWidth, kVgaHeight}));
    console.setWidth(80);
    EXPECT_EQ(r.update(console.image()), (VgaRect{0, 0, kVgaWidth, kVgaHeight}));
    EXPECT_EQ(r.cellsDrawnLastUpdate(), 2000);
}

TEST_F(VgaDirtyCells, NothingChangedDrawsNothing) {
    EXPECT_TRUE(r.update(console.image()).empty());
    EXPECT_EQ(r.cellsDrawnLastUpdate(), 0);
    put(10, 10, 7, 0, '\xDB');  // the same code and colours written again
    EXPECT_TRUE(r.update(console.image()).empty());
}

TEST_F(VgaDirtyCells, AFewChangedCellsRedrawOnlyThoseCells) {
    put(4, 3, 0, 7, 'M');
    put(7, 9, 0, 7, 'M');
    put(6, 5, 5, 7, 'G');
    const VgaRect changed = r.update(console.image());
    EXPECT_EQ(r.cellsDrawnLastUpdate(), 3);
    // Columns 3..9 and rows 4..7 at 18 x 16 pixels a cell.
    EXPECT_EQ(changed, (VgaRect{2 * 18, 3 * 16, 7 * 18, 4 * 16}));
    EXPECT_EQ(pixelAt(r, 2 * 18, 3 * 16), vgaRgb(7));  // M's top-left is background
    EXPECT_EQ(r.drawnRuns(), (std::vector<VgaRect>{{2 * 18, 3 * 16, 18, 16}, {4 * 18, 5 * 16, 18, 16}, {8 * 18, 6 * 16, 18, 16}}));
}

TEST_F(VgaDirtyCells, NeighbouringCellsOfARowDrawAsOneRun) {
    put(4, 3, 0, 7, 'M');
    put(4, 4, 0, 7, 'M');
    put(4, 5, 0, 7, 'M');
    put(4, 7, 0, 7, 'M');
    put(5, 40, 0, 7, 'M');
    put(6, 1, 0, 7, 'M');  // the next row's first cell is no part of the run before
    r.update(console.image());
    EXPECT_EQ(r.drawnRuns(), (std::vector<VgaRect>{{2 * 18, 3 * 16, 3 * 18, 16}, {6 * 18, 3 * 16, 18, 16},
                                                   {39 * 18, 4 * 16, 18, 16}, {0, 5 * 16, 18, 16}}));
    EXPECT_TRUE(r.update(console.image()).empty());
    EXPECT_TRUE(r.drawnRuns().empty());
}

TEST_F(VgaDirtyCells, APaletteChangeRecoloursOnlyCellsShowingThatRegister) {
    console.setPalette(2, 63);  // the one smiley's colour flashes white
    const VgaRect flashed = r.update(console.image());
    EXPECT_EQ(r.cellsDrawnLastUpdate(), 1);
    EXPECT_EQ(flashed, (VgaRect{5 * 18, 4 * 16, 18, 16}));
    // The floor blocks show register 7 as foreground, the smiley on the floor
    // as background; the blank cells around show only register 0.
    console.setPalette(7, 56);
    EXPECT_EQ(r.update(console.image()), (VgaRect{18, 16, 20 * 18, 21 * 16}));
    EXPECT_EQ(r.cellsDrawnLastUpdate(), 20 * 21);
}

TEST_F(VgaDirtyCells, AnAttributeThatShowsTheSameColoursDrawsNothing) {
    console.setPalette(9, 2);  // register 9 now shows what register 2 does
    r.update(console.image());
    EXPECT_EQ(r.cellsDrawnLastUpdate(), 0);
    put(5, 6, 9, 7, '\x02');
    EXPECT_TRUE(r.update(console.image()).empty());
}

// The round's screen with all four players: each one's base, marker and
// side-panel label, and a cell of the red band of a round's end.
class VgaPlayerColours : public ::testing::Test {
  protected:
    void SetUp() override {
        console.setWidth(40);
        console.setPalette(3, 13);
        console.setPalette(2, 48);
        console.setColor(7);
        for (int row = 2; row <= 22; ++row) {
            console.locate(row, 2);
            console.print(std::string(20, '\xDB'));
        }
        for (int p = 1; p <= 4; ++p) {
            put(3 + 4 * p, 5 + p, p, 0, '\xB2');
            put(2 + p, 15, p, 7, '\x02');
            console.setColor(p, 0);
            console.locate(3 * p + 2, 23);
            console.print("PLAYER");
        }
        put(13, 30, 15, 4, ' ');
    }
    void put(int row, int col, int fg, int bg, char code) {
        console.setColor(fg, bg);
        console.locate(row, col);
        console.print(std::string(1, code));
    }
    // Every pixel of cell (row, col) is the glyph `code` in fg on bg.
    void expectCell(const VgaRasteriser& r, int row, int col, std::uint8_t code, VgaPixel fg, VgaPixel bg) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 18; ++x) {
                const VgaPixel want = glyphPixel(code, x / 2, y) ? fg : bg;
                ASSERT_EQ(pixelAt(r, (col - 1) * 18 + x, (row - 1) * 16 + y), want)
                    << "cell " << row << "," << col << " pixel " << x << "," << y;
            }
        }
    }
    TextConsole console;
};

TEST_F(VgaPlayerColours, BasesMarkersAndLabelsTakeTheDistinctColoursAndBasesTheirNumbers) {
    VgaRasteriser r;
    r.update(console.image());
    r.setPlayerColours(PlayerColours::distinct);
    r.update(console.image());
    // Players 2 and 3: a base, a marker and the six letters of a label
    // each; players 1 and 4 keep the game's colours, and only their bases change.
    EXPECT_EQ(r.cellsDrawnLastUpdate(), 2 * 8 + 2);
    constexpr int kShown[5] = {0, 1, 22, 47, 4};
    constexpr int kNumber[5] = {0, 63, 0, 0, 63};  // white on the dark blue and red, black on the others
    for (int p = 1; p <= 4; ++p) {
        SCOPED_TRACE(p);
        expectCell(r, 3 + 4 * p, 5 + p, static_cast<std::uint8_t>('0' + p), vgaRgb(kNumber[p]), vgaRgb(kShown[p]));
        expectCell(r, 2 + p, 15, 2, vgaRgb(kShown[p]), vgaRgb(7));
        expectCell(r, 3 * p + 2, 23, 'P', vgaRgb(kShown[p]), vgaRgb(0));
    }
    expectCell(r, 13, 30, ' ', vgaRgb(63), vgaRgb(4));
    // A capture's flash shows white as ever, the number on it.
    console.setPalette(3, 63);
    r.update(console.image());
    expectCell(r, 15, 8, '3', vgaRgb(0), vgaRgb(63));
    expectCell(r, 5, 15, 2, vgaRgb(63), vgaRgb(7));
    console.setPalette(3, 13);
    // Back to the game's colours: the very image of a display that never chose.
    r.setPlayerColours(PlayerColours::game);
    r.update(console.image());
    VgaRasteriser fresh;
    fresh.update(console.image());
    EXPECT_TRUE(std::equal(r.pixels(), r.pixels() + kVgaWidth * kVgaHeight, fresh.pixels()));
}

TEST_F(VgaPlayerColours, TheMenusAt80ColumnsStayAsTheGameShowsThem) {
    console.setWidth(80);
    console.setColor(2);
    console.locate(5, 10);
    console.print("\xB2 Player 2");
    VgaRasteriser game;
    game.update(console.image());
    VgaRasteriser distinct;
    distinct.setPlayerColours(PlayerColours::distinct);
    distinct.update(console.image());
    EXPECT_TRUE(std::equal(game.pixels(), game.pixels() + kVgaWidth * kVgaHeight, distinct.pixels()));
}

}  // namespace
}  // namespace rd
