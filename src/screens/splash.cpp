// SPDX-License-Identifier: GPL-2.0-or-later
#include "screens/splash.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/timing.h"
#include "text/menu_texts.h"

namespace rd {

namespace {

constexpr char kLightShade = '\xb0';  // code 176
constexpr char kMediumShade = '\xb1';  // 177
constexpr char kDarkShade = '\xb2';   // 178
constexpr char kFullBlock = '\xdb';   // 219
constexpr char kLowerHalf = '\xdc';   // 220
constexpr char kUpperHalf = '\xdf';   // 223

constexpr int kBlack = 0;
constexpr int kDarkGrey = 8;
constexpr int kLightGrey = 7;

constexpr std::string_view kPause = "p64";

std::string glyphs(char code, int count = 1) { return std::string(static_cast<std::size_t>(count), code); }

// The box of the emblem: rows 3..19 (row 19 its upper half only), columns
// 22..54, split by column 38 and the upper half of row 11.
constexpr int kBoxTop = 3;
constexpr int kBoxBottom = 19;
constexpr int kBoxLeft = 22;
constexpr int kBoxRight = 54;
constexpr int kBoxMiddleRow = 11;
constexpr int kBoxMiddleCol = 38;

// One glyph of the emblem as pixels of half a row each ('#' is the glyph),
// 7 columns by 12 half rows: they are cut out of their pane and show the
// light grey behind it. Together they read WEFT, the end of the studio's name.
using EmblemGlyph = std::array<std::string_view, 12>;

constexpr EmblemGlyph kGlyphW{{
    ".......",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "##.#.##",
    "##.#.##",
    "##.#.##",
    "##.#.##",
    "##.#.##",
    "#######",
    ".##.##.",
}};
constexpr EmblemGlyph kGlyphE{{
    ".......",
    "#######",
    "#######",
    "##.....",
    "##.....",
    "##.....",
    "######.",
    "##.....",
    "##.....",
    "##.....",
    "#######",
    "#######",
}};
constexpr EmblemGlyph kGlyphF{{
    ".......",
    "#######",
    "#######",
    "##.....",
    "##.....",
    "##.....",
    "######.",
    "##.....",
    "##.....",
    "##.....",
    "##.....",
    "##.....",
}};
constexpr EmblemGlyph kGlyphT{{
    ".......",
    "#######",
    "#######",
    "..###..",
    "..###..",
    "..###..",
    "..###..",
    "..###..",
    "..###..",
    "..###..",
    "..###..",
    "..###..",
}};

constexpr bool wellFormed(const EmblemGlyph& glyph) {
    for (std::string_view row : glyph) {
        if (row.size() != 7) return false;
    }
    return true;
}
static_assert(wellFormed(kGlyphW) && wellFormed(kGlyphE) && wellFormed(kGlyphF) && wellFormed(kGlyphT));

struct Pane {
    int top, bottom, left, right;  // cells, the outline included
    int colour;
    const EmblemGlyph* glyph;
    int glyphCol;  // the glyph fills rows top + 1 .. top + 6 from this column
};

// The glyphs keep within rows 4..9 (12..17) and columns 25..37 (43..53),
// centred in their panes.
constexpr std::array<Pane, 4> kPanes{{
    {kBoxTop, kBoxMiddleRow - 1, kBoxLeft, kBoxMiddleCol, 4, &kGlyphW, 27},            // red
    {kBoxTop, kBoxMiddleRow - 1, kBoxMiddleCol, kBoxRight, 1, &kGlyphE, 43},           // blue
    {kBoxMiddleRow, kBoxBottom - 1, kBoxLeft, kBoxMiddleCol, 5, &kGlyphF, 27},         // magenta
    {kBoxMiddleRow, kBoxBottom - 1, kBoxMiddleCol, kBoxRight, 2, &kGlyphT, 43},        // green
}};

class Splash {
  public:
    explicit Splash(Machine& machine) : machine_(machine), console_(machine.console) {}

    void show() {
        wipe();
        outline();
        emblem();
        credit();
        console_.setColor(kLightGrey, kBlack);
        console_.clear();
    }

  private:
    // The game printed these with a line feed after each one (except in the
    // wipe); on rows 1..23 and short of the last column it changes nothing.
    void printAt(int row, int col, std::string_view text) {
        console_.locate(row, col);
        console_.print(text);
    }

    void pause() { machine_.speaker.play(kPause); }

    // A band of eight rows sweeps down, dark grey dots at its lower edge,
    // solid light grey behind it. Rows 24 and 25 keep what was on them.
    void wipe() {
        static constexpr std::array<char, 8> kBand{kLightShade, kMediumShade, kDarkShade, kFullBlock,
                                                   kLightShade, kMediumShade, kDarkShade, kFullBlock};
        for (int s = 1; s <= 34; ++s) {
            flushKeyboard(machine_.keyboard);
            for (int k = 0; k <= 7; ++k) {
                const int r = s - k;
                if (r < 1 || r > 23) continue;
                console_.setColor(k <= 3 ? kDarkGrey : kLightGrey, kBlack);
                printAt(r, 1, glyphs(kBand[static_cast<std::size_t>(k)], 80));
            }
            pause();
        }
    }

    // Black on light grey, at tempo 200: every pause lasts 10 units.
    void outline() {
        machine_.speaker.play("t200");
        console_.setColor(kBlack, kLightGrey);
        console_.clear();
        for (int r = kBoxTop; r <= kBoxBottom - 1; ++r) growEdge(r, kBoxLeft, kUpperHalf);
        for (int c = kBoxLeft; c <= kBoxRight; ++c) step(kBoxBottom, c, kUpperHalf);
        for (int r = kBoxBottom - 1; r >= kBoxTop; --r) growEdge(r, kBoxRight, kLowerHalf);
        for (int c = kBoxRight - 1; c >= kBoxLeft + 1; --c) step(kBoxTop, c, kUpperHalf);
        // The middle row and the middle column grow together, the column by
        // half a row a step.
        int v = kBoxTop;
        for (int i = 1; i <= 31; ++i) {
            printAt(kBoxMiddleRow, kBoxLeft + i, glyphs(kUpperHalf));
            if (i % 2 == 1) {
                printAt(v, kBoxMiddleCol, glyphs(kFullBlock));
                ++v;
            } else {
                printAt(v, kBoxMiddleCol, glyphs(kUpperHalf));
            }
            pause();
            flushKeyboard(machine_.keyboard);
        }
        pause();
        pause();
    }

    // A side edge cell grows in two halves.
    void growEdge(int row, int col, char firstHalf) {
        printAt(row, col, glyphs(firstHalf));
        pause();
        printAt(row, col, glyphs(kFullBlock));
        pause();
        flushKeyboard(machine_.keyboard);
    }

    void step(int row, int col, char code) {
        printAt(row, col, glyphs(code));
        pause();
        flushKeyboard(machine_.keyboard);
    }

    void emblem() {
        for (const Pane& pane : kPanes) fillPane(pane);
        for (const Pane& pane : kPanes) drawGlyph(pane);
        dropShadow();
        pause();
        console_.setColor(kBlack, kLightGrey);
        printAt(3, 59, cp437(texts::kSplashMark));
    }

    // The inside of a pane; the outline's half blocks on its top row get the
    // pane's colour in their lower half.
    void fillPane(const Pane& pane) {
        const int width = pane.right - pane.left - 1;
        console_.setColor(kBlack, pane.colour);
        printAt(pane.top, pane.left + 1, glyphs(kUpperHalf, width));
        console_.setColor(pane.colour, kLightGrey);
        for (int r = pane.top + 1; r <= pane.bottom; ++r) printAt(r, pane.left + 1, glyphs(kFullBlock, width));
    }

    // Each cell shows two pixels; a pixel of the glyph is light grey, any
    // other the pane's colour.
    void drawGlyph(const Pane& pane) {
        console_.setColor(pane.colour, kLightGrey);
        const EmblemGlyph& glyph = *pane.glyph;
        for (std::size_t pair = 0; pair < glyph.size() / 2; ++pair) {
            std::string cells;
            for (std::size_t c = 0; c < glyph[0].size(); ++c) {
                const bool upperInPaneColour = glyph[2 * pair][c] != '#';
                const bool lowerInPaneColour = glyph[2 * pair + 1][c] != '#';
                cells += upperInPaneColour ? (lowerInPaneColour ? kFullBlock : kUpperHalf)
                                           : (lowerInPaneColour ? kLowerHalf : ' ');
            }
            printAt(pane.top + 1 + static_cast<int>(pair), pane.glyphCol, cells);
        }
    }

    // Five columns right and two and a half rows down of the box.
    void dropShadow() {
        console_.setColor(kBlack, kLightGrey);
        printAt(5, kBoxRight + 1, glyphs(kLowerHalf, 5));
        for (int r = 6; r <= 18; ++r) printAt(r, kBoxRight + 1, glyphs(kFullBlock, 5));
        for (int r = 19; r <= 21; ++r) printAt(r, kBoxLeft + 5, glyphs(kFullBlock, kBoxRight + 5 - (kBoxLeft + 5) + 1));
    }

    // The jingle, then the credit line runs through the sixteen colours until
    // a key comes or more than 4 seconds have passed, always finishing a pass.
    void credit() {
        machine_.speaker.play("t120l16o4cl4g");
        flushKeyboard(machine_.keyboard);
        const float t0 = machine_.clock.seconds();
        const std::string line = cp437(texts::kSplashCredit);
        for (;;) {
            for (int c = 0; c <= 15; ++c) {
                console_.setColor(c, kLightGrey);
                printAt(23, 15, line);
            }
            if (secondsPassed(machine_.clock, 4.0f, t0) == 1) break;
            if (!machine_.keyboard.poll().empty()) break;
            machine_.idle();
        }
    }

    Machine& machine_;
    TextConsole& console_;
};

}  // namespace

void showSplash(Machine& machine) { Splash(machine).show(); }

}  // namespace rd
