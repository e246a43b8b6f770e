// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/player_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "round/actor_movement.h"
#include "round/round_script.h"

namespace rd {
namespace {

using test::attrOf;

const int kFloorAttr = attrOf(7, 0);
const int kArrowAttr = attrOf(5, 7);
constexpr char kSmiley = 2;

// Two players on an open field, both at (5, 5) unless a case moves them,
// with a wall above and player 2's base right of that cell.
struct Controls : test::RoundFixture {
    Controls() {
        // The settings hold the keys that press() looks up, so they must be in place before the
        // first press.
        settings = test::standardSettings();
        openField();
        wall(4, 5);
        base(9, 9, 2);
        round.playerCount = 2;
        for (int p = 1; p <= 2; ++p) {
            // Both players start on one cell, so scripts about shared cells can begin without any
            // moves.
            round.players[static_cast<std::size_t>(p)] = Player{5, 5};
            // Row 0 means the arrow is not laid yet. Its direction is already 1, so the first
            // press lays it pointing up.
            round.arrows[static_cast<std::size_t>(p)] = Arrow{1, 0, 0};
        }
        // The cat is present, with a direction other than 0, so action presses draw a random
        // number for it.
        round.actors[0] = Actor{2, 15, 15};
    }
    bool press(int player, int control) {
        return handlePlayerKey(machine, round, settings, player, test::keyOf(settings, player, control));
    }
    const Arrow& arrowOf(int p) const { return round.arrows[static_cast<std::size_t>(p)]; }
    const Player& playerOf(int p) const { return round.players[static_cast<std::size_t>(p)]; }
};

struct Press {
    int player;
    int control;
    // After the press the board holds `code` at (row, col); row 0 checks nothing.
    int row = 0;
    int col = 0;
    int code = 0;
};

struct CellCheck {
    int row;
    int col;
    int code;
};

struct ArrowCase {
    const char* name;
    // The presses run in order on one field, each starting from what the last one left.
    std::vector<Press> presses;
    std::vector<CellCheck> board;  // after the last press, board and screen alike
    Arrow arrow1;
    Arrow arrow2;
};

TEST(Arrows, LayTurnMoveAndShareCells) {
    // An action press on the player's own arrow turns it; anywhere else it moves the arrow there
    // with its direction kept. In the fourth case player 2 turns the shared cell to right, then
    // player 1's two presses take their own arrow from up through right to down. When player 2
    // lays theirs at (5, 6), the board at (5, 5) holds player 1's down arrow.
    const std::vector<ArrowCase> cases = {
        {"the first press lays an up arrow",
         {{1, kAction, 5, 5, kArrowUp}},
         {},
         {1, 5, 5},
         {1, 0, 0}},
        {"four presses on it turn it right, down, left and up",
         {{1, kAction, 5, 5, kArrowUp},
          {1, kAction, 5, 5, kArrowRight},
          {1, kAction, 5, 5, kArrowDown},
          {1, kAction, 5, 5, kArrowLeft},
          {1, kAction, 5, 5, kArrowUp}},
         {},
         {1, 5, 5},
         {1, 0, 0}},
        {"laying it elsewhere keeps its direction and gives the old cell back at once",
         {{1, kAction}, {1, kAction}, {1, kRight}, {1, kAction, 5, 6, kArrowRight}},
         {{5, 5, kFloor}},
         {2, 5, 6},
         {1, 0, 0}},
        {"two on one cell: the board keeps the one turned last, the other's comes back when it leaves",
         {{1, kAction, 5, 5, kArrowUp},
          {2, kAction, 5, 5, kArrowUp},
          {2, kAction, 5, 5, kArrowRight},
          {1, kAction, 5, 5, kArrowRight},
          {1, kAction, 5, 5, kArrowDown},
          {2, kRight},
          {2, kAction, 5, 5, kArrowDown}},
         {{5, 6, kArrowRight}},
         {3, 5, 5},
         {2, 5, 6}},
        {"the lower-numbered player leaving gives the cell to the higher one's arrow",
         {{1, kAction}, {2, kAction}, {2, kAction, 5, 5, kArrowRight}, {1, kDown}, {1, kAction, 5, 5, kArrowRight}},
         {{6, 5, kArrowUp}},
         {1, 6, 5},
         {2, 5, 5}},
        {"the last of two arrows leaving gives the cell back to floor",
         {{1, kAction}, {2, kAction}, {2, kLeft}, {2, kAction, 5, 5, kArrowUp}, {1, kDown}, {1, kAction, 5, 5, kFloor}},
         {{5, 4, kArrowUp}, {6, 5, kArrowUp}},
         {1, 6, 5},
         {1, 5, 4}},
        {"walking onto and off an arrow leaves it lying",
         {{1, kAction}, {1, kRight}, {1, kLeft}, {1, kLeft}},
         {{5, 5, kArrowUp}},
         {1, 5, 5},
         {1, 0, 0}},
    };
    for (const ArrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Controls t;
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            const Press& press = c.presses[i];
            EXPECT_TRUE(t.press(press.player, press.control));
            // Checked straight after the press, since later presses may change the same cell.
            if (press.row != 0) {
                EXPECT_EQ(t.round.board.at(press.row, press.col), press.code) << "press " << i + 1;
            }
        }
        for (const CellCheck& cell : c.board) {
            EXPECT_EQ(t.round.board.at(cell.row, cell.col), cell.code) << cell.row << "," << cell.col;
            // A cell given back to floor shows floor at once; a new arrow is drawn by the tick.
            if (cell.code == kFloor) {
                EXPECT_EQ(t.ch(cell.row, cell.col), kFloor);
                EXPECT_EQ(t.attr(cell.row, cell.col), kFloorAttr);
            }
        }
        // The players' own arrows are checked besides the board, because a shared cell can hold
        // just one of two directions.
        for (int p = 1; p <= 2; ++p) {
            const Arrow& expected = p == 1 ? c.arrow1 : c.arrow2;
            const Arrow& got = t.arrowOf(p);
            EXPECT_EQ(got.dir, expected.dir) << "player " << p;
            EXPECT_EQ(got.row, expected.row) << "player " << p;
            EXPECT_EQ(got.col, expected.col) << "player " << p;
        }
    }
}

// Three or four players' arrows on one cell, and one of them laid
// elsewhere: the cell takes the arrow of the first other player, counted
// from player 1, whose arrow still lies there; a mouse that runs onto the
// cell afterwards follows that arrow. With two players the first and the
// last other arrow are the same one: only three or more tell them apart.
TEST(Arrows, ACellSeveralShareTakesTheFirstOtherArrowLeftAndTheMiceFollowIt) {
    constexpr int kRow = 10;
    constexpr int kCol = 10;
    // Each player's arrow points its own way: 1 right, 2 down, 3 left, 4 up.
    const int kTurns[] = {0, 1, 2, 3, 0};
    const int kDir[] = {0, 2, 3, 4, 1};
    struct Case {
        const char* name;
        int players;
        std::vector<int> onCell;  // players who lay their arrows on the cell, in this order
        std::vector<int> leave;   // players who then lay theirs elsewhere, in this order
        int shows;                // whose arrow the cell holds at the end
    };
    const std::vector<Case> cases = {
        {"three: 1 leaves, 2's comes back", 3, {1, 2, 3}, {1}, 2},
        {"three: 2 leaves, 1's comes back", 3, {1, 2, 3}, {2}, 1},
        {"three: 3 leaves, 1's comes back", 3, {3, 2, 1}, {3}, 1},
        {"four: 1 leaves, 2's comes back", 4, {1, 2, 3, 4}, {1}, 2},
        {"four: 4 leaves, 1's comes back", 4, {1, 2, 3, 4}, {4}, 1},
        {"four, three on the cell: 3 leaves, 1's comes back", 4, {4, 1, 3}, {3}, 1},
        {"four, three on the cell: 2 leaves, 3's comes back", 4, {2, 3, 4}, {2}, 3},
        {"four: 1 and then 2 leave, 3's comes back", 4, {1, 2, 3, 4}, {1, 2}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RoundFixture t;
        t.settings = test::standardSettings();
        t.openField();
        t.round.playerCount = c.players;
        t.round.actors[0] = Actor{2, 20, 20};
        auto press = [&](int p, int control) {
            EXPECT_TRUE(handlePlayerKey(t.machine, t.round, t.settings, p, test::keyOf(t.settings, p, control)));
        };
        for (int p = 1; p <= c.players; ++p) {
            // Those not on the cell have theirs in row 3.
            t.round.players[static_cast<std::size_t>(p)] = Player{3, 2 + 3 * p};
            t.round.arrows[static_cast<std::size_t>(p)] = Arrow{1, 0, 0};
            press(p, kAction);
        }
        for (const int p : c.onCell) {
            t.round.players[static_cast<std::size_t>(p)] = Player{kRow, kCol};
            press(p, kAction);  // laid here
            for (int i = 0; i < kTurns[p]; ++i) press(p, kAction);
            EXPECT_EQ(t.round.board.at(kRow, kCol), arrowCode(kDir[p])) << "the one laid or turned last";
        }
        for (const int p : c.leave) {
            t.round.players[static_cast<std::size_t>(p)] = Player{18, 3 + 3 * p};
            press(p, kAction);
        }
        EXPECT_EQ(t.round.board.at(kRow, kCol), arrowCode(kDir[c.shows]));
        // A mouse from the left runs onto the cell and on where its arrow points.
        t.actor(1, kRow, kCol - 1, 2);
        moveActor(t.machine, t.round, t.settings, 1, 0, 1);
        const Step step = stepOf(t.round.actors[1].dir);
        moveActor(t.machine, t.round, t.settings, 1, step.dy, step.dx);
        const int wantRow[] = {0, kRow - 1, kRow, kRow + 1, kRow};
        const int wantCol[] = {0, kCol, kCol + 1, kCol, kCol - 1};
        const int arrowDir = kDir[c.shows];  // 1 up, 2 right, 3 down, 4 left
        EXPECT_EQ(t.round.actors[1].row, wantRow[arrowDir]);
        EXPECT_EQ(t.round.actors[1].col, wantCol[arrowDir]);
    }
}

TEST(Moves, WalkOverFloorAndArrowsButNotIntoWallsBasesOrTheFrame) {
    Controls t;
    // Nothing has drawn the marker yet, so it is put there by hand. A blocked move that repainted
    // the cell would wipe it out.
    t.console().setColor(1, 7);
    t.console().locate(5, 5);
    t.console().print(std::string(1, kSmiley));
    t.console().setColor(7, 0);

    // The wall above (4, 5): blocked, but the key was player 1's.
    EXPECT_TRUE(t.press(1, kUp));
    EXPECT_EQ(t.playerOf(1).row, 5);
    EXPECT_EQ(t.ch(5, 5), kSmiley);  // nothing printed for a blocked move

    // Down to (8, 9), next to player 2's base at (9, 9).
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(t.press(1, kDown));
    // Three down and four right from (5, 5) end at (8, 9), and the base is then directly below.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(t.press(1, kRight));
    EXPECT_EQ(t.playerOf(1).row, 8);
    EXPECT_EQ(t.playerOf(1).col, 9);
    EXPECT_TRUE(t.press(1, kDown));
    EXPECT_EQ(t.playerOf(1).row, 8);
    EXPECT_EQ(t.playerOf(1).col, 9);

    // The cell left behind shows floor, whatever was drawn there.
    EXPECT_EQ(t.ch(5, 5), kFloor);
    EXPECT_EQ(t.attr(5, 5), kFloorAttr);

    // The frame is blocked too.
    t.round.players[2] = Player{2, 21};
    // Cell (2, 21) is the top right corner of the field, so both moves run into the frame.
    EXPECT_TRUE(t.press(2, kUp));
    EXPECT_TRUE(t.press(2, kRight));
    EXPECT_EQ(t.playerOf(2).row, 2);
    EXPECT_EQ(t.playerOf(2).col, 21);
    // Moves never touch the board.
    EXPECT_EQ(t.round.board.at(5, 5), kFloor);
    EXPECT_EQ(t.round.board.at(4, 5), kBlocked);
    EXPECT_EQ(t.round.board.at(9, 9), kBase);
}

TEST(Keys, OnlyThePlayersOwnFiveControlsCount) {
    struct KeyCase {
        KeyString key;
        int player;
        bool owned;
    };
    // Keys must match exactly: "W" is player 2's but "w" is not. Esc and the empty key belong to
    // neither player, and one player's key is refused for the other.
    const std::vector<KeyCase> cases = {
        {extendedKey(72), 1, true}, {"\r", 1, true},  {"W", 1, false}, {"W", 2, true},
        {"w", 2, false},            {"\t", 2, true},  {"", 1, false},  {"", 2, false},
        {"\x1b", 1, false},         {"\x1b", 2, false}, {extendedKey(77), 2, false},
    };
    for (const KeyCase& c : cases) {
        Controls t;
        // On a failure the key is shown as its length and the number of its last byte, since some
        // keys do not print. An empty key has no last byte, so 0 stands in.
        EXPECT_EQ(handlePlayerKey(t.machine, t.round, t.settings, c.player, c.key), c.owned)
            << "player " << c.player << " key " << c.key.size() << ":" << (c.key.empty() ? 0 : c.key.back());
        // A refused key must have no effect: the player is still on row 5 and the arrow is still
        // not laid.
        if (!c.owned) {
            EXPECT_EQ(t.playerOf(c.player).row, 5);
            EXPECT_EQ(t.arrowOf(c.player).row, 0);
        }
    }
}

// Every action press, also a turn, sends the cat off with one draw; a cat
// inside a base this tick (dir 0) is left alone and costs no draw.
TEST(Keys, EveryActionPressReaimsTheCatUnlessItIsGone) {
    Controls t;
    t.machine.rng.seed(99);
    // A copy taken before the first press, advanced by one draw for each press in the loop.
    Rng replay = t.machine.rng;
    for (int i = 0; i < 12; ++i) {
        // The players take turns, six presses each: the first lays the arrow and the other five
        // turn it in place.
        t.press(1 + i % 2, kAction);
        EXPECT_EQ(t.round.actors[0].dir, replay.draw(1, 4)) << "press " << i + 1;
    }
    t.press(1, kRight);  // a move leaves the cat alone
    t.round.actors[0].dir = 0;
    t.press(1, kAction);
    EXPECT_EQ(t.round.actors[0].dir, 0);
    // The copy has not moved since the loop, so this shows that neither the move nor the press
    // with the cat gone drew a number.
    EXPECT_EQ(t.machine.rng.next(), replay.next());
}

TEST(DrawArrow, DrawsALaidArrowMagentaOnGreyAndNothingOtherwise) {
    Controls t;
    t.console().setColor(7, 0);
    const std::string before = t.console().rowText(5);
    // Player 1's arrow still has row 0, so there is nothing to draw.
    drawArrow(t.machine, t.round, 1);
    EXPECT_EQ(t.console().rowText(5), before);

    // Directions start at 1, so slot 0 is a filler.
    const int glyphs[] = {0, kArrowUp, kArrowRight, kArrowDown, kArrowLeft};
    for (int dir = 1; dir <= 4; ++dir) {
        // Each direction gets its own cell, columns 4 to 7, so an earlier glyph cannot pass for
        // the new one. The board is not set here: the position and direction come from the
        // player's arrow.
        t.round.arrows[1] = Arrow{dir, 7, 3 + dir};
        drawArrow(t.machine, t.round, 1);
        EXPECT_EQ(t.ch(7, 3 + dir), glyphs[dir]);
        EXPECT_EQ(t.attr(7, 3 + dir), kArrowAttr);
        EXPECT_EQ(t.console().foreground(), 7);
        EXPECT_EQ(t.console().background(), 0);
    }
}

}  // namespace
}  // namespace rd
