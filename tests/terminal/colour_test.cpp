// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/colour.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <set>

#include "platform/fatal.h"
#include "platform/player_colours.h"

namespace rd {
namespace {

// The colours xterm shows for 16..255: a 6 x 6 x 6 cube and a 24-step grey ramp.
Rgb xtermColour(int index) {
    static constexpr std::array<int, 6> kLevels = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
    if (index >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    const int i = index - 16;
    return {static_cast<std::uint8_t>(kLevels[static_cast<std::size_t>(i / 36)]),
            static_cast<std::uint8_t>(kLevels[static_cast<std::size_t>(i / 6 % 6)]),
            static_cast<std::uint8_t>(kLevels[static_cast<std::size_t>(i % 6)])};
}

int distanceSquared(Rgb a, Rgb b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

int bruteForceDistance(Rgb colour) {
    int best = INT_MAX;
    for (int index = 16; index < 256; ++index) best = std::min(best, distanceSquared(colour, xtermColour(index)));
    return best;
}

TEST(EgaColour, EveryColourFromItsBits) {
    for (int colour = 0; colour < 64; ++colour) {
        const auto channel = [colour](int twoThirds, int oneThird) {
            return ((colour & twoThirds) ? 0xAA : 0) + ((colour & oneThird) ? 0x55 : 0);
        };
        const Rgb rgb = egaToRgb(colour);
        EXPECT_EQ(rgb.r, channel(4, 32)) << colour;
        EXPECT_EQ(rgb.g, channel(2, 16)) << colour;
        EXPECT_EQ(rgb.b, channel(1, 8)) << colour;
    }
    EXPECT_EQ(egaToRgb(20), (Rgb{0xAA, 0x55, 0x00}));  // the default palette's brown
    EXPECT_EQ(egaToRgb(56), (Rgb{0x55, 0x55, 0x55}));
    EXPECT_EQ(egaToRgb(62), (Rgb{0xFF, 0xFF, 0x55}));
    EXPECT_EQ(egaToRgb(63), (Rgb{0xFF, 0xFF, 0xFF}));
    EXPECT_THROW(egaToRgb(64), ProgrammingError);
    EXPECT_THROW(egaToRgb(-1), ProgrammingError);
}

TEST(Xterm256, EveryEgaColourGoesToItsNearestOutsideTheThemeColours) {
    for (int colour = 0; colour < 64; ++colour) {
        const Rgb rgb = egaToRgb(colour);
        const int index = nearestXterm256(rgb);
        ASSERT_GE(index, 16) << colour;
        ASSERT_LE(index, 255) << colour;
        EXPECT_EQ(distanceSquared(rgb, xtermColour(index)), bruteForceDistance(rgb)) << colour;
    }
    // The EGA's thirds land on the cube's 0x5f and 0xaf.
    EXPECT_EQ(nearestXterm256(egaToRgb(4)), 16 + 36 * 3);          // 0xaf0000
    EXPECT_EQ(nearestXterm256(egaToRgb(32)), 16 + 36 * 1);         // 0x5f0000
    EXPECT_EQ(nearestXterm256(egaToRgb(62)), 16 + 36 * 5 + 6 * 5 + 1);  // 0xffff5f
    EXPECT_EQ(nearestXterm256(egaToRgb(0)), 16);
    EXPECT_EQ(nearestXterm256(egaToRgb(63)), 231);
    // The greys are nearer on the ramp than in the cube.
    EXPECT_EQ(nearestXterm256(egaToRgb(7)), 248);   // 0xaaaaaa -> 0xa8a8a8
    EXPECT_EQ(nearestXterm256(egaToRgb(56)), 240);  // 0x555555 -> 0x585858
}

TEST(Xterm256, NearestForAGridOfArbitraryColours) {
    for (int r = 0; r < 256; r += 5) {
        for (int g = 0; g < 256; g += 5) {
            for (int b = 0; b < 256; b += 5) {
                const Rgb rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
                const int index = nearestXterm256(rgb);
                ASSERT_GE(index, 16);
                ASSERT_EQ(distanceSquared(rgb, xtermColour(index)), bruteForceDistance(rgb)) << r << "," << g << "," << b;
            }
        }
    }
}

TEST(Ansi, EveryEgaColourToTheNearestOfSixteenOrEightInXtermsDefaults) {
    struct Case {
        int ega;
        int of16, of8;
    };
    const Case table[] = {
        {0, 0, 0},    // black stays black
        {1, 4, 4},    // blue 0000aa -> 0000ee
        {2, 2, 2},    // green
        {4, 1, 1},    // red
        {7, 8, 7},    // light grey aaaaaa: nearer xterm's 7f7f7f than e5e5e5; of 8, 7
        {20, 1, 1},   // brown aa5500 -> red cd0000
        {48, 8, 0},   // dark olive 555500: of 16 never black, which would hide it on black
        {56, 8, 0},   // dark grey 555555 (with 8 as a foreground: bold black)
        {57, 12, 4},  // light blue 5555ff
        {62, 11, 3},  // yellow ffff55
        {63, 15, 7},  // white
    };
    for (const Case& c : table) {
        EXPECT_EQ(nearestAnsi(egaToRgb(c.ega), 16), c.of16) << c.ega;
        EXPECT_EQ(nearestAnsi(egaToRgb(c.ega), 8), c.of8) << c.ega;
    }
    // Otherwise truly the nearest: checked against every candidate.
    for (int ega = 1; ega < 64; ++ega) {
        const Rgb rgb = egaToRgb(ega);
        for (const int count : {8, 16}) {
            const int chosen = nearestAnsi(rgb, count);
            for (int i = count > 8 ? 1 : 0; i < count; ++i) {
                EXPECT_LE(distanceSquared(rgb, ansiColour(chosen)), distanceSquared(rgb, ansiColour(i))) << ega;
            }
        }
    }
}

// With 16 colours, and with 8, the colours the game shows together stay
// apart: every pair of the table, each at every count it is meant for.
TEST(Ansi, TheGamesColourPairsStayApartAtSixteenAndEight) {
    for (const int count : {16, 8}) {
        for (const ColoursApart& pair : kColoursApart) {
            if (pair.fewestColours > count) continue;
            EXPECT_NE(ansiFor(pair.first, count), ansiFor(pair.second, count))
                << pair.what << " (" << pair.first << ", " << pair.second << ") at " << count << " colours";
        }
    }
}

// The players' distinct colours stay four, apart from the floor, black
// and the white of a capture's flash, of 16 and of 8.
TEST(Ansi, TheDistinctPlayersAreFourColoursApartFromTheFloorBlackAndWhite) {
    for (const int count : {16, 8}) {
        std::set<int> players;
        for (int p = 1; p <= 4; ++p) {
            const int shown = ansiFor(kDistinctPlayerColours[static_cast<std::size_t>(p)], count);
            players.insert(shown);
            for (const int other : {7, 0, 63}) {
                EXPECT_NE(shown, ansiFor(other, count)) << "player " << p << " and EGA colour " << other << " of " << count;
            }
        }
        EXPECT_EQ(players.size(), 4u) << count;
    }
}

// The choice moves a colour only as far as it must: the players keep their
// hues, and every colour outside the table is its nearest.
TEST(Ansi, TheChoiceKeepsEachColoursHue) {
    struct Case {
        int ega;
        int of16, of8;
        const char* what;
    };
    const Case cases[] = {
        {7, 8, 7, "the floor: light grey, of 16 xterm's nearer 7f7f7f"},
        {0, 0, 0, "black"},
        {1, 4, 4, "player 1: blue"},
        {4, 1, 1, "player 4: red"},
        {13, 5, 5, "player 3: magenta"},
        {48, 2, 2, "player 2's olive: green, since the floor has the grey and black is the bases' ground"},
        {63, 15, 7, "white: of 8 the same light grey as the floor"},
        {57, 12, 4, "light blue"},
        {60, 9, 1, "light red"},
        {22, 11, 3, "player 2's distinct lime: yellow, apart from red in every colour vision"},
        {47, 14, 6, "player 3's distinct pink: cyan, not the nearer light grey of the floor of 8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ansiFor(c.ega, 16), c.of16) << c.what;
        EXPECT_EQ(ansiFor(c.ega, 8), c.of8) << c.what;
    }
    bool inTable[64] = {};
    for (const ColoursApart& pair : kColoursApart) inTable[pair.first] = inTable[pair.second] = true;
    for (const std::uint8_t distinct : kDistinctPlayerColours) inTable[distinct] = true;
    for (int ega = 0; ega < 64; ++ega) {
        if (inTable[ega]) continue;
        EXPECT_EQ(ansiFor(ega, 16), nearestAnsi(egaToRgb(ega), 16)) << ega;
        EXPECT_EQ(ansiFor(ega, 8), nearestAnsi(egaToRgb(ega), 8)) << ega;
    }
}

}  // namespace
}  // namespace rd
