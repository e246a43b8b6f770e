// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/round_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/mml.h"
#include "round/round_script.h"

namespace rd {
namespace {

using test::attrOf;

const int kBandAttr = attrOf(15, 4);
const int kYellowAttr = attrOf(14, 0);

RoundState withScores(const std::vector<int>& scores) {
    RoundState round;
    round.playerCount = static_cast<int>(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i) round.score[i + 1] = scores[i];
    return round;
}

TEST(Ranking, TheBestScoreWinsAndAnyTieForFirstIsATie) {
    struct Case {
        std::vector<int> scores;
        int result;
    };
    const std::vector<Case> cases = {
        {{0}, 1},          {{7}, 1},          {{0, 0}, kTie},     {{3, 5}, 2},        {{5, 3}, 1},
        {{5, 7, 7, 2}, kTie}, {{4, 1, 4}, kTie}, {{1, 4, 3}, 2},    {{9, 3, 3, 0}, 1},  {{0, 0, 0, 9}, 4},
        {{1, 1, 2, 2}, kTie}, {{3, 3, 1}, kTie}, {{2, 8, 8, 9}, 4}, {{0, 0, 0}, kTie},  {{1, 2, 3, 4}, 4},
    };
    for (const Case& c : cases) {
        std::string name;
        for (int s : c.scores) name += std::to_string(s) + " ";
        EXPECT_EQ(winnerOf(withScores(c.scores)), c.result) << name;
    }
}

// Palette register 14 and the text of the message row at every wait.
struct Banner : test::RoundFixture {
    std::vector<int> yellowAtWaits;
    // The key that stops the colour cycle comes at this wait (1 is the fanfare's).
    void show(int result, int keyAtWait, bool keyDuringFanfare = false) {
        host.onWait = [this, keyAtWait, keyDuringFanfare] {
            yellowAtWaits.push_back(console().palette(14));
            const int n = static_cast<int>(yellowAtWaits.size());
            if (n == keyAtWait || (keyDuringFanfare && n == 1)) host.type("k");
        };
        showWinner(machine, result);
        host.onWait = nullptr;
    }
};

TEST(ShowWinner, FramesTheWinnersLabelAndScoreWithGano) {
    const std::string top = cp437("╔═════════╗");
    const std::string bottom = cp437("╚═════════╝");
    const std::string side = cp437("║");
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("player " + std::to_string(n));
        Banner b;
        b.show(n, 2);
        const int t = 3 * n + 1;
        EXPECT_EQ(b.text(t, 22, 11), top);
        EXPECT_EQ(b.text(t + 1, 22, 1), side);
        EXPECT_EQ(b.text(t + 1, 32, 1), side);
        EXPECT_EQ(b.text(t + 2, 22, 1), side);
        EXPECT_EQ(b.text(t + 2, 27, 6), cp437("Ganó!║"));
        EXPECT_EQ(b.text(t + 3, 22, 11), bottom);
        for (int col = 22; col <= 32; ++col) {
            EXPECT_EQ(b.attr(t, col), kYellowAttr);
            EXPECT_EQ(b.attr(t + 3, col), kYellowAttr);
        }
        EXPECT_EQ(b.text(1, 1, 9), std::string(9, ' '));
        const std::vector<double> fanfare = {mmlPitchHz(3, 5), mmlPitchHz(3, 7), mmlPitchHz(3, 9), mmlPitchHz(3, 11)};
        EXPECT_EQ(b.toneHz(), fanfare);
    }
}

TEST(ShowWinner, ATieSaysEmpateWithTheFallingFanfare) {
    Banner b;
    b.show(kTie, 2);
    EXPECT_EQ(b.text(1, 1, 10), "EMPATE!!! ");
    EXPECT_EQ(b.attr(1, 1), kYellowAttr);
    const std::vector<double> fanfare = {mmlPitchHz(3, 11), mmlPitchHz(3, 9), mmlPitchHz(3, 7), mmlPitchHz(3, 5)};
    EXPECT_EQ(b.toneHz(), fanfare);
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(b.console().rowText(row), std::string(40, ' '));
}

TEST(ShowWinner, TheBannerCyclesThroughColoursZeroToFifteenUntilAKey) {
    Banner b;
    // A key during the fanfare is flushed and does not stop the cycle.
    b.show(2, 22, true);
    ASSERT_EQ(b.yellowAtWaits.size(), 22U);
    EXPECT_EQ(b.yellowAtWaits[0], 62);  // the fanfare, in normal yellow
    for (std::size_t i = 1; i < b.yellowAtWaits.size(); ++i) EXPECT_EQ(b.yellowAtWaits[i], static_cast<int>((i - 1) % 16)) << i;
    EXPECT_EQ(b.console().palette(14), 62);
    EXPECT_EQ(b.machine.keyboard.waiting(), 0U);
}

TEST(DecideWinner, ShowsTheResultOfTheRanking) {
    {
        Banner b;
        b.round = withScores({0});  // a lone player wins even with no mouse
        b.host.onWait = [&b] { b.host.type("k"); };
        decideWinner(b.machine, b.round);
        EXPECT_EQ(b.text(6, 27, 6), cp437("Ganó!║"));
    }
    {
        Banner b;
        b.round = withScores({0, 0});
        b.host.onWait = [&b] { b.host.type("k"); };
        decideWinner(b.machine, b.round);
        EXPECT_EQ(b.text(1, 1, 9), "EMPATE!!!");
    }
}

// endRound from the banner's key to the answer.
struct Ending : test::RoundFixture {
    std::vector<KeyString> answers;  // typed one by one while the question waits
    std::vector<int> bandSteps;      // how wide row 12's band is at each band pause
    // Rows 11..15 at each band pause: which cells are band (a blank in white
    // on red), one string of '#' and '.' per row.
    std::vector<std::vector<std::string>> bandRows;
    std::string question;

    Ending() {
        settings = test::standardSettings();
        round = withScores({3, 1});
        host.onWait = [this] {
            const bool bandStarted = attr(12, 20) == kBandAttr;
            if (!bandStarted && console().palette(14) == 3) host.type("y");  // stops the colour cycle
            if (bandStarted) {
                int width = 0;
                for (int col = 1; col <= 40; ++col) width += attr(12, col) == kBandAttr ? 1 : 0;
                bandSteps.push_back(width);
                std::vector<std::string> rows;
                for (int row = 11; row <= 15; ++row) {
                    std::string cells;
                    for (int col = 1; col <= 40; ++col) cells += attr(row, col) == kBandAttr && ch(row, col) == ' ' ? '#' : '.';
                    rows.push_back(cells);
                }
                bandRows.push_back(rows);
                host.type("y");  // thrown away with the band's flush
            }
        };
        host.onIdle = [this] {
            if (question.empty()) question = console().rowText(13);
            if (!answers.empty() && host.keysPending() == 0 && machine.keyboard.waiting() == 0) {
                host.type(answers.front());
                answers.erase(answers.begin());
            }
        };
    }
    EndChoice run() { return endRound(machine, round, settings); }
};

TEST(EndRound, TheBandGrowsFromTheMiddleAndSwallowsKeys) {
    Ending e;
    e.answers = {"n"};
    // Something on the rows the band covers: the board and the banner.
    e.console().setColor(7, 0);
    e.console().locate(13, 2);
    e.console().print(std::string(20, '\xDB'));
    EXPECT_EQ(e.run(), EndChoice::mainMenu);
    ASSERT_EQ(e.bandSteps.size(), 20U);
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(e.bandSteps[i], 2 * static_cast<int>(i + 1)) << "step " << i + 1;
    // The question on the full band, white on red; the rest of its row is band.
    EXPECT_EQ(e.question, std::string(9, ' ') + "Play again? [Y/N]" + std::string(14, ' '));
}

// At every step i the band is the same on rows 12, 13 and 14: blanks in
// white on red over columns 21 - i .. 20 + i, and nothing of it on the rows
// above and below.
TEST(EndRound, TheBandCoversRowsTwelveToFourteenAlikeAtEveryStep) {
    Ending e;
    e.answers = {"n"};
    e.console().setColor(7, 0);
    for (int row = 11; row <= 15; ++row) {
        e.console().locate(row, 1);
        e.console().print(std::string(40, '\xDB'));  // floor everywhere the band may go
    }
    EXPECT_EQ(e.run(), EndChoice::mainMenu);
    ASSERT_EQ(e.bandRows.size(), 20U);
    for (int i = 1; i <= 20; ++i) {
        const std::string outside(static_cast<std::size_t>(20 - i), '.');
        const std::string band = outside + std::string(static_cast<std::size_t>(2 * i), '#') + outside;
        const std::vector<std::string>& rows = e.bandRows[static_cast<std::size_t>(i - 1)];
        EXPECT_EQ(rows[0], std::string(40, '.')) << "row 11, step " << i;
        for (int row = 12; row <= 14; ++row) EXPECT_EQ(rows[static_cast<std::size_t>(row - 11)], band) << "row " << row << ", step " << i;
        EXPECT_EQ(rows[4], std::string(40, '.')) << "row 15, step " << i;
    }
}

struct AnswerCase {
    Language language;
    std::vector<KeyString> answers;
    EndChoice choice;
};

TEST(EndRound, YesOrSiPlaysAgainAtFortyColumnsNoGoesBackToTheMenuAtEighty) {
    const std::vector<AnswerCase> cases = {
        {Language::english, {"y"}, EndChoice::playAgain},
        {Language::english, {"S"}, EndChoice::playAgain},
        {Language::spanish, {"s"}, EndChoice::playAgain},
        {Language::spanish, {"Y"}, EndChoice::playAgain},
        {Language::english, {"\x1b", "\r", "q", "N"}, EndChoice::mainMenu},
        {Language::spanish, {"x", "n"}, EndChoice::mainMenu},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.answers.back());
        Ending e;
        e.settings.language = c.language;
        e.answers = c.answers;
        EXPECT_EQ(e.run(), c.choice);
        EXPECT_TRUE(e.answers.empty());
        const std::string question = c.language == Language::spanish ? cp437("¿Jugar otra vez? [S/N]") : "Play again? [Y/N]";
        EXPECT_EQ(e.question.substr(9, question.size()), question);
        const int width = c.choice == EndChoice::playAgain ? 40 : 80;
        EXPECT_EQ(e.console().width(), width);
        for (int row = 1; row <= 25; ++row) EXPECT_EQ(e.console().rowText(row), std::string(static_cast<std::size_t>(width), ' '));
        EXPECT_EQ(e.attr(13, 10), attrOf(7, 0));
        EXPECT_EQ(e.console().foreground(), 7);
        EXPECT_EQ(e.console().background(), 0);
        // Playing again keeps the round palette; the menu has the standard one.
        EXPECT_EQ(e.console().palette(2), c.choice == EndChoice::playAgain ? 48 : 2);
    }
}

}  // namespace
}  // namespace rd
