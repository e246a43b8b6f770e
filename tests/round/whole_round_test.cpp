// SPDX-License-Identifier: GPL-2.0-or-later
// Whole rounds on the virtual host: setup from the first prompt, ticks with
// scripted players, the round end and the next round.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "round/round_end.h"
#include "round/round_script.h"
#include "round/tick_loop.h"

namespace rd {
namespace {

struct Spot {
    int row = 0;
    int col = 0;
    bool operator==(const Spot&) const = default;
};

bool walkable(const Board& board, Spot c) { return board.at(c.row, c.col) != kBlocked && board.at(c.row, c.col) != kBase; }

// The first control to press on a shortest walk from `from` to `to`, or
// nothing when `to` cannot be reached.
std::optional<int> firstStep(const Board& board, Spot from, Spot to) {
    constexpr int dRow[] = {0, -1, 0, 1, 0};
    constexpr int dCol[] = {0, 0, 1, 0, -1};
    std::array<std::array<int, kBoardCols + 1>, kBoardRows + 1> firstControl{};
    std::deque<Spot> queue{from};
    firstControl[static_cast<std::size_t>(from.row)][static_cast<std::size_t>(from.col)] = -1;
    while (!queue.empty()) {
        const Spot here = queue.front();
        queue.pop_front();
        const int first = firstControl[static_cast<std::size_t>(here.row)][static_cast<std::size_t>(here.col)];
        if (here == to) return first;
        for (int control = kUp; control <= kLeft; ++control) {
            const Spot next{here.row + dRow[control], here.col + dCol[control]};
            int& seen = firstControl[static_cast<std::size_t>(next.row)][static_cast<std::size_t>(next.col)];
            if (seen != 0 || !walkable(board, next)) continue;
            seen = first == -1 ? control : first;
            queue.push_back(next);
        }
    }
    return std::nullopt;
}

// Player 1 herds the mice into the player's own base: for the first mouse
// not yet heading for it, walk to where the mouse's line crosses the base's
// row or column, and lay or turn the arrow there to point at the base.
class Herder {
  public:
    Herder(const RoundState& round, const TextConsole& console) : round_(round) {
        for (int row = 2; row <= 22; ++row) {
            for (int col = 2; col <= 21; ++col) {
                if (round.board.at(row, col) == kBase && console.attrAt(row, col) == 1) base_ = {row, col};
            }
        }
    }

    // Player 1's next control, or nothing to wait.
    std::optional<int> next() const {
        for (int m = 1; m <= round_.miceCount; ++m) {
            const Actor& mouse = round_.actors[static_cast<std::size_t>(m)];
            if (mouse.dir == 0) continue;
            const bool horizontal = mouse.dir == 2 || mouse.dir == 3;
            // A mouse on the base's row or column gets there by itself, bouncing if need be.
            if (horizontal ? mouse.row == base_.row : mouse.col == base_.col) continue;
            const Spot target = horizontal ? Spot{mouse.row, base_.col} : Spot{base_.row, mouse.col};
            const int towardBase = horizontal ? (mouse.row < base_.row ? 3 : 1) : (mouse.col < base_.col ? 2 : 4);
            const Player& me = round_.players[1];
            if (me.row == target.row && me.col == target.col) {
                const Arrow& arrow = round_.arrows[1];
                const bool ready = arrow.row == me.row && arrow.col == me.col && arrow.dir == towardBase;
                return ready ? std::nullopt : std::optional<int>(kAction);
            }
            const std::optional<int> step = firstStep(round_.board, {me.row, me.col}, target);
            if (step) return step;
        }
        return std::nullopt;
    }

    Spot base() const { return base_; }

  private:
    const RoundState& round_;
    Spot base_;
};

TEST(WholeRound, MiceHerdedIntoABaseEndTheRoundAndTheWinnerIsShown) {
    test::ScriptedRound r;
    r.settings.firstActor = 1;  // no cat, so every delivered mouse stays delivered
    r.machine.rng.seed(2024);
    r.setup(2, 4, 1);
    const Herder herder(r.round, r.console());
    ASSERT_NE(herder.base().row, 0);

    int ticks = 0;
    TickResult result = TickResult::running;
    while (result == TickResult::running) {
        ASSERT_LT(ticks, 3000) << "the mice were not herded in";
        if (const std::optional<int> control = herder.next()) r.host.type(test::keyOf(r.settings, 1, *control));
        const int leftBefore = r.round.miceLeft;
        result = playTick(r.machine, r.round, r.settings);
        ++ticks;
        // The tick that takes the last mouse is the last tick.
        ASSERT_EQ(result == TickResult::finished, leftBefore >= 1 && r.round.miceLeft == 0) << "tick " << ticks;
    }
    EXPECT_EQ(r.round.score[1] + r.round.score[2], 4);
    EXPECT_EQ(r.text(19, 23, 3), " 0 ");
    const int winner = winnerOf(r.round);

    // The banner at its first colour, then "y" to stop it, "y" to play again.
    std::vector<std::string> bannerRows;
    r.onWait = [&r, &bannerRows] {
        if (bannerRows.empty() && r.console().palette(14) == 0) {
            for (int row = 1; row <= 16; ++row) bannerRows.push_back(r.text(row, 1, 32));
            r.host.type("y");
        }
    };
    r.promptKeys = {"y"};
    EXPECT_EQ(endRound(r.machine, r.round, r.settings), EndChoice::playAgain);
    r.onWait = nullptr;
    ASSERT_EQ(bannerRows.size(), 16U);
    if (winner == kTie) {
        EXPECT_EQ(bannerRows[0].substr(0, 9), "EMPATE!!!");
    } else {
        EXPECT_EQ(bannerRows[static_cast<std::size_t>(3 * winner + 2)].substr(26, 6), cp437("Ganó!║"));
    }
    EXPECT_EQ(r.console().width(), 40);

    // The next round offers 2 players and 450 mice again; Esc and "y" end it.
    std::string playersOffered;
    std::string miceOffered;
    r.onIdle = [&r, &playersOffered, &miceOffered] {
        if (playersOffered.empty()) playersOffered = r.text(2, 1, 4);
        if (miceOffered.empty() && r.text(4, 1, 14) == "How many mice?") miceOffered = r.text(5, 1, 6);
    };
    r.setup(1, 1, 3);
    r.onIdle = nullptr;
    EXPECT_EQ(playersOffered, " 2  ");
    EXPECT_EQ(miceOffered, " 450  ");
    EXPECT_EQ(r.round.playerCount, 1);
    r.host.type(test::kEscape);
    r.promptKeys = {"y"};
    EXPECT_EQ(playTick(r.machine, r.round, r.settings), TickResult::quit);
    EXPECT_EQ(r.console().width(), 80);
}

// --- The round's invariants over a long seeded round -------------------------

struct Invariants {
    const RoundState& round;
    const Board setupBoard;
    const int setupMice;
    int checks = 0;

    std::string violation() const {
        int live = 0;
        for (int m = 1; m <= setupMice; ++m) live += round.actors[static_cast<std::size_t>(m)].dir != 0 ? 1 : 0;
        if (live != round.miceLeft) return "miceLeft " + std::to_string(round.miceLeft) + " but " + std::to_string(live) + " live";
        for (int m = round.miceCount + 1; m <= setupMice; ++m) {
            if (round.actors[static_cast<std::size_t>(m)].dir != 0) return "mouse " + std::to_string(m) + " above the bound";
        }
        for (int p = 1; p <= round.playerCount; ++p) {
            const Player& player = round.players[static_cast<std::size_t>(p)];
            const int code = round.board.at(player.row, player.col);
            if (code == kBlocked || code == kBase) return "player " + std::to_string(p) + " on " + std::to_string(code);
        }
        // The board is the setup board with the laid arrows written in.
        for (int row = 1; row <= kBoardRows; ++row) {
            for (int col = 1; col <= kBoardCols; ++col) {
                const int code = round.board.at(row, col);
                bool lying = false;
                bool matches = false;
                for (int p = 1; p <= round.playerCount; ++p) {
                    const Arrow& arrow = round.arrows[static_cast<std::size_t>(p)];
                    if (arrow.row != row || arrow.col != col) continue;
                    lying = true;
                    matches = matches || code == arrowCode(arrow.dir);
                }
                if (lying ? !matches : code != setupBoard.at(row, col)) {
                    return "board " + std::to_string(row) + "," + std::to_string(col) + " holds " + std::to_string(code);
                }
            }
        }
        return "";
    }
};

TEST(WholeRound, InvariantsHoldAtEveryWaitOfALongRoundWithNineHundredMiceAndTheCat) {
    test::ScriptedRound r;
    r.machine.rng.seed(86399.5);
    r.setup(4, 900, 13);
    ASSERT_EQ(r.round.miceCount, 900);
    Invariants invariants{r.round, r.round.board, 900};
    // At every wait: each tick's pause, and every capture's notes in between.
    std::string firstProblem;
    r.onWait = [&invariants, &firstProblem] {
        ++invariants.checks;
        if (firstProblem.empty()) {
            const std::string problem = invariants.violation();
            if (!problem.empty()) firstProblem = problem + " at check " + std::to_string(invariants.checks);
        }
    };

    // The players press their own keys at random, up to three a tick, with
    // an Esc now and then that they take back.
    std::mt19937 players(7);
    r.onIdle = [&r] {
        if (r.host.keysPending() == 0 && r.console().charAt(1, 2) != ' ') r.host.type("n");
    };
    int ticks = 0;
    TickResult result = TickResult::running;
    for (; ticks < 2500 && result == TickResult::running; ++ticks) {
        const int keys = static_cast<int>(players() % 4);
        for (int k = 0; k < keys; ++k) {
            const int p = 1 + static_cast<int>(players() % 4);
            const int control = 1 + static_cast<int>(players() % 5);
            r.host.type(test::keyOf(r.settings, p, control));
        }
        if (players() % 400 == 0) r.host.type(test::kEscape);
        result = playTick(r.machine, r.round, r.settings);
        ASSERT_EQ(firstProblem, "");
        ASSERT_EQ(invariants.violation(), "") << "after tick " << ticks;
        ASSERT_EQ(r.text(19, 23, 5).substr(0, std::to_string(r.round.miceLeft).size() + 1), " " + std::to_string(r.round.miceLeft));
    }
    r.onWait = nullptr;
    r.onIdle = nullptr;
    EXPECT_LT(r.round.miceLeft, 900);
    EXPECT_GT(invariants.checks, ticks);
    int scored = 0;
    for (int p = 1; p <= 4; ++p) scored += r.round.score[static_cast<std::size_t>(p)];
    EXPECT_LE(scored, 900 - r.round.miceLeft);
}

}  // namespace
}  // namespace rd
