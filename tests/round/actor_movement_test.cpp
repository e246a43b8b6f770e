// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/actor_movement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mml.h"
#include "platform/rng.h"
#include "round/round_fixture.h"
#include "round/side_panel.h"

namespace rd {
namespace {

using test::attrOf;

// Indices into round.actors: the cat has slot 0, and the mice placed here use slots 1 and 2.
constexpr int kMouse = 1;
constexpr int kCat = 0;
const int kMouseAttr = attrOf(0, 7);
// Attributes are built as foreground, then background. The cat and the arrows share magenta on
// grey, so an attribute check alone cannot tell them apart and the tests also compare the glyph.
const int kCatAttr = attrOf(5, 7);
const int kArrowAttr = attrOf(5, 7);
const int kFloorAttr = attrOf(7, 0);

// An open field with the cat parked out of the way and gone, so that only
// the actors a test places take part.
struct Field : test::RoundFixture {
    Field() {
        openField();
        // Direction 0 means gone. It matters beyond keeping the cat still: a mouse entering a base
        // re-aims a cat that is present, which would use up a random number in tests that do not
        // expect it.
        round.actors[kCat] = Actor{0, 2, 2};
    }
    // One tick's call for actor m, as the tick loop makes it.
    void step(int m) {
        // The offset comes from the direction held before the call, so a turn made during this
        // step, by a wall or an arrow, moves the actor only on the next step.
        const Step s = stepOf(round.actors[static_cast<std::size_t>(m)].dir);
        moveActor(machine, round, settings, m, s.dy, s.dx);
    }
    const Actor& actorAt(int m) const { return round.actors[static_cast<std::size_t>(m)]; }
    int countOnScreen(char glyph) const {
        int n = 0;
        for (int row = 1; row <= 23; ++row) {
            // The glyph is cast to unsigned char because plain char may be signed, and a code
            // above 127 would then be negative and never match.
            for (int col = 1; col <= 22; ++col) n += ch(row, col) == static_cast<unsigned char>(glyph) ? 1 : 0;
        }
        return n;
    }
    // The palette register of `attribute` at every wait, with repeats folded.
    void watchPalette(int attribute) {
        // The callback captures this, so the Field must stay where it is while the hook is
        // installed. It samples only when the code under test waits; a colour set and replaced
        // between two waits leaves no trace.
        host.onWait = [this, attribute] {
            const int colour = machine.console.palette(attribute);
            if (paletteSeen.empty() || paletteSeen.back() != colour) paletteSeen.push_back(colour);
        };
    }
    std::vector<int> paletteSeen;
};

// A score as the side panel shows it from column 22, five columns wide.
std::string figure(int value) {
    // The padding is part of the check. The value 9 gives a blank, the digit and three blanks, so
    // a digit left over from a longer number makes the comparison fail. A number of more than four
    // digits would be cut off.
    std::string text = " " + std::to_string(value);
    text.resize(5, ' ');
    return text;
}

double hz(int octave, int note) { return mmlPitchHz(octave, note); }
// Note numbers count semitones from C within the octave, which puts G at 7.
constexpr int kC = 0;
constexpr int kG = 7;

// --- Walls, arrows and floor -------------------------------------------------

struct BounceCase {
    const char* name;
    int row, col, dir;
    int wallRow, wallCol;  // 0: the frame is ahead
    int newDir;
};

class Bounce : public ::testing::TestWithParam<BounceCase> {};

// A blocked actor spends its step turning: the position stays, and only the direction and the
// drawing change. The checks for foreground 7 and background 0 hold the drawing code to restoring
// the text colour after using the mouse's own.
TEST_P(Bounce, TurnsRoundStaysAndIsDrawn) {
    const BounceCase& bc = GetParam();
    Field f;
    if (bc.wallRow != 0) f.wall(bc.wallRow, bc.wallCol);
    f.actor(kMouse, bc.row, bc.col, bc.dir);
    f.step(kMouse);
    EXPECT_EQ(f.actorAt(kMouse).dir, bc.newDir);
    EXPECT_EQ(f.actorAt(kMouse).row, bc.row);
    EXPECT_EQ(f.actorAt(kMouse).col, bc.col);
    EXPECT_EQ(f.ch(bc.row, bc.col), 'M');
    EXPECT_EQ(f.attr(bc.row, bc.col), kMouseAttr);
    EXPECT_EQ(f.console().foreground(), 7);
    EXPECT_EQ(f.console().background(), 0);
    EXPECT_EQ(f.round.catRedraw, 0);
}

// Actor directions are 1 up, 2 right, 3 left and 4 down, so opposite directions add up to 5: a
// mouse heading right (2) leaves a wall heading left (3). The frame cases start on the outermost
// open cells, rows 2 and 22 and columns 2 and 21.
INSTANTIATE_TEST_SUITE_P(ActorMovement, Bounce,
                         ::testing::Values(BounceCase{"Up", 10, 10, 1, 9, 10, 4},
                                           BounceCase{"Right", 10, 10, 2, 10, 11, 3},
                                           BounceCase{"Left", 10, 10, 3, 10, 9, 2},
                                           BounceCase{"Down", 10, 10, 4, 11, 10, 1},
                                           BounceCase{"TopFrame", 2, 7, 1, 0, 0, 4},
                                           BounceCase{"RightFrame", 5, 21, 2, 0, 0, 3},
                                           BounceCase{"LeftFrame", 5, 2, 3, 0, 0, 2},
                                           BounceCase{"BottomFrame", 22, 7, 4, 0, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ArrowCase {
    int arrowDir;  // the arrow's own numbering: 1 up, 2 right, 3 down, 4 left
    int code;
    int actorDir;
    int dy, dx;  // where the arrow points
};

class OnArrow : public ::testing::TestWithParam<ArrowCase> {};

// The arrow's direction is taken on entry, but the mouse leaves only on the second step. The left
// arrow is the tightest case, because it sends the mouse back to (10, 10), the cell just repainted
// as floor.
TEST_P(OnArrow, TurnsHidesUnderTheArrowAndReappearsOnTheNextFloorCell) {
    const ArrowCase& ac = GetParam();
    // Checks the table against the real mapping first and stops the test on a mismatch, since
    // every later screen check relies on this code.
    ASSERT_EQ(arrowCode(ac.arrowDir), ac.code);
    Field f;
    f.arrow(10, 11, static_cast<std::uint8_t>(ac.code));
    f.actor(kMouse, 10, 10, 2);

    f.step(kMouse);
    EXPECT_EQ(f.actorAt(kMouse).dir, ac.actorDir);
    EXPECT_EQ(f.actorAt(kMouse).row, 10);
    EXPECT_EQ(f.actorAt(kMouse).col, 11);
    EXPECT_EQ(f.ch(10, 10), kFloor);
    EXPECT_EQ(f.attr(10, 10), kFloorAttr);
    EXPECT_EQ(f.ch(10, 11), ac.code);
    EXPECT_EQ(f.attr(10, 11), kArrowAttr);
    EXPECT_EQ(f.countOnScreen('M'), 0) << "the mouse hides under the arrow";

    f.step(kMouse);  // off the arrow, the way it points
    EXPECT_EQ(f.actorAt(kMouse).row, 10 + ac.dy);
    EXPECT_EQ(f.actorAt(kMouse).col, 11 + ac.dx);
    EXPECT_EQ(f.ch(10 + ac.dy, 11 + ac.dx), 'M');
    EXPECT_EQ(f.ch(10, 11), ac.code) << "leaving an arrow does not paint over it";
    EXPECT_EQ(f.round.board.at(10, 11), ac.code) << "movement never writes the board";
}

// Arrows and actors number left and down the other way round. Arrow direction 3 (down) must become
// actor direction 4, and arrow direction 4 (left) must become 3; passing the number through
// unchanged would fail these two rows.
INSTANTIATE_TEST_SUITE_P(ActorMovement, OnArrow,
                         ::testing::Values(ArrowCase{1, 24, 1, -1, 0}, ArrowCase{2, 26, 2, 0, 1},
                                           ArrowCase{3, 25, 4, 1, 0}, ArrowCase{4, 27, 3, 0, -1}),
                         [](const auto& info) { return "ArrowDir" + std::to_string(info.param.arrowDir); });

// The arrow keeps the mouse heading right (2), so the wall turns it to 3. Bouncing draws the actor
// even on an arrow cell, whereas entering one does not. Since leaving an arrow cell repaints
// nothing, the third step leaves two mouse glyphs on the screen.
TEST(ActorMovement, OnAnArrowFacingAWallTurnsRoundAndIsDrawnOverTheArrow) {
    Field f;
    f.arrow(10, 11, kArrowRight);
    f.wall(10, 12);
    f.actor(kMouse, 10, 10, 2);
    f.step(kMouse);  // onto the arrow, hidden
    f.step(kMouse);  // the wall: turn round in place
    EXPECT_EQ(f.actorAt(kMouse).dir, 3);
    EXPECT_EQ(f.ch(10, 11), 'M');
    EXPECT_EQ(f.round.board.at(10, 11), kArrowRight);
    f.step(kMouse);
    // The mouse's glyph stays on the arrow cell until the tick loop redraws the arrows.
    EXPECT_EQ(f.ch(10, 11), 'M');
    EXPECT_EQ(f.ch(10, 10), 'M');
}

TEST(ActorMovement, AnArrowTakenAwayUnderAnActorIsRepaintedAsFloorOnItsNextStep) {
    Field f;
    f.arrow(10, 11, kArrowDown);
    f.actor(kMouse, 10, 10, 2);
    f.step(kMouse);
    // Only the board changes here; the screen still shows the arrow. The repaint therefore has to
    // come from the board's content when the mouse leaves. The mouse still goes down, because it
    // took that direction on entering.
    f.round.board.at(10, 11) = kFloor;  // the player takes the arrow up
    f.step(kMouse);
    EXPECT_EQ(f.ch(10, 11), kFloor);
    EXPECT_EQ(f.attr(10, 11), kFloorAttr);
    EXPECT_EQ(f.ch(11, 11), 'M');
}

// One call makes at most one turn and never turns and moves together, so a mouse shut in on both
// sides alternates between 3 and 2 without leaving its cell.
TEST(ActorMovement, InAOneCellPocketTurnsRoundEveryTick) {
    Field f;
    f.wall(10, 9);
    f.wall(10, 11);
    f.actor(kMouse, 10, 10, 2);
    for (int expected : {3, 2, 3, 2}) {
        f.step(kMouse);
        EXPECT_EQ(f.actorAt(kMouse).dir, expected);
        EXPECT_EQ(f.actorAt(kMouse).row, 10);
        EXPECT_EQ(f.actorAt(kMouse).col, 10);
        EXPECT_EQ(f.ch(10, 10), 'M');
    }
}

TEST(ActorMovement, RepaintsTheCellItLeavesAsFloorEvenUnderAMarkerAndIgnoresOtherActors) {
    Field f;
    f.actor(2, 10, 11, 3);  // another mouse ahead: actors do not see each other
    f.actor(kMouse, 10, 10, 2);
    f.paint(10, 10, 2, 1, 7);  // player 1's marker on the same cell
    // Makes sure the board says floor under the marker, since the board decides whether the cell
    // left behind is repainted.
    f.round.board.at(10, 10) = kFloor;
    f.step(kMouse);
    EXPECT_EQ(f.ch(10, 10), kFloor);
    EXPECT_EQ(f.attr(10, 10), kFloorAttr);
    EXPECT_EQ(f.actorAt(kMouse).col, 11);
    EXPECT_EQ(f.ch(10, 11), 'M');
    EXPECT_EQ(f.attr(10, 11), kMouseAttr);
}

struct RedrawCase {
    const char* name;
    int m;
    bool wallAhead;
    bool arrowAhead;
    int catRedraw;
};

class CatRedraw : public ::testing::TestWithParam<RedrawCase> {};

// The flag follows the drawing, not the movement: a cat bouncing in place sets it, while a cat
// that moves under an arrow does not.
TEST_P(CatRedraw, IsSetOnlyWhenTheCatIsDrawn) {
    const RedrawCase& rc = GetParam();
    Field f;
    if (rc.wallAhead) f.wall(10, 11);
    if (rc.arrowAhead) f.arrow(10, 11, kArrowUp);
    f.actor(rc.m, 10, 10, 2);
    f.step(rc.m);
    EXPECT_EQ(f.round.catRedraw, rc.catRedraw);
    if (rc.m == kCat && !rc.arrowAhead) {
        // A bouncing cat is drawn where it stood, in column 10; otherwise it is drawn in the cell
        // it entered, column 11.
        const int col = rc.wallAhead ? 10 : 11;
        EXPECT_EQ(f.ch(10, col), 'G');
        EXPECT_EQ(f.attr(10, col), kCatAttr);
    }
}

INSTANTIATE_TEST_SUITE_P(ActorMovement, CatRedraw,
                         ::testing::Values(RedrawCase{"CatOnFloor", kCat, false, false, 1},
                                           RedrawCase{"CatBouncing", kCat, true, false, 1},
                                           RedrawCase{"CatUnderAnArrow", kCat, false, true, 0},
                                           RedrawCase{"MouseOnFloor", kMouse, false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Bases ---------------------------------------------------------------------

struct MouseCaptureCase {
    int owner;
    int roundColour;
    int miceLeftBefore;
    const char* miceLeftShown;  // row 19 from column 23, five columns
};

class MouseCapture : public ::testing::TestWithParam<MouseCaptureCase> {};

TEST_P(MouseCapture, ScoresForTheBaseColourFlashesItAndPlaysTwoNotes) {
    const MouseCaptureCase& mc = GetParam();
    Field f;
    f.round.playerCount = 4;
    f.round.miceLeft = mc.miceLeftBefore;
    drawSidePanel(f.machine, f.round, f.settings);
    // Slot 0 is unused because players count from 1. Starting at 9 makes the owner's score grow to
    // two digits, while the other players' scores must stay at 9 both in the state and on the
    // panel.
    f.round.score = {0, 9, 9, 9, 9};
    for (int p = 1; p <= 4; ++p) showScore(f.machine, f.round, p);
    f.base(10, 11, mc.owner);
    f.actor(kMouse, 10, 10, 2);
    // Installed after the panel is drawn and just before the step, so that only waits made by the
    // capture itself are recorded.
    f.watchPalette(mc.owner);

    f.step(kMouse);

    EXPECT_EQ(f.actorAt(kMouse).dir, 0);
    EXPECT_EQ(f.actorAt(kMouse).row, 10);
    EXPECT_EQ(f.actorAt(kMouse).col, 11) << "a gone mouse keeps the base cell";
    for (int p = 1; p <= 4; ++p) {
        const int expected = p == mc.owner ? 10 : 9;
        EXPECT_EQ(f.round.score[static_cast<std::size_t>(p)], expected) << "player " << p;
        EXPECT_EQ(f.text(3 * p + 3, 22, 5), figure(expected)) << "player " << p;
    }
    EXPECT_EQ(f.round.miceLeft, mc.miceLeftBefore - 1);
    EXPECT_EQ(f.text(19, 23, 5), mc.miceLeftShown);
    EXPECT_EQ(f.ch(10, 11), kBase) << "the mouse is not drawn on the base";
    EXPECT_EQ(f.attr(10, 11), mc.owner);
    EXPECT_EQ(f.ch(10, 10), kFloor);

    // Folding leaves one entry per colour change, however many waits a note takes. The second
    // entry shows that the round's colour is back before the capture's last wait.
    EXPECT_EQ(f.paletteSeen, (std::vector<int>{63, mc.roundColour})) << "white while the first note plays";
    EXPECT_EQ(f.console().palette(mc.owner), mc.roundColour);
    EXPECT_EQ(f.toneHz(), (std::vector<double>{hz(3, kC), hz(3, kG)}));
    EXPECT_EQ(f.machine.speaker.state().tempo, 120);
    EXPECT_EQ(f.console().foreground(), 7);
}

// Dropping from 10 to 9 and from 100 to 99 shortens the number, so the panel must blank the old
// last digit; otherwise 10 would turn into 90.
INSTANTIATE_TEST_SUITE_P(ActorMovement, MouseCapture,
                         ::testing::Values(MouseCaptureCase{1, 1, 10, " 9   "}, MouseCaptureCase{2, 48, 100, " 99  "},
                                           MouseCaptureCase{3, 13, 450, " 449 "},
                                           MouseCaptureCase{4, 4, 1, " 0   "}),
                         [](const auto& info) { return "Player" + std::to_string(info.param.owner); });

struct CatCaptureCase {
    const char* name;
    int scoreBefore;
    int appetite;
    int scoreAfter;
};

class CatCapture : public ::testing::TestWithParam<CatCaptureCase> {};

// The number eaten is the smaller of score and appetite: a score of 8 with appetite 5 loses 5 and
// leaves 3, while a score of 3 loses only 3 and leaves 0.
TEST_P(CatCapture, TakesUpToItsAppetiteNeverBelowZeroAndIsGone) {
    const CatCaptureCase& cc = GetParam();
    const int eaten = cc.scoreBefore - cc.scoreAfter;
    Field f;
    f.settings.catAppetite = cc.appetite;
    f.round.playerCount = 2;
    f.round.miceLeft = 20;
    drawSidePanel(f.machine, f.round, f.settings);
    f.round.score[2] = cc.scoreBefore;
    showScore(f.machine, f.round, 2);
    f.base(10, 11, 2);
    f.actor(kCat, 10, 10, 2);
    f.watchPalette(2);
    const Pit before = f.host.now();

    f.step(kCat);

    EXPECT_EQ(f.actorAt(kCat).dir, 0);
    EXPECT_EQ(f.actorAt(kCat).col, 11);
    EXPECT_EQ(f.round.score[2], cc.scoreAfter);
    EXPECT_EQ(f.text(9, 22, 5), figure(cc.scoreAfter));
    EXPECT_EQ(f.round.miceLeft, 20) << "eaten mice leave the score, not the mice running";
    EXPECT_EQ(f.text(19, 23, 4), " 20 ");
    EXPECT_EQ(f.ch(10, 11), kBase);
    EXPECT_EQ(f.console().palette(2), 48);
    EXPECT_EQ(f.console().foreground(), 7);

    std::vector<double> notes;
    std::vector<int> flashes;
    // Each mouse eaten adds two notes and two colours, so five mice give ten of each. White and
    // the round's colour alternate, so folding repeats does not merge neighbouring flashes.
    for (int i = 0; i < eaten; ++i) {
        notes.push_back(hz(2, kG));
        notes.push_back(hz(2, kC));
        flashes.push_back(63);
        flashes.push_back(48);
    }
    EXPECT_EQ(f.toneHz(), notes) << "a falling pair per mouse eaten";
    EXPECT_EQ(f.paletteSeen, flashes) << "one flash per mouse eaten";
    if (eaten == 0) {
        // With a score of 0 the loop above adds nothing, so no sound or flash is expected either,
        // and the clock must stand exactly where it was before the step.
        EXPECT_EQ(f.host.now(), before) << "nothing to eat: no wait at all";
    }
    EXPECT_EQ(f.machine.speaker.state().tempo, 120);
}

INSTANTIATE_TEST_SUITE_P(ActorMovement, CatCapture,
                         ::testing::Values(CatCaptureCase{"ScoreBelowAppetite", 3, 5, 0},
                                           CatCaptureCase{"ScoreEqualToAppetite", 5, 5, 0},
                                           CatCaptureCase{"ScoreAboveAppetite", 8, 5, 3},
                                           CatCaptureCase{"ScoreZero", 0, 5, 0},
                                           CatCaptureCase{"AppetiteOne", 10, 1, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ActorMovement, AMouseEnteringABaseSendsThePresentCatOffInARandomDirection) {
    // With several seeds, a fixed direction would have to match all eight draws to pass.
    for (double seed : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0}) {
        Field f;
        f.round.playerCount = 1;
        f.round.miceLeft = 5;
        f.machine.rng.seed(seed);
        f.base(10, 11, 1);
        f.actor(kCat, 5, 5, 4);
        f.actor(kMouse, 10, 10, 2);
        // Copies the generator after seeding and before the step, so the copy can replay the draw
        // the step makes. Taken later, it would already be one draw ahead.
        Rng expected = f.machine.rng;
        f.step(kMouse);
        EXPECT_EQ(f.actorAt(kCat).dir, expected.draw(1, 4)) << "seed " << seed;
        EXPECT_EQ(f.actorAt(kCat).row, 5);
        EXPECT_EQ(f.actorAt(kCat).col, 5);
        // After one draw on each side both generators must give the same next number; an extra or
        // missing draw in the step would put them out of line.
        EXPECT_EQ(f.machine.rng.next(), expected.next()) << "exactly one draw";
    }
}

// The cat is gone from the start, as the fixture leaves it. The copied generator is not advanced
// before the comparison, so even a draw whose result was thrown away would fail the test.
TEST(ActorMovement, AGoneCatIsNotReAimedAndNoRandomNumberIsDrawn) {
    Field f;
    f.round.playerCount = 1;
    f.round.miceLeft = 5;
    f.base(10, 11, 1);
    f.actor(kMouse, 10, 10, 2);
    Rng expected = f.machine.rng;
    f.step(kMouse);
    EXPECT_EQ(f.actorAt(kCat).dir, 0);
    EXPECT_EQ(f.machine.rng.next(), expected.next());
}

// The order shows in the generator. If the cat were marked gone first, the rule for gone cats
// would skip the draw, and the copy, advanced once by hand, would be one number ahead.
TEST(ActorMovement, TheCatEnteringABaseReAimsItselfBeforeItIsGone) {
    Field f;
    f.round.playerCount = 1;
    f.base(10, 11, 1);
    f.actor(kCat, 10, 10, 2);
    Rng expected = f.machine.rng;
    expected.next();
    f.step(kCat);
    EXPECT_EQ(f.actorAt(kCat).dir, 0);
    EXPECT_EQ(f.machine.rng.next(), expected.next()) << "the draw is made, then overwritten";
}

}  // namespace
}  // namespace rd
