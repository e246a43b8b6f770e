// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How each cell of the PC screen looks in a terminal: its glyph as Unicode
// and its colours in the form the terminal receives them (0xRRGGBB, an
// xterm-256 or ANSI index, or bold and reverse).
//
// What counts is what a cell looks like, not the code that drew it: a
// blank, code 0 and code 255 on background b, and the full block 219 in
// colour f, are all a blank on a background (b, or f for the block), which
// fills the cell without the gaps fonts leave in the block glyph, and takes
// any foreground colour the terminal already has (kAnyFg).
//
// On the 40-column screen a cell takes two terminal columns; the second
// goes on with the glyph where it reaches the cell's right edge (blocks,
// shades, the right half block, lines with an arm to the right) and is
// blank otherwise; the table is in cell_looks.cpp.
//
// The players' colours follow the display's choice (platform/player_colours.h):
// with the distinct colours a base is its number on the player's colour, in
// its first column. A terminal without colour cannot tell the
// players apart by colour at all, so there every base and every marker of
// the round shows its player's number in its second column, bold: "▓1",
// "☻1".
#include <array>
#include <cstdint>

#include "platform/player_colours.h"
#include "platform/text_console.h"
#include "terminal/terminal_features.h"

namespace rd {

// Terminal columns the screen takes at either width.
inline constexpr int kTerminalColumns = 80;
// The foreground of a blank: any.
inline constexpr std::uint32_t kAnyFg = 0xFFFFFFFFu;

// One terminal column: the glyph and its colours as the terminal gets them.
struct TermCell {
    char32_t glyph = 0;
    std::uint32_t fg = 0;
    std::uint32_t bg = 0;
    friend bool operator==(const TermCell&, const TermCell&) = default;
};

// A whole screen as terminal columns, and the border's colour.
struct TermFrame {
    std::array<TermCell, kRows * kTerminalColumns> cells{};
    std::uint32_t border = 0;
};

class CellLooks {
  public:
    explicit CellLooks(const TerminalFeatures& features)
        : colours_(features.colours), bold_(features.bold), boldIsBright_(features.boldIsBright) {}

    // An EGA colour in the foreground: RGB, an xterm-256 index, an ANSI
    // index (8..15 bold where there are only 8 and bold shows them bright),
    // or bold (1) and not (0). ANSI indices come from the choice that keeps
    // the game's colours apart (terminal/colour.h).
    std::uint32_t foreground(int egaColour) const;
    // The same in the background, where there is no bold: with 8 colours
    // the nearest of the 8, without colour reverse video (1) for a light one.
    std::uint32_t background(int egaColour) const;

    // How the players are shown (platform/player_colours.h). Without
    // colour the choice changes nothing: there every base and marker of the
    // round carries its player's number in its second column.
    void setPlayerColours(PlayerColours choice) { choice_ = choice; }
    PlayerColours playerColours() const { return choice_; }

    // The screen as the terminal should show it.
    void frame(const ScreenImage& image, TermFrame& out) const;

  private:
    // The round's bases and markers with their players' numbers, over a
    // frame drawn in the game's colours or the distinct ones.
    void numberPlayers(const ScreenImage& image, const Palette& foregrounds, TermFrame& target) const;

    ColorMode colours_;
    PlayerColours choice_ = PlayerColours::game;
    bool bold_;
    bool boldIsBright_;
};

// The other half: an upper half block in f on b looks like a lower half
// block in b on f (and the left half like the right), 0 for other glyphs.
char32_t otherHalf(char32_t glyph);

}  // namespace rd
