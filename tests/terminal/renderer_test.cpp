#include "terminal/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <map>
#include <random>

#include "platform/cp437.h"
#include "platform/ega_colour.h"
#include "terminal/emulated_terminal.h"

// The renderer's bytes go into libvterm, a real terminal emulator, and the
// emulated screen is compared with the model cell by cell: what each cell
// looks like, glyph and colours (terminal/emulated_terminal.h).

namespace rd {
namespace {

// A renderer and the terminal it draws on.
struct Rig {
    Rig(ColorMode mode, int cols = 80, int rows = 25) : renderer(mode), emu(cols, rows) {
        renderer.setTerminalSize(cols, rows);
        emu.feed(ScreenRenderer::enterSequence());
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

INSTANTIATE_TEST_SUITE_P(BothColourModes, RendererTest, ::testing::Values(ColorMode::truecolor, ColorMode::xterm256),
                         [](const auto& info) { return info.param == ColorMode::truecolor ? "truecolor" : "xterm256"; });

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
            const Cell& cell = image.at(row, (col + 1) / 2);
            const bool recoloured = before.palette[cell.attr & 15] != image.palette[cell.attr & 15] ||
                                    before.palette[(cell.attr >> 4) & 7] != image.palette[(cell.attr >> 4) & 7];
            const char32_t want = recoloured ? expectedAt(image, 80, 25, row, col).glyph : Emulator::kMarker;
            ASSERT_EQ(rig.emu.glyph(row, col), want) << row << "," << col;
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

TEST_P(RendererTest, RandomEditsOverManyFrames) {
    Rig rig(GetParam());
    // A second terminal is scribbled over before every frame: afterwards it
    // shows the frame's content exactly where the screen changed.
    Emulator scribbled(80, 25);
    scribbled.feed(ScreenRenderer::enterSequence());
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
                const Expected was = expectedAt(previous, 80, 25, row, col);
                const Expected now = expectedAt(image, 80, 25, row, col);
                const bool changed = frame == 0 || was.glyph != now.glyph ||
                                     egaToRgb(was.fg) != egaToRgb(now.fg) || egaToRgb(was.bg) != egaToRgb(now.bg);
                ASSERT_EQ(scribbled.glyph(row, col), changed ? now.glyph : Emulator::kMarker)
                    << "frame " << frame << " at " << row << "," << col;
            }
        }
        previous = image;
    }
}

TEST_P(RendererTest, CentredInALargerTerminalWithTheBorderColour) {
    for (const auto& [cols, rows] : {std::pair{100, 31}, std::pair{81, 26}, std::pair{80, 40}, std::pair{133, 25}}) {
        Rig rig(GetParam(), cols, rows);
        ScreenImage image = glyphCard(40);
        image.border = 1;
        rig.frame(image);
        EXPECT_EQ(rig.differences(image), "") << cols << " x " << rows;

        image.border = 44;  // only the surround is painted again
        rig.emu.scribble();
        rig.frame(image);
        const int top = (rows - 25) / 2, left = (cols - 80) / 2;
        for (int row = 1; row <= rows; ++row) {
            for (int col = 1; col <= cols; ++col) {
                const bool inside = row > top && row <= top + 25 && col > left && col <= left + 80;
                if (inside) ASSERT_EQ(rig.emu.glyph(row, col), Emulator::kMarker) << row << "," << col;
                else ASSERT_EQ(colourMismatch(rig.emu.cell(row, col).bg, 44, GetParam()), "") << row << "," << col;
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
    EXPECT_NE(rig.emu.allText().find("Please enlarge the terminal to 80 x 25 (now 60 x 20)."), std::string::npos)
        << rig.emu.allText();
    EXPECT_EQ(rig.emu.allText().find("\u263A"), std::string::npos);  // nothing of the game left
    EXPECT_EQ(rig.frame(image), "");

    rig.emu.resize(79, 40);  // wide enough in rows only
    rig.renderer.setTerminalSize(79, 40);
    rig.frame(image);
    EXPECT_NE(rig.emu.allText().find("(now 79 x 40)"), std::string::npos);

    rig.emu.resize(24, 8);  // the notice wraps at words
    rig.renderer.setTerminalSize(24, 8);
    rig.frame(image);
    EXPECT_EQ(rig.emu.rowText(2), "   Please enlarge the   ");
    EXPECT_EQ(rig.emu.rowText(3), "  terminal to 80 x 25   ");  // a size is never broken
    EXPECT_EQ(rig.emu.rowText(4), "     (now 24 x 8).      ");

    rig.emu.resize(90, 27);
    rig.renderer.setTerminalSize(90, 27);
    rig.emu.scribble();
    rig.frame(image);
    EXPECT_EQ(rig.differences(image), "");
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
// its frame (between the synchronized-output brackets).
TEST(RendererBytes, ShortestMovesAndColourOnlyWhenItChanges) {
    struct Step {
        std::vector<std::tuple<int, int, char, std::uint8_t>> cells;  // row, col, char, attr
        std::string bytes;
    };
    const std::vector<Step> steps = {
        {{{5, 10, 'A', 7}, {5, 11, 'B', 7}}, "\x1b[5;10HAB"},  // the pen is still 7 on 0
        {{{5, 14, 'C', 7}}, "\x1b[2CC"},                        // two right
        {{{6, 14, 'D', 7}}, "\x1b[B\x1b[DD"},                   // down one, left one
        {{{6, 1, 'E', 7}}, "\x1b[GE"},                          // to column 1
        {{{1, 1, 'F', 7}}, "\x1b[HF"},
        {{{1, 2, 'G', 0x1E}}, "\x1b[38;2;255;255;85;48;2;0;0;170mG"},
        {{{1, 3, 'H', 0x1F}}, "\x1b[38;2;255;255;255mH"},
        {{{1, 4, 'I', 0x0F}}, "\x1b[48;2;0;0;0mI"},
        {{{3, 80, 'J', 0x0F}, {4, 1, 'K', 0x0F}}, "\x1b[3;80HJ\x1b[4HK"},  // no trust in a pending wrap
        {{{4, 3, 'L', 0x0F}, {4, 7, 'M', 0x0F}, {20, 7, 'N', 0x0F}}, "\x1b[CL\x1b[3CM\x1b[20;7HN"},
        {{{20, 6, 0x02, 0x0F}}, "\x1b[2D\u263B"},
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
        EXPECT_EQ(out, "\x1b[?2026h" + steps[i].bytes + "\x1b[?2026l") << "step " << i;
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
    EXPECT_EQ(out, "\x1b[?2026h\x1b[H\x1b[38;5;227;48;5;19mx\x1b[?2026l");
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
        EXPECT_EQ(emu.glyph(1, col), want[i]) << col;
        EXPECT_EQ(colourMismatch(emu.cell(1, col).fg, 36, GetParam()), "") << col;
        EXPECT_EQ(colourMismatch(emu.cell(1, col).bg, 1, GetParam()), "") << col;
    }
    const VTermScreenCell after = emu.cell(1, static_cast<int>(want.size()) + 1);
    EXPECT_EQ(after.chars[0], U'!');
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&after.fg));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&after.bg));
}

TEST(RendererModes, LeavingGivesBackTheShellScreenInDefaultColours) {
    Rig rig(ColorMode::truecolor);
    Emulator& emu = rig.emu;
    emu.feed("\x1b[?1049l\x1b[Hprompt$ rattledash");  // back on the shell's screen first
    emu.feed(ScreenRenderer::enterSequence());
    EXPECT_EQ(emu.rowText(1), std::string(80, ' '));
    rig.renderer.invalidate();
    rig.frame(glyphCard(80));
    emu.feed(ScreenRenderer::leaveSequence());
    EXPECT_EQ(emu.rowText(1).substr(0, 18), "prompt$ rattledash");
    emu.feed("x");
    const VTermScreenCell typed = emu.cell(1, 19);
    EXPECT_EQ(typed.chars[0], U'x');
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&typed.fg));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&typed.bg));
}

}  // namespace
}  // namespace rd
