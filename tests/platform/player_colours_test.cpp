// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/player_colours.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

// Rows and columns count from 1, and a row takes kMaxCols places in the array even when the screen
// is 40 wide: row 2, column 2 is index kMaxCols + 1. The range is not checked, and the reference
// is good only as long as the image lives.
Cell& cellAt(ScreenImage& image, int row, int col) {
    return image.cells[static_cast<std::size_t>((row - 1) * kMaxCols + (col - 1))];
}

// The round's screen as the game leaves it: 40 columns, the round palette.
ScreenImage roundScreen() {
    ScreenImage image;
    image.width = 40;
    image.palette[2] = 48;
    image.palette[3] = 13;
    return image;
}

TEST(PlayerColours, OnlyThePlayersForegroundsTakeTheDistinctColoursAndFlashesStay) {
    struct Case {
        const char* what;
        int width;
        PlayerColours choice;
        int flashing;  // the register set to white, 0 for none
        Palette expected;
    };
    const Palette round = roundScreen().palette;
    // The two palettes differ in registers 2 and 3 alone, 48 becoming 22 and 13 becoming 47;
    // players 1 and 4 keep their colours under either choice.
    Palette distinct = round;
    distinct[2] = 22;
    distinct[3] = 47;
    Palette distinctFlash = distinct;
    // A register already at 63 is kept instead of being replaced by 47, while register 2 still
    // turns to 22.
    distinctFlash[3] = 63;
    Palette gameFlash = round;
    gameFlash[3] = 63;
    const Case cases[] = {
        {"the game's colours", 40, PlayerColours::game, 0, round},
        {"the distinct colours", 40, PlayerColours::distinct, 0, distinct},
        {"a flash of player 3 under the distinct colours", 40, PlayerColours::distinct, 3, distinctFlash},
        {"a flash in the game's colours", 40, PlayerColours::game, 3, gameFlash},
        {"80 columns are not the round's", 80, PlayerColours::distinct, 0, round},
    };
    for (const Case& c : cases) {
        ScreenImage image = roundScreen();
        image.width = c.width;
        if (c.flashing != 0) image.palette[static_cast<std::size_t>(c.flashing)] = 63;
        EXPECT_EQ(shownForegrounds(image, c.choice), c.expected) << c.what;
    }
}

TEST(PlayerColours, BasesAndMarkersAreFoundOnlyInThePlayingField) {
    struct Case {
        const char* what;
        int width, row, col;
        std::uint8_t ch, attr;
        int base, marker;
    };
    // An attribute is the foreground plus 16 times the background, so 3 + 16 * 7 is colour 3 on
    // grey. A base is character 178 in colours 1 to 4 on black, a marker character 2 on grey. The
    // cases put rows 2 to 22 and columns 2 to 21 inside the field, and row 1 and columns 22 and 23
    // outside it.
    const Case cases[] = {
        {"player 1's base", 40, 2, 2, 178, 1, 1, 0},
        {"player 4's base in the far corner", 40, 22, 21, 178, 4, 4, 0},
        {"player 3's marker on the floor", 40, 10, 10, 2, 3 + 16 * 7, 0, 3},
        {"a shade in white is no base", 40, 10, 10, 178, 15, 0, 0},
        {"a shade on grey is no base", 40, 10, 10, 178, 2 + 16 * 7, 0, 0},
        {"a smiley on black is no marker", 40, 10, 10, 2, 2, 0, 0},
        {"the frame's top row", 40, 1, 10, 178, 2, 0, 0},
        {"the side panel", 40, 5, 23, 178, 1, 0, 0},
        {"column 22, the frame", 40, 10, 22, 2, 1 + 16 * 7, 0, 0},
        {"the 80-column screen", 80, 10, 10, 178, 1, 0, 0},
    };
    for (const Case& c : cases) {
        ScreenImage image = roundScreen();
        image.width = c.width;
        cellAt(image, c.row, c.col) = Cell{c.ch, c.attr};
        // Both questions are put to every cell, so a base must also be no marker and the other way
        // round.
        EXPECT_EQ(baseOwner(image, c.row, c.col), c.base) << c.what;
        EXPECT_EQ(markerOwner(image, c.row, c.col), c.marker) << c.what;
    }
}

TEST(PlayerColours, ABaseShowsItsNumberOnThePlayersColourEvenInAFlash) {
    ScreenImage image = roundScreen();
    cellAt(image, 8, 9) = Cell{178, 2};
    cellAt(image, 9, 9) = Cell{178, 1};
    cellAt(image, 13, 12) = Cell{' ', 15 + 16 * 4};  // the red band of a round's end
    cellAt(image, 8, 23) = Cell{'P', 2};             // player 2's label
    // The foregrounds are worked out anew at each call from the image captured by reference, so
    // the palette changes further down take effect without another setup.
    const auto shown = [&](PlayerColours choice, int row, int col) {
        return shownCell(image, shownForegrounds(image, choice), choice, row, col);
    };
    // A shown cell is character, foreground, background. In the game's colours the shade stays in
    // 48 on black; under the distinct ones the player's colour moves to the background and the
    // digit takes black or white.
    EXPECT_EQ(shown(PlayerColours::game, 8, 9), (ShownCell{178, 48, 0}));
    EXPECT_EQ(shown(PlayerColours::distinct, 8, 9), (ShownCell{'2', 0, 22})) << "black on the light lime";
    EXPECT_EQ(shown(PlayerColours::distinct, 9, 9), (ShownCell{'1', 63, 1})) << "white on the dark blue";
    EXPECT_EQ(shown(PlayerColours::distinct, 8, 23), (ShownCell{'P', 22, 0}));
    EXPECT_EQ(shown(PlayerColours::distinct, 13, 12), (ShownCell{' ', 63, 4})) << "the band stays red";
    // With both registers at 63, player 1's digit has to change from 63 to 0, or it would be white
    // on white. Player 2's digit was black already, and the label, being no base, simply turns
    // white on black.
    image.palette[2] = 63;
    image.palette[1] = 63;
    EXPECT_EQ(shown(PlayerColours::distinct, 8, 9), (ShownCell{'2', 0, 63}));
    EXPECT_EQ(shown(PlayerColours::distinct, 9, 9), (ShownCell{'1', 0, 63})) << "black on the flash's white";
    EXPECT_EQ(shown(PlayerColours::distinct, 8, 23), (ShownCell{'P', 63, 0}));
}

}  // namespace
}  // namespace rd
