// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/colour.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/player_colours.h"

namespace rd {

namespace {

// The six levels of each axis of the xterm colour cube.
constexpr int kCubeLevels[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};

// The nearest cube level on one axis; the thresholds are the midpoints
// between neighbouring levels.
int cubeStep(int v) {
    if (v < 48) return 0;
    if (v < 115) return 1;
    return (v - 35) / 40;
}

int distanceSquared(int r1, int g1, int b1, int r2, int g2, int b2) {
    return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

}  // namespace

// The nearest point of the cube is found axis by axis; the nearest grey is the
// ramp step closest to the mean of the three channels (the ramp runs 8, 18,
// .., 238). The closer of the two wins, the cube on a tie.
int nearestXterm256(Rgb colour) {
    const int r = colour.r, g = colour.g, b = colour.b;
    const int qr = cubeStep(r), qg = cubeStep(g), qb = cubeStep(b);
    const int cr = kCubeLevels[qr], cg = kCubeLevels[qg], cb = kCubeLevels[qb];
    const int cubeIndex = 16 + 36 * qr + 6 * qg + qb;
    if (cr == r && cg == g && cb == b) return cubeIndex;

    const int mean = (r + g + b) / 3;
    const int greyStep = mean > 238 ? 23 : (mean < 3 ? 0 : (mean - 3) / 10);
    const int grey = 8 + 10 * greyStep;
    if (distanceSquared(grey, grey, grey, r, g, b) < distanceSquared(cr, cg, cb, r, g, b)) return 232 + greyStep;
    return cubeIndex;
}

Rgb ansiColour(int index) {
    static constexpr Rgb kXtermDefaults[16] = {
        {0x00, 0x00, 0x00}, {0xcd, 0x00, 0x00}, {0x00, 0xcd, 0x00}, {0xcd, 0xcd, 0x00},
        {0x00, 0x00, 0xee}, {0xcd, 0x00, 0xcd}, {0x00, 0xcd, 0xcd}, {0xe5, 0xe5, 0xe5},
        {0x7f, 0x7f, 0x7f}, {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0xff, 0xff, 0x00},
        {0x5c, 0x5c, 0xff}, {0xff, 0x00, 0xff}, {0x00, 0xff, 0xff}, {0xff, 0xff, 0xff},
    };
    return kXtermDefaults[index & 15];
}

int nearestAnsi(Rgb colour, int count) {
    // Among 16, black only for black: a dark colour the game draws on
    // black (the second player's olive) must stay visible, and the dark
    // grey is there for it. (With 8, bold carries the bright half of a
    // foreground; a dark background is black.)
    const bool black = colour.r == 0 && colour.g == 0 && colour.b == 0;
    if (black) return 0;
    const int first = count > 8 ? 1 : 0;
    int best = first;
    int bestDistance = -1;
    for (int i = first; i < count; ++i) {
        const Rgb c = ansiColour(i);
        const int d = distanceSquared(c.r, c.g, c.b, colour.r, colour.g, colour.b);
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

namespace {

// Colours by distance from an EGA colour, nearest first (the order of
// nearestAnsi: lower index on a tie, black only for black among 16).
std::vector<int> byDistance(int egaColour, int count) {
    const Rgb rgb = egaToRgb(egaColour);
    std::vector<int> order;
    const bool black = rgb.r == 0 && rgb.g == 0 && rgb.b == 0;
    for (int i = 0; i < count; ++i) {
        if (count > 8 && i == 0 && !black) continue;
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Rgb ca = ansiColour(a), cb = ansiColour(b);
        return distanceSquared(ca.r, ca.g, ca.b, rgb.r, rgb.g, rgb.b) <
               distanceSquared(cb.r, cb.g, cb.b, rgb.r, rgb.g, rgb.b);
    });
    if (count > 8 && !black) order.push_back(0);  // black last of all
    return order;
}

// The colours of players 2 and 3 that every player tells apart
// (platform/player_colours.h) are not the nearest ANSI colours (those
// would be yellow and light grey, the floor of 8), but those that keep the
// four players apart in every colour vision as xterm shows them: of 16,
// blue, bright yellow, bright cyan and red, at least 57 apart in CIELAB and
// 33 from the floor and black; of 8, blue, yellow, cyan and red, the most 8
// can give (38.9 and 13.8: scripts/check-colours). Players 1 and 4 keep
// the game's blue and red. The game itself never shows these two colours.
struct DistinctAnsi {
    std::size_t egaColour;
    int of16;
    int of8;
};
constexpr DistinctAnsi kDistinctAnsi[] = {
    {kDistinctPlayerColours[2], 11, 3},
    {kDistinctPlayerColours[3], 14, 6},
};

std::array<int, 64> chooseColours(int count) {
    std::array<int, 64> chosen{};
    std::array<bool, 64> decided{};
    const auto decide = [&](int colour) {
        if (decided[static_cast<std::size_t>(colour)]) return;
        for (const int candidate : byDistance(colour, count)) {
            bool apart = true;
            for (const ColoursApart& pair : kColoursApart) {
                if (pair.fewestColours > count) continue;
                const int other = pair.first == colour ? pair.second : pair.second == colour ? pair.first : -1;
                if (other >= 0 && decided[static_cast<std::size_t>(other)] && chosen[static_cast<std::size_t>(other)] == candidate) {
                    apart = false;
                }
            }
            if (apart) {
                chosen[static_cast<std::size_t>(colour)] = candidate;
                break;
            }
        }
        decided[static_cast<std::size_t>(colour)] = true;
    };
    for (const ColoursApart& pair : kColoursApart) {
        decide(pair.first);
        decide(pair.second);
    }
    for (int colour = 0; colour < 64; ++colour) {
        if (!decided[static_cast<std::size_t>(colour)]) chosen[static_cast<std::size_t>(colour)] = nearestAnsi(egaToRgb(colour), count);
    }
    for (const DistinctAnsi& distinct : kDistinctAnsi) {
        chosen[distinct.egaColour] = count > 8 ? distinct.of16 : distinct.of8;
    }
    return chosen;
}

}  // namespace

int ansiFor(int egaColour, int count) {
    static const std::array<int, 64> eight = chooseColours(8);
    static const std::array<int, 64> sixteen = chooseColours(16);
    return (count > 8 ? sixteen : eight)[static_cast<std::size_t>(egaColour & 63)];
}

}  // namespace rd
