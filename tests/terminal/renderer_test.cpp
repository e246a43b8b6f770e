// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <map>
#include <random>

#include "platform/cp437.h"
#include "platform/player_colours.h"
#include "terminal/emulated_terminal.h"

// The renderer's bytes go into libvterm, a real terminal emulator, and the
// emulated screen is compared with the model cell by cell: what each cell
// looks like, glyph and colours (terminal/emulated_terminal.h).

namespace rd {
namespace {

// A cell of a terminal scribbled over before a frame: a changed cell shows
// its new look; an unchanged one still shows the scribble, or its look where
// the renderer found writing it again shorter than moving over it.
std::string afterScribble(const Emulator& emu, int row, int col, bool changed, const test::Look& now, ColorMode mode) {
    if (emu.glyph(row, col) == Emulator::kMarker) return changed ? "not drawn" : "";
    std::string why;
    const test::Look shown = test::shownLook(emu.cell(row, col), mode, why);
    if (!why.empty()) return why;
    if (!(shown == now)) return test::describe(shown) + " for " + test::describe(now) + (changed ? "" : " (unchanged)");
    return "";
}

// A renderer and the terminal it draws on.
struct Rig {
    Rig(ColorMode mode, int cols = 80, int rows = 25, bool bce = false)
        : renderer(TerminalFeatures{.colours = mode, .backColourErase = bce}), emu(cols, rows) {
        renderer.setTerminalSize(cols, rows);
        emu.feed(renderer.enterSequence());
    }
    const std::string& frame(const ScreenImage& image) {
        out.clear();
        renderer.renderFrame(image, out);
        emu.feed(out);
        return out;
    }
    std::string differences(const ScreenImage& image) const { return rd::differences(emu, image, renderer.colorMode()); }

    ScreenRenderer renderer;
    Emulator emu;
    std::string out;
};

// Every code in turn, with foregrounds and backgrounds cycling apart.
ScreenImage glyphCard(int width) {
    ScreenImage image;
    image.width = width;
    for (int row = 1; row <= kRows; ++row) {
        for (int col = 1; col <= width; ++col) {
            const int n = (row - 1) * width + (col - 1);
            image.cells[static_cast<std::size_t>((row - 1) * kMaxCols + col - 1)] =
                Cell{static_cast<std::uint8_t>(n % 256), static_cast<std::uint8_t>(n % 16 + 16 * (n / 7 % 8))};
        }
    }
    return image;
}

class RendererTest : public ::testing::TestWithParam<ColorMode> {};

const char* modeName(ColorMode mode) {
    switch (mode) {
        case ColorMode::truecolor: return "truecolor";
        case ColorMode::xterm256: return "xterm256";
        case ColorMode::ansi16: return "ansi16";
        case ColorMode::ansi8: return "ansi8";
        case ColorMode::monochrome: return "monochrome";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(EveryColourMode, RendererTest,
                         ::testing::Values(ColorMode::truecolor, ColorMode::xterm256, ColorMode::ansi16, ColorMode::ansi8,
                                           ColorMode::monochrome),
                         [](const auto& info) { return modeName(info.param); });

TEST_P(RendererTest, EveryGlyphAndColourAtBothWidths) {
    for (const int width : {80, 40}) {
        Rig rig(GetParam());
        const ScreenImage image = glyphCard(width);
        rig.frame(image);
        EXPECT_EQ(rig.differences(image), "") << width << " columns";
    }
}

TEST_P(RendererTest, APaletteChangeResendsExactlyTheRecolouredCells) {
    Rig rig(GetParam());
    ScreenImage image = glyphCard(40);
    rig.frame(image);
    const ScreenImage before = image;
    image.palette[3] = 13;  // the round's cyan
    image.palette[2] = 48;  // and green
    image.palette[9] = 9;   // the same colour again: nothing to send

    rig.emu.scribble();
    rig.frame(image);
    for (int row = 1; row <= kRows; ++row) {
        for (int col = 1; col <= 80; ++col) {
            const test::Look now = expectedAt(image, 80, 25, row, col, GetParam());
            const bool recoloured = !(expectedAt(before, 80, 25, row, col, GetParam()) == now);
            ASSERT_EQ(afterScribble(rig.emu, row, col, recoloured, now, GetParam()), "") << row << "," << col;
        }
    }
}

TEST_P(RendererTest, WidthSwitchesThroughTheConsole) {
    Rig rig(GetParam());
    TextConsole console;
    const auto show = [&](const char* step) {
        rig.frame(console.image());
        EXPECT_EQ(rig.differences(console.image()), "") << step;
    };
    console.setColor(14, 1);
    console.locate(3, 70);
    console.print(cp437("80 columns ╔═╗"));
    show("80 columns");
    console.setWidth(40);
    console.setColor(12, 1);
    console.locate(2, 35);
    console.print(cp437("╔═╗ ▌▐█░"));
    console.setPalette(1, 9);
    show("40 columns");
    console.setWidth(80);
    console.locate(25, 75);
    console.print("bye");
    show("80 columns again");
}

// The round's screen with all four players: each one's base, marker and
// side-panel label, and a cell of the red band of a round's end.
ScreenImage roundWithPlayers() {
    TextConsole console;
    console.setWidth(40);
    console.setPalette(3, 13);
    console.setPalette(2, 48);
    const auto put = [&](int row, int col, int fg, int bg, std::string_view text) {
        console.setColor(fg, bg);
        console.locate(row, col);
        console.print(text);
    };
    for (int row = 2; row <= 22; ++row) put(row, 2, 7, 0, std::string(20, '\xDB'));
    for (int p = 1; p <= 4; ++p) {
        put(3 + 4 * p, 5 + p, p, 0, "\xB2");
        put(2 + p, 15, p, 7, "\x02");
        put(3 * p + 2, 23, p, 0, "PLAYER");
    }
    put(13, 30, 15, 4, " ");
    return console.image();
}

TEST_P(RendererTest, DistinctColoursChangeOnlyThePlayersAndNumberTheBases) {
    const ColorMode mode = GetParam();
    const bool colour = mode != ColorMode::monochrome;
    const ScreenImage image = roundWithPlayers();
    Rig game(mode);
    game.frame(image);
    Rig distinct(mode);
    distinct.renderer.setPlayerColours(PlayerColours::distinct);
    distinct.frame(image);
    constexpr int kShown[5] = {0, 1, 22, 47, 4};
    constexpr int kNumber[5] = {0, 63, 0, 0, 63};  // white on the dark blue and red, black on the others
    std::string why;
    const auto look = [&](const Rig& rig, int row, int column) { return test::shownLook(rig.emu.cell(row, column), mode, why); };
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const int cellCol = (column + 1) / 2;
            const bool second = column % 2 == 0;
            const int base = baseOwner(image, row, cellCol);
            const int marker = markerOwner(image, row, cellCol);
            const int label = row >= 5 && row <= 14 && (row - 2) % 3 == 0 && cellCol >= 23 && cellCol <= 28 ? (row - 2) / 3 : 0;
            test::Look want = look(game, row, column);
            if (colour && base != 0) {
                want = second ? test::modelLook(U' ', 0, kShown[base], mode)
                              : test::modelLook(static_cast<char32_t>(U'0' + base), kNumber[base], kShown[base], mode);
            } else if (colour && marker != 0 && !second) {
                want = test::modelLook(U'\u263B', kShown[marker], 7, mode);
            } else if (colour && label != 0 && !second) {
                want = test::modelLook(static_cast<char32_t>("PLAYER"[cellCol - 23]), kShown[label], 0, mode);
            }
            ASSERT_EQ(look(distinct, row, column), want) << row << "," << column << why;
        }
    }
    // Without colour the numbers are there whatever the choice: bold, on
    // the cell's own background.
    if (!colour) {
        EXPECT_EQ(look(game, 7, 12), (test::Look{false, U'1', 1, 0})) << "player 1's base: ▓1";
        EXPECT_EQ(look(game, 7, 11), (test::Look{false, U'\u2593', 0, 0}));
        EXPECT_EQ(look(game, 5, 30), (test::Look{false, U'3', 1, 1})) << "player 3's marker: ☻3, reversed";
        EXPECT_EQ(look(game, 5, 29), (test::Look{false, U'\u263B', 0, 1}));
    }
}

TEST_P(RendererTest, RandomEditsOverManyFrames) {
    for (const bool bce : {false, true}) {
        SCOPED_TRACE(bce ? "erases in the background colour" : "no bce");
        Rig rig(GetParam(), 80, 25, bce);
        // A second terminal is scribbled over before every frame: afterwards it
        // shows the frame's content exactly where the screen changed.
        Emulator scribbled(80, 25);
        scribbled.feed(rig.renderer.enterSequence());
        ScreenImage image;
        std::mt19937 random(2024);
        const auto draw = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        ScreenImage previous = image;
        for (int frame = 0; frame < 300; ++frame) {
            if (draw(30) == 0) {  // setWidth: blanks in 7 on 0, default palette
                image = ScreenImage{};
                image.width = image.width == 80 && frame % 2 ? 40 : 80;
            }
            const int edits = draw(4) == 0 ? 0 : 1 + draw(200);
            for (int i = 0; i < edits; ++i) {
                Cell& cell = image.cells[static_cast<std::size_t>(draw(kRows) * kMaxCols + draw(image.width))];
                cell = Cell{static_cast<std::uint8_t>(draw(256)), static_cast<std::uint8_t>(draw(128))};
            }
            if (draw(5) == 0) image.palette[static_cast<std::size_t>(draw(16))] = static_cast<std::uint8_t>(draw(64));
            if (draw(10) == 0) image.border = static_cast<std::uint8_t>(draw(64));

            scribbled.scribble();
            const std::string& out = rig.frame(image);
            scribbled.feed(out);
            ASSERT_EQ(rig.differences(image), "") << "frame " << frame;
            for (int row = 1; row <= kRows; ++row) {
                for (int col = 1; col <= 80; ++col) {
                    const test::Look was = expectedAt(previous, 80, 25, row, col, GetParam());
                    const test::Look now = expectedAt(image, 80, 25, row, col, GetParam());
                    const bool changed = frame == 0 || !(was == now);
                    ASSERT_EQ(afterScribble(scribbled, row, col, changed, now, GetParam()), "")
                        << "frame " << frame << " at " << row << "," << col;
                }
            }
            previous = image;
        }
    }
}

// The menu's flash: a new colour behind every blank. Where erases fill with
// the background, an erase and the text again; elsewhere every blank again.
TEST_P(RendererTest, ANewBackgroundEverywhereIsAnEraseWhereTheTerminalHasBce) {
    ScreenImage image;
    for (int col = 1; col <= 30; ++col) image.cells[static_cast<std::size_t>(11 * kMaxCols + col + 20)] = Cell{'x', 0x0E};
    std::size_t bytes[2] = {};
    for (const bool bce : {false, true}) {
        Rig rig(GetParam(), 80, 25, bce);
        ScreenImage frame = image;
        rig.frame(frame);
        frame.palette[0] = 62;  // yellow behind everything
        bytes[bce] = rig.frame(frame).size();
        EXPECT_EQ(rig.differences(frame), "") << (bce ? "bce" : "no bce");
    }
    EXPECT_LT(bytes[1] * 5, bytes[0]) << bytes[1] << " with bce, " << bytes[0] << " without";
}

TEST_P(RendererTest, CentredInALargerTerminalWithTheBorderColour) {
    for (const auto& [cols, rows] : {std::pair{100, 31}, std::pair{81, 26}, std::pair{80, 40}, std::pair{133, 25}}) {
        Rig rig(GetParam(), cols, rows);
        ScreenImage image = glyphCard(40);
        image.border = 1;
        rig.frame(image);
        EXPECT_EQ(rig.differences(image), "") << cols << " x " << rows;

        image.border = 62;  // only the surround is painted again
        rig.emu.scribble();
        rig.frame(image);
        const int top = (rows - 25) / 2, left = (cols - 80) / 2;
        for (int row = 1; row <= rows; ++row) {
            for (int col = 1; col <= cols; ++col) {
                const bool inside = row > top && row <= top + 25 && col > left && col <= left + 80;
                if (inside) {
                    ASSERT_EQ(rig.emu.glyph(row, col), Emulator::kMarker) << row << "," << col;
                } else {
                    std::string why;
                    ASSERT_EQ(test::shownLook(rig.emu.cell(row, col), GetParam(), why),
                              test::modelLook(U' ', 0, 62, GetParam()))
                        << row << "," << col << " " << why;
                }
            }
        }
    }
}

TEST_P(RendererTest, NoticeWhileTheTerminalIsTooSmallThenAFullRedraw) {
    Rig rig(GetParam());
    const ScreenImage image = glyphCard(80);
    rig.frame(image);

    rig.emu.resize(60, 20);
    rig.renderer.setTerminalSize(60, 20);
    rig.frame(image);
    EXPECT_EQ(rig.emu.rowText(8), "    Please enlarge the terminal to 80 x 25 (now 60 x 20)    ") << rig.emu.allText();
    EXPECT_EQ(rig.emu.rowText(9), "                or try rattledash --window.                 ");
    EXPECT_EQ(rig.emu.rowText(11), "       Agrande la terminal a 80 x 25 (ahora 60 x 20)        ");
    EXPECT_EQ(rig.emu.rowText(12), "               o pruebe rattledash --window.                ");
    EXPECT_EQ(rig.emu.allText().find("\u263A"), std::string::npos);  // nothing of the game left
    EXPECT_EQ(rig.frame(image), "");

    rig.emu.resize(79, 40);  // wide enough in rows only
    rig.renderer.setTerminalSize(79, 40);
    rig.frame(image);
    EXPECT_NE(rig.emu.allText().find("(now 79 x 40)"), std::string::npos);

    rig.emu.resize(24, 8);  // the notice wraps at words
    rig.renderer.setTerminalSize(24, 8);
    rig.frame(image);
    EXPECT_EQ(rig.emu.rowText(1), "   Please enlarge the   ");
    EXPECT_EQ(rig.emu.rowText(2), "  terminal to 80 x 25   ");  // a size is never broken
    EXPECT_EQ(rig.emu.rowText(3), "      (now 24 x 8)      ");
    EXPECT_EQ(rig.emu.rowText(4), "         or try         ");
    EXPECT_EQ(rig.emu.rowText(5), "  rattledash --window.  ");

    rig.emu.resize(90, 27);
    rig.renderer.setTerminalSize(90, 27);
    rig.emu.scribble();
    rig.frame(image);
    EXPECT_EQ(rig.differences(image), "");
}

// In a tmux pane one row short of the screen the notice names tmux's way
// to give the row back; any other size, or outside tmux, it does not.
TEST(RendererNotice, InsideTmuxOneRowShortNamesTheStatusLine) {
    struct Case {
        bool tmux;
        int cols, rows;
        bool hint;
    };
    const Case cases[] = {{true, 80, 24, true}, {true, 100, 24, true}, {true, 80, 23, false},
                          {true, 79, 24, false}, {false, 80, 24, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows) + (c.tmux ? " in tmux" : ""));
        ScreenRenderer renderer(TerminalFeatures{.insideTmux = c.tmux});
        Emulator emu(c.cols, c.rows);
        renderer.setTerminalSize(c.cols, c.rows);
        std::string out;
        renderer.renderFrame(glyphCard(80), out);
        emu.feed(out);
        const std::string text = emu.allText();
        EXPECT_NE(text.find("(now " + std::to_string(c.cols) + " x " + std::to_string(c.rows) + ")"), std::string::npos);
        EXPECT_EQ(text.find("tmux's status line takes a row: tmux set status off") != std::string::npos, c.hint) << text;
        EXPECT_EQ(text.find("La barra de estado de tmux ocupa una fila: tmux set status off") != std::string::npos, c.hint);
    }
}

TEST_P(RendererTest, NothingForAnUnchangedFrameAndAllAfterInvalidate) {
    Rig rig(GetParam());
    ScreenImage image = glyphCard(40);
    const std::string first = rig.frame(image);
    EXPECT_EQ(first.substr(0, 8), "\x1b[?2026h");
    EXPECT_EQ(first.substr(first.size() - 8), "\x1b[?2026l");
    EXPECT_EQ(rig.frame(image), "");
    image.palette[15] = 63;  // the colour it had already
    image.cells[5].attr = static_cast<std::uint8_t>(image.cells[5].attr | 0x80);  // a blink bit shows as nothing
    EXPECT_EQ(rig.frame(image), "");

    rig.renderer.invalidate();
    rig.emu.scribble();
    EXPECT_EQ(rig.frame(image), first);
    EXPECT_EQ(rig.differences(image), "");
}

// Single edits after a blank screen in 7 on 0, each with the exact bytes of
// its frame; synchronized output only around a frame of more than one cell.
TEST(RendererBytes, ShortestMovesAndColourOnlyWhenItChanges) {
    struct Step {
        std::vector<std::tuple<int, int, char, std::uint8_t>> cells;  // row, col, char, attr
        std::string bytes;
    };
    const std::vector<Step> steps = {
        // The blanks took no foreground yet.
        {{{5, 10, 'A', 7}, {5, 11, 'B', 7}}, "\x1b[5;10H\x1b[38;2;170;170;170mAB"},
        {{{5, 14, 'C', 7}}, "  C"},          // two blanks in the pen are shorter than ESC[2C
        {{{6, 14, 'D', 7}}, "\x1b[B\bD"},    // down one, back one
        {{{6, 1, 'E', 7}}, "\rE"},           // to column 1
        {{{1, 1, 'F', 7}}, "\x1b[HF"},
        {{{1, 2, 'G', 0x1E}}, "\x1b[38;2;255;255;85;48;2;0;0;170mG"},
        {{{1, 3, 'H', 0x1F}}, "\x1b[38;2;255;255;255mH"},
        {{{1, 4, 'I', 0x0F}}, "\x1b[48;2;0;0;0mI"},
        {{{3, 80, 'J', 0x0F}, {4, 1, 'K', 0x0F}}, "\x1b[3;80HJ\x1b[4HK"},  // no trust in a pending wrap
        {{{4, 3, 'L', 0x0F}, {4, 7, 'M', 0x0F}, {20, 7, 'N', 0x0F}},
         "\x1b[?2026h L   M\x1b[16B\bN\x1b[?2026l"},
        {{{20, 6, 0x02, 0x0F}}, "\b\b\u263B"},
        // A blank and a full block on black in white take any pen with that background.
        {{{20, 7, ' ', 0x0F}}, " "},
        {{{20, 9, 0xDB, 0x70}}, ""},  // a black block on grey looks like the blank on black there
        {{{20, 10, 0xDB, 0x07}}, "  \x1b[48;2;170;170;170m "},
        {{{20, 11, ' ', 0x70}}, " "},  // the same fill as the grey block
    };
    ScreenRenderer renderer;
    ScreenImage image;
    std::string out;
    renderer.renderFrame(image, out);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        for (const auto& [row, col, ch, attr] : steps[i].cells) {
            image.cells[static_cast<std::size_t>((row - 1) * kMaxCols + col - 1)] = Cell{static_cast<std::uint8_t>(ch), attr};
        }
        out.clear();
        renderer.renderFrame(image, out);
        EXPECT_EQ(out, steps[i].bytes) << "step " << i;
    }
}

TEST(RendererBytes, Xterm256ColoursAsIndices) {
    ScreenRenderer renderer(ColorMode::xterm256);
    ScreenImage image;
    std::string out;
    renderer.renderFrame(image, out);
    image.cells[0] = Cell{'x', 0x1E};
    out.clear();
    renderer.renderFrame(image, out);
    EXPECT_EQ(out, "\x1b[H\x1b[38;5;227;48;5;19mx");
}

// With 8 colours a light colour is its nearest of the 8 (bold is only
// thicker in some terminals); on the Linux console, whose bold shows the
// bright colours, it is bold on its own dim colour: light blue is bold
// blue, but light grey plain white (xterm's 7f7f7f is nearer, but is no
// bright form of the white nearest among 8).
TEST(RendererBytes, EightColoursWithBoldOnlyWhereBoldIsBright) {
    struct Step {
        std::uint8_t attr;
        std::string plain, boldBright;
    };
    const std::vector<Step> steps = {{0x07, "\x1b[37mA", "\x1b[37mA"},
                                     {0x09, "\x1b[34mB", "\x1b[1;34mB"},
                                     {0x08, "\x1b[30mC", "\x1b[30mC"},
                                     {0x0E, "\x1b[33mD", "\x1b[33mD"},  // still bold
                                     {0x06, "\x1b[31mE", "\x1b[22;31mE"}};
    for (const bool boldIsBright : {false, true}) {
        ScreenRenderer renderer(TerminalFeatures{.colours = ColorMode::ansi8, .boldIsBright = boldIsBright});
        ScreenImage image;
        std::string out;
        renderer.renderFrame(image, out);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            image.cells[i] = Cell{static_cast<std::uint8_t>('A' + i), steps[i].attr};
            out.clear();
            renderer.renderFrame(image, out);
            EXPECT_EQ(out, (i == 0 ? "\x1b[H" : "") + (boldIsBright ? steps[i].boldBright : steps[i].plain))
                << "attribute " << int(steps[i].attr) << (boldIsBright ? ", bold is bright" : "");
        }
    }
}

// A bright full block with 8 colours is a blank in the nearest colour,
// never the block glyph (which shows the font's gaps).
TEST(RendererBytes, EightColoursFillBrightBlocksWithBlanks) {
    for (const bool boldIsBright : {false, true}) {
        ScreenRenderer renderer(TerminalFeatures{.colours = ColorMode::ansi8, .boldIsBright = boldIsBright});
        ScreenImage image;
        std::string out;
        renderer.renderFrame(image, out);
        for (int col = 0; col < 80; ++col) image.cells[static_cast<std::size_t>(col)] = Cell{219, 0x09};
        out.clear();
        renderer.renderFrame(image, out);
        EXPECT_EQ(out.find("\xe2\x96\x88"), std::string::npos) << "no full block glyph";
        EXPECT_NE(out.find("\x1b[44m"), std::string::npos) << "blanks on blue";
    }
}

TEST_P(RendererTest, InlineTextThroughThePaletteThenReset) {
    Emulator emu(80, 25);
    Palette palette = kDefaultPalette;
    palette[14] = 36;  // yellow shown as a dark red
    const ScreenRenderer renderer(GetParam());
    emu.feed(renderer.inlineText(cp437("Español ☺ ▓"), 0x1E, palette) + "!");
    const std::u32string want = U"Español ☺ ▓";
    for (std::size_t i = 0; i < want.size(); ++i) {
        const int col = static_cast<int>(i) + 1;
        std::string why;
        EXPECT_EQ(test::shownLook(emu.cell(1, col), GetParam(), why), test::modelLook(want[i], 36, 1, GetParam()))
            << col << " " << why;
    }
    const VTermScreenCell after = emu.cell(1, static_cast<int>(want.size()) + 1);
    EXPECT_EQ(after.chars[0], U'!');
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&after.fg));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&after.bg));
}

// Where the cursor cannot be hidden it waits in the bottom right corner of
// the screen, which the game never draws, after every frame; where it can
// be hidden it stays where the frame left it.
TEST(RendererModes, ACursorThatCannotBeHiddenIsParkedInTheCorner) {
    for (const bool hidden : {false, true}) {
        TerminalFeatures features{.colours = ColorMode::monochrome};
        if (!hidden) features.hideCursor = features.showCursor = "";
        ScreenRenderer renderer(features);
        Emulator emu(90, 27);
        renderer.setTerminalSize(90, 27);
        ScreenImage image = glyphCard(40);
        std::string out;
        renderer.renderFrame(image, out);
        emu.feed(out);
        const std::pair<int, int> corner{26, 85};  // the screen's, centred in 90 x 27
        EXPECT_EQ(emu.cursor() == corner, !hidden);
        image.cells[0] = Cell{'x', 0x70};
        out.clear();
        renderer.renderFrame(image, out);
        emu.feed(out);
        EXPECT_EQ(emu.cursor() == corner, !hidden) << "after a small change";
    }
}

TEST(RendererModes, LeavingGivesBackTheShellScreenInDefaultColours) {
    Rig rig(ColorMode::truecolor);
    Emulator& emu = rig.emu;
    emu.feed("\x1b[?1049l\x1b[Hprompt$ rattledash");  // back on the shell's screen first
    emu.feed(rig.renderer.enterSequence());
    EXPECT_EQ(emu.rowText(1), std::string(80, ' '));
    rig.renderer.invalidate();
    rig.frame(glyphCard(80));
    emu.feed(rig.renderer.leaveSequence());
    EXPECT_EQ(emu.rowText(1).substr(0, 18), "prompt$ rattledash");
    emu.feed("x");
    const VTermScreenCell typed = emu.cell(1, 19);
    EXPECT_EQ(typed.chars[0], U'x');
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&typed.fg));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&typed.bg));
}

}  // namespace
}  // namespace rd
