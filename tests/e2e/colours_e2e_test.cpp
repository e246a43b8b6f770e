// SPDX-License-Identifier: GPL-2.0-or-later
// The four players told apart in a real round in a terminal, as a player
// sees them: with --distinct-colours each base is its player's number on the
// player's distinct colour, and the markers and side-panel labels take those
// colours; on a terminal without colour (TERM=vt100) every base and marker
// carries its player's number beside it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "e2e/game_driver.h"

namespace rd::e2e {
namespace {

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    bool colour;
};

class PlayersApart : public ::testing::TestWithParam<Case> {};

// Blue and red as the game has them, a lime and a pink for players 2 and 3.
const Colour kDistinct[5] = {{}, ega(1), ega(22), ega(47), ega(4)};
const Colour kNumber[5] = {{}, ega(63), ega(0), ega(0), ega(63)};

constexpr char32_t kShade = U'\u2593';
constexpr char32_t kSmiley = U'\u263B';

// What is wrong with the round's players as the terminal shows them, or "".
std::string playersProblems(const PtySession& game, bool colour) {
    std::string problems;
    int bases[5] = {};
    for (int row = 2; row <= 22; ++row) {
        for (int col = 2; col <= 21; ++col) {
            const ScreenCell first = gameCell(game, row, col);
            const ScreenCell second = game.cell(row, 2 * col);
            if (colour && first.glyph >= U'1' && first.glyph <= U'4') {
                const int p = static_cast<int>(first.glyph - U'0');
                if (first.bg == kDistinct[p] && first.fg == kNumber[p] && second.bg == kDistinct[p]) ++bases[p];
            } else if (!colour && first.glyph == kShade && second.glyph >= U'1' && second.glyph <= U'4') {
                ++bases[second.glyph - U'0'];
            }
        }
    }
    constexpr int kCorner[5][2] = {{}, {2, 2}, {2, 21}, {22, 2}, {22, 21}};
    for (int p = 1; p <= 4; ++p) {
        const std::string who = " player " + std::to_string(p) + "'s";
        if (bases[p] != 1) problems += who + " base shown " + std::to_string(bases[p]) + " times;";
        const ScreenCell marker = gameCell(game, kCorner[p][0], kCorner[p][1]);
        const ScreenCell beside = game.cell(kCorner[p][0], 2 * kCorner[p][1]);
        if (marker.glyph != kSmiley) problems += who + " marker not in its corner;";
        else if (colour && !(marker.fg == kDistinct[p])) problems += who + " marker not in its colour;";
        else if (!colour && beside.glyph != static_cast<char32_t>(U'0' + p)) problems += who + " marker without its number;";
        if (colour && !(gameCell(game, 3 * p + 2, 23).fg == kDistinct[p])) problems += who + " label not in its colour;";
    }
    return problems;
}

TEST_P(PlayersApart, InARoundOfFour) {
    const Case& c = GetParam();
    GameOptions options;
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    auto game = startGame(options);
    // A vt100 has no alternate screen: the splash comes on the one screen.
    ASSERT_NE(openingLinesRow(*game), 0) << game->screenDump();
    game->type("1");
    ASSERT_TRUE(skipSplash(*game) && waitForMenu(*game, 1)) << game->screenDump();
    ASSERT_TRUE(startRound(*game, 4, 10)) << game->screenDump();
    // A capture's flash shows a base white for a moment, and the cat may
    // stand on a marker: the players are looked at until all show.
    std::string problems;
    EXPECT_TRUE(game->waitFor([&] { return (problems = playersProblems(*game, c.colour)).empty(); }, 10s))
        << problems << "\n" << game->screenDump();
    game->sendSignal(SIGTERM);
    ASSERT_TRUE(game->waitExit());
    EXPECT_EQ(terminalProblems(*game), "");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PlayersApart,
    ::testing::Values(Case{"DistinctColours", {"--distinct-colours"}, {}, true},
                      Case{"WithoutColour", {}, {{"TERM", "vt100"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rd::e2e
