// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/side_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "round/round_fixture.h"

namespace rd {
namespace {

using test::attrOf;
using test::RoundFixture;

// One panel to draw and the texts expected on it, in one language and for one number of players.
struct PanelCase {
    Language language;
    int playerCount;
    const char* labels[5];  // index 0 unused; nullptr where the row stays empty
    // Padded to six characters in both languages, so one fixed-width comparison fits either label.
    const char* leftLabel;
};

class DrawSidePanel : public ::testing::TestWithParam<PanelCase> {};

TEST_P(DrawSidePanel, DrawsTitlesTheLabelsOfThePlayersInTheRoundAndTheMiceLeft) {
    const PanelCase& pc = GetParam();
    RoundFixture f;
    f.settings.language = pc.language;
    f.round.playerCount = pc.playerCount;
    f.round.miceLeft = 450;
    drawSidePanel(f.machine, f.round, f.settings);

    // Nineteen columns from column 22 reach the right edge of the 40-column screen, so these
    // comparisons also prove the rest of the row blank.
    EXPECT_EQ(f.text(2, 22, 19), " GLYPHORA          ");
    EXPECT_EQ(f.text(3, 22, 19), " RATTLEDASH!       ");
    EXPECT_EQ(f.attr(2, 23), attrOf(9, 0));
    EXPECT_EQ(f.attr(3, 33), attrOf(9, 0));
    for (int p = 1; p <= 4; ++p) {
        // Each player takes three rows: the label on 3p + 2 and the score below it on 3p + 3.
        // Player 1 has rows 5 and 6, player 4 rows 14 and 15.
        const int labelRow = 3 * p + 2;
        if (pc.labels[p] == nullptr) {
            EXPECT_EQ(f.text(labelRow, 22, 19), std::string(19, ' ')) << "player " << p;
            EXPECT_EQ(f.text(labelRow + 1, 22, 19), std::string(19, ' ')) << "player " << p;
            continue;
        }
        const std::string label = pc.labels[p];
        // Reads one column past the label, so the blank after it is checked too.
        EXPECT_EQ(f.text(labelRow, 23, static_cast<int>(label.size()) + 1), label + " ") << "player " << p;
        EXPECT_EQ(f.attr(labelRow, 23), attrOf(p, 0)) << "player " << p;
        EXPECT_EQ(f.text(labelRow + 1, 22, 3), " 0 ") << "player " << p;
        EXPECT_EQ(f.attr(labelRow + 1, 23), attrOf(15, 0)) << "player " << p;
    }
    EXPECT_EQ(f.text(18, 22, 8), std::string(" ") + pc.leftLabel + " ");
    EXPECT_EQ(f.attr(18, 23), attrOf(5, 0));
    EXPECT_EQ(f.text(19, 22, 7), "  450  ");  // digits from column 24
    EXPECT_EQ(f.attr(19, 24), attrOf(7, 0));
    // Nothing strays onto the board.
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(f.text(row, 1, 21), std::string(21, ' ')) << "row " << row;
}

// Between them the cases cover both languages and one, three and four players; the panels with
// fewer than four also check that unused rows stay blank.
INSTANTIATE_TEST_SUITE_P(
    SidePanel, DrawSidePanel,
    ::testing::Values(
        PanelCase{Language::english, 1, {nullptr, "PLAYER 1", nullptr, nullptr, nullptr}, "LEFT  "},
        PanelCase{Language::spanish, 1, {nullptr, "JUGADOR 1", nullptr, nullptr, nullptr}, "QUEDAN"},
        PanelCase{Language::english, 3, {nullptr, "PLAYER 1", "PLAYER 2", "PLAYER 3", nullptr}, "LEFT  "},
        PanelCase{Language::spanish, 4, {nullptr, "JUGADOR 1", "JUGADOR 2", "JUGADOR 3", "JUGADOR 4"}, "QUEDAN"}),
    [](const auto& info) {
        // The language and the player count make up the test name, and gtest needs names to be
        // unique within the suite. A second case with the same pair would need something more in
        // its name.
        return std::string(info.param.language == Language::spanish ? "Spanish" : "English") +
               std::to_string(info.param.playerCount) + "Players";
    });

// A label's attribute is its colour on black, which equals the player number, so the attribute
// read from the screen can index the palette directly. Rows 8 and 11 are the label rows of players
// 2 and 3.
TEST(SidePanel, LabelsShowTheRoundColoursOfPlayersTwoAndThree) {
    RoundFixture f;
    f.round.playerCount = 4;
    drawSidePanel(f.machine, f.round, f.settings);
    EXPECT_EQ(f.console().palette(f.attr(8, 23)), 48);
    EXPECT_EQ(f.console().palette(f.attr(11, 23)), 13);
}

// A figure changes by one at a time; the trailing blank must cover the digit
// that a shorter figure no longer reaches.
struct FigureCase {
    // Becomes part of the gtest name, so it may hold only letters and digits.
    const char* name;
    int from;
    int to;
    const char* shown;  // the field from its first column, six columns
};

class Figures : public ::testing::TestWithParam<FigureCase> {};

// Both figures are drawn with no wipe between them. After 10, the 9 lands on the 1 and its
// trailing blank must cover the 0, which gives " 9    ".
TEST_P(Figures, ScoreLeavesNoStrayDigit) {
    RoundFixture f;
    f.round.playerCount = 4;
    drawSidePanel(f.machine, f.round, f.settings);
    for (int p = 1; p <= 4; ++p) {
        f.round.score[static_cast<std::size_t>(p)] = GetParam().from;
        showScore(f.machine, f.round, p);
        f.round.score[static_cast<std::size_t>(p)] = GetParam().to;
        showScore(f.machine, f.round, p);
        EXPECT_EQ(f.text(3 * p + 3, 22, 6), GetParam().shown) << "player " << p;
        EXPECT_EQ(f.attr(3 * p + 3, 23), attrOf(15, 0));
    }
}

// This field starts at column 23, one to the right of the score's, so the same expected strings
// serve both tests. The first figure comes from drawSidePanel and the second from showMiceLeft, so
// the two must agree on the column.
TEST_P(Figures, MiceLeftLeavesNoStrayDigit) {
    RoundFixture f;
    f.round.playerCount = 1;
    f.round.miceLeft = GetParam().from;
    drawSidePanel(f.machine, f.round, f.settings);
    f.round.miceLeft = GetParam().to;
    showMiceLeft(f.machine, f.round);
    EXPECT_EQ(f.text(19, 23, 6), GetParam().shown);
    EXPECT_EQ(f.attr(19, 24), attrOf(7, 0));
}

// Three cases lose a digit; OneToZero keeps its width and checks that zero is shown as a digit,
// not left blank.
INSTANTIATE_TEST_SUITE_P(SidePanel, Figures,
                         ::testing::Values(FigureCase{"TenToNine", 10, 9, " 9    "},
                                           FigureCase{"HundredToNinetyNine", 100, 99, " 99   "},
                                           FigureCase{"OneToZero", 1, 0, " 0    "},
                                           FigureCase{"NineHundredToEightHundredNinetyNine", 900, 899, " 899  "}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first zero comes from drawSidePanel and the second from showScore. Comparing the whole panel
// width of row 9, player 2's score row, shows that redrawing an unchanged score alters no
// character there.
TEST(SidePanel, ScoreZeroStandsWhereTheFirstZeroStood) {
    RoundFixture f;
    f.round.playerCount = 2;
    drawSidePanel(f.machine, f.round, f.settings);
    const std::string before = f.text(9, 22, 19);
    f.round.score[2] = 0;
    showScore(f.machine, f.round, 2);
    EXPECT_EQ(f.text(9, 22, 19), before);
}

}  // namespace
}  // namespace rd
