// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How a display shows the four players: in the round's own colours, or in
// four that every player can tell apart, whatever their colour vision
// (`--distinct-colours`, the page's Colours switch, D in Options).
//
// It is a way of showing the screen, like the calm palette: the game's
// cells, palette registers and state stay exactly as they are (the game
// reads a base's owner back from the cell's attribute, and replays check
// the screen), so each display chooses for itself: the host's screen, each
// guest's, the viewer of a replay.
//
// With the choice, on the round's 40-column screen:
// - a foreground of attribute 1..4 (a player's bases, marker and side-panel
//   label) shows that player's distinct colour while its register holds the
//   round's colour for it; a register set to anything else (a capture
//   flash's white) shows as the game set it, so every flash stays;
// - backgrounds stay the game's (the band of a round's end is attribute 4's
//   background, red, and stays red);
// - each base shows its player's number on the player's colour (black on a
//   light one, white on a dark one), so that a base says whose it is
//   without colour.
//
// The colours (docs/colours.md says why these): blue and red as the game
// has them, then aaff00 (a lime, for player 2's olive) and ffaaff (a pink,
// for player 3's violet). In CIELAB the four stay at least 59 apart in normal
// vision and under protanopia, deuteranopia and tritanopia (Machado,
// Oliveira and Fernandes 2009, full severity), and at least 29 from the
// floor's light grey and from black in each.
#include <array>
#include <cstdint>

#include "platform/text_console.h"

namespace rd {

enum class PlayerColours : std::uint8_t { game, distinct };

// Player n's colour (index 0 unused) as the round's palette shows it, and
// as the distinct choice shows it: 6-bit EGA colours.
inline constexpr std::array<std::uint8_t, 5> kRoundPlayerColours = {0, 1, 48, 13, 4};
inline constexpr std::array<std::uint8_t, 5> kDistinctPlayerColours = {0, 1, 22, 47, 4};

// What a round draws its players with: a base is code 178 in colour p on
// black, a marker code 2 in colour p on the floor's light grey (7).
inline constexpr std::uint8_t kBaseCode = 178;
inline constexpr std::uint8_t kMarkerCode = 2;
inline constexpr std::uint8_t kMarkerBackground = 7;

// The screen is the round's: 40 columns (the menus and the options are 80).
inline bool isRoundScreen(const ScreenImage& image) { return image.width == 40; }

// The player (1..4) whose base, or whose marker, a cell of the round's
// playing field (rows 2..22, columns 2..21) shows; 0 for any other cell.
int baseOwner(const ScreenImage& image, int row, int col);
int markerOwner(const ScreenImage& image, int row, int col);

// The colour (0..63) each attribute's foreground shows: the palette, with
// the players' colours as the choice shows them.
Palette shownForegrounds(const ScreenImage& image, PlayerColours choice);

// What one cell shows: its glyph's code and its two 6-bit colours.
struct ShownCell {
    std::uint8_t ch = ' ';
    std::uint8_t fg = 7;
    std::uint8_t bg = 0;
    friend bool operator==(const ShownCell&, const ShownCell&) = default;
};

// Cell (row, col) as a display shows it with the choice; `foregrounds`
// is shownForegrounds of the same image and choice.
ShownCell shownCell(const ScreenImage& image, const Palette& foregrounds, PlayerColours choice, int row, int col);

}  // namespace rd
