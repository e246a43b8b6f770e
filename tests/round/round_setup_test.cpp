// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/round_setup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/mml.h"
#include "round/round_script.h"
#include "round/stages.h"
#include "round/tick_loop.h"

namespace rd {
namespace {

using test::attrOf;
using test::downKey;
using test::kEnter;
using test::leftKey;
using test::rightKey;
using test::upKey;

// Row text with the trailing blanks cut off.
std::string trimmed(const TextConsole& console, int row) {
    std::string text = console.rowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::vector<KeyString> concat(std::vector<KeyString> a, const std::vector<KeyString>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- The two prompts ---------------------------------------------------------

struct PlayerPromptCase {
    const char* name;
    std::vector<KeyString> keys;
    int expected;
};

TEST(PlayerPrompt, CountsWrapAndIgnoreOtherKeys) {
    const std::vector<PlayerPromptCase> cases = {
        {"Enter at once", {}, 2},
        {"Right twice", {rightKey(), rightKey()}, 4},
        {"from 4 Right gives 1", {rightKey(), rightKey(), rightKey()}, 1},
        {"Left once", {leftKey()}, 1},
        {"from 1 Left gives 4", {leftKey(), leftKey()}, 4},
        {"Up, Down and digits do nothing", {upKey(), downKey(), "3", "m", extendedKey(109)}, 2},
    };
    for (const PlayerPromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedRound r;
        const std::vector<KeyString> keys = concat(c.keys, {kEnter});
        r.promptKeys.assign(keys.begin(), keys.end());
        EXPECT_EQ(askPlayerCount(r.machine, r.settings), c.expected);
        EXPECT_EQ(trimmed(r.console(), 1), "How many players?");
        EXPECT_EQ(trimmed(r.console(), 2), " " + std::to_string(c.expected));
        EXPECT_EQ(r.attr(2, 2), attrOf(15, 0));
        EXPECT_EQ(r.attr(1, 1), attrOf(7, 0));
    }
}

TEST(PlayerPrompt, AsksInSpanish) {
    test::ScriptedRound r;
    r.settings.language = Language::spanish;
    r.promptKeys = {kEnter};
    askPlayerCount(r.machine, r.settings);
    EXPECT_EQ(trimmed(r.console(), 1), cp437("Especifique el número de jugadores:"));
}

struct MicePromptCase {
    int from;
    KeyString key;
    int expected;
};

TEST(MicePrompt, CountsWrapAtBothEndsAndWipeShorterFigures) {
    const std::vector<MicePromptCase> cases = {
        {450, kEnter, 450}, {450, upKey(), 460}, {450, leftKey(), 449},
        {900, rightKey(), 1}, {1, leftKey(), 900}, {890, upKey(), 900}, {891, upKey(), 1},
        {11, downKey(), 1},   {10, downKey(), 900}, {100, leftKey(), 99}, {20, downKey(), 10},
    };
    for (const MicePromptCase& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " to " + std::to_string(c.expected));
        test::ScriptedRound r;
        std::vector<KeyString> keys = test::miceKeys(c.from);
        if (c.key != kEnter) keys.push_back(c.key);
        keys.push_back(kEnter);
        r.promptKeys.assign(keys.begin(), keys.end());
        EXPECT_EQ(askMiceCount(r.machine, r.settings), c.expected);
        EXPECT_EQ(trimmed(r.console(), 4), "How many mice?");
        // Each figure is followed by a blank, so no digit of a longer one is left.
        EXPECT_EQ(trimmed(r.console(), 5), " " + std::to_string(c.expected));
        EXPECT_EQ(r.attr(5, 2), attrOf(15, 0));
    }
}

TEST(MicePrompt, IgnoresKeysOtherThanTheFourArrowsAndEnter) {
    test::ScriptedRound r;
    r.settings.language = Language::spanish;
    r.promptKeys = {"6", "+", "\t", extendedKey(71), kEnter};
    EXPECT_EQ(askMiceCount(r.machine, r.settings), 450);
    EXPECT_EQ(trimmed(r.console(), 4), "Especifique cantidad de ratones:");
}

// --- The whole setup, over many seeds ----------------------------------------

bool isCorner(int row, int col) { return (row == 2 || row == 22) && (col == 2 || col == 21); }

TEST(RoundSetup, BasesBoardAndActorsFollowThePaintedScreen) {
    for (int seed = 0; seed < 160; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const int stage = 1 + seed % kStageCount;
        const int players = 1 + seed % 4;
        test::ScriptedRound r;
        r.machine.rng.seed(seed * 0.37);
        r.setup(players, 40, stage);
        const RoundState& round = r.round;
        const TextConsole& console = r.console();

        ASSERT_EQ(round.playerCount, players);
        ASSERT_EQ(round.miceCount, 40);
        EXPECT_EQ(round.miceLeft, 40);
        EXPECT_EQ(round.catRedraw, 0);

        std::set<int> owners;
        for (int row = 1; row <= kBoardRows; ++row) {
            for (int col = 1; col <= kBoardCols; ++col) {
                const int code = round.board.at(row, col);
                const bool frame = row == 1 || row == 23 || col == 1 || col == 22;
                ASSERT_TRUE(code == kFloor || code == kBlocked || code == kBase) << row << "," << col << ": " << code;
                if (frame) {
                    ASSERT_EQ(code, kBlocked) << row << "," << col;
                } else if (code != kBase) {
                    ASSERT_EQ(code == kBlocked, stageBlocks(stage, row, col)) << row << "," << col;
                }
                if (code == kBase) {
                    EXPECT_TRUE(row >= 3 && row <= 20 && col >= 3 && col <= 20) << row << "," << col;
                    EXPECT_FALSE(stageBlocks(stage, row, col));
                    EXPECT_FALSE(isCorner(row, col));
                    // Drawn in the owner's colour on black: the attribute is the player.
                    owners.insert(console.attrAt(row, col));
                }
            }
        }
        // One base each, so two never share a cell.
        std::set<int> expectedOwners;
        for (int p = 1; p <= players; ++p) expectedOwners.insert(p);
        EXPECT_EQ(owners, expectedOwners);

        for (int m = 0; m <= round.miceCount; ++m) {
            const Actor& a = round.actors[static_cast<std::size_t>(m)];
            ASSERT_GE(a.dir, 1);
            ASSERT_LE(a.dir, 4);
            const int code = round.board.at(a.row, a.col);
            ASSERT_TRUE(code != kBlocked && code != kBase) << "actor " << m;
        }
        const Actor& cat = round.actors[0];
        bool catHidden = false;
        for (int p = 1; p <= players; ++p) {
            const Player& player = round.players[static_cast<std::size_t>(p)];
            EXPECT_EQ(r.ch(player.row, player.col), 2);
            // A later marker covers an earlier one on the same corner; there are none.
            EXPECT_EQ(r.attr(player.row, player.col), attrOf(p, 7));
            catHidden = catHidden || (player.row == cat.row && player.col == cat.col);
            EXPECT_EQ(round.arrows[static_cast<std::size_t>(p)].dir, 1);
            EXPECT_EQ(round.arrows[static_cast<std::size_t>(p)].row, 0);
            EXPECT_EQ(round.score[static_cast<std::size_t>(p)], 0);
        }
        if (!catHidden) {
            EXPECT_EQ(r.ch(cat.row, cat.col), 'G');
            EXPECT_EQ(r.attr(cat.row, cat.col), attrOf(5, 7));
        }
        EXPECT_EQ(r.console().foreground(), 7);
        EXPECT_EQ(r.console().background(), 0);
    }
}

// The bases and actors come from the Rng in a fixed order: per base row then
// column; per actor direction, row, column; a draw that lands on a wall or a
// base is thrown away whole. Replaying the generator must give the same round.
TEST(RoundSetup, DrawsBasesThenActorsInTheirOrder) {
    test::ScriptedRound r;
    r.machine.rng.seed(1234.5);
    Rng replay = r.machine.rng;
    r.setup(4, 120, 8);  // stage 8 is mostly walls, so many draws are thrown away

    Board painted{};
    for (int row = 2; row <= 22; ++row) {
        for (int col = 2; col <= 21; ++col) painted.at(row, col) = stageBlocks(8, row, col) ? kBlocked : kFloor;
    }
    auto open = [&painted](int row, int col) { return painted.at(row, col) != kBlocked && painted.at(row, col) != kBase; };
    for (int p = 1; p <= 4; ++p) {
        int row = 0;
        int col = 0;
        do {
            row = replay.draw(3, 18);
            col = replay.draw(3, 18);
        } while (!open(row, col));
        painted.at(row, col) = kBase;
        EXPECT_EQ(r.round.board.at(row, col), kBase);
        EXPECT_EQ(r.attr(row, col), p);
    }
    for (int m = 0; m <= 120; ++m) {
        Actor expected;
        do {
            expected.dir = replay.draw(1, 4);
            expected.row = replay.draw(2, 21);
            expected.col = replay.draw(2, 20);
        } while (!open(expected.row, expected.col));
        const Actor& a = r.round.actors[static_cast<std::size_t>(m)];
        ASSERT_EQ(std::make_pair(a.dir, std::make_pair(a.row, a.col)),
                  std::make_pair(expected.dir, std::make_pair(expected.row, expected.col)))
            << "actor " << m;
    }
}

TEST(RoundSetup, WithTheCatOffNoCatIsPlacedOrDrawn) {
    test::ScriptedRound r;
    r.settings.firstActor = 1;
    r.round.actors[0] = Actor{3, 9, 9};
    r.machine.rng.seed(77);
    r.setup(2, 300, 1);
    EXPECT_EQ(r.round.actors[0].dir, 3);
    EXPECT_EQ(r.round.actors[0].row, 9);
    EXPECT_EQ(r.round.actors[0].col, 9);
    // The side panel's title has a "G" of its own, right of the field.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(r.console().rowText(row).substr(0, 22).find('G'), std::string::npos) << row;
}

// Keys typed all through the countdown are thrown away: the first tick
// finds none, so the players stay in their corners without arrows.
TEST(RoundSetup, KeysTypedDuringTheCountdownNeverReachTheFirstTick) {
    test::ScriptedRound r;
    r.settings.firstActor = 1;
    r.machine.rng.seed(5);
    const std::vector<KeyString> keys = {test::downKey(), "\r", "X", "\t", test::rightKey()};
    std::size_t typed = 0;
    auto typeDuringCountdown = [&r, &keys, &typed] {
        if (r.blinkKeyDue || r.host.keysPending() != 0) return;
        r.host.type(keys[typed++ % keys.size()]);
    };
    r.onIdle = typeDuringCountdown;
    r.onWait = typeDuringCountdown;
    r.setup(2, 5, 1);
    r.onIdle = nullptr;
    r.onWait = nullptr;
    EXPECT_GT(typed, 20U);
    EXPECT_EQ(r.machine.keyboard.waiting(), 0U);
    EXPECT_EQ(r.host.keysPending(), 0U);

    playTick(r.machine, r.round, r.settings);
    EXPECT_EQ(r.round.players[1].row, 2);
    EXPECT_EQ(r.round.players[1].col, 2);
    EXPECT_EQ(r.round.players[2].row, 2);
    EXPECT_EQ(r.round.players[2].col, 21);
    EXPECT_EQ(r.round.arrows[1].row, 0);
    EXPECT_EQ(r.round.arrows[2].row, 0);
}

// --- READY blink -------------------------------------------------------------

// What the blink shows at one of its pauses.
struct BlinkPause {
    int flashed;  // the attribute showing white, 0 for none
    std::string message;
};

struct Blink : test::RoundFixture {
    std::vector<BlinkPause> pauses;
    // The key arrives at the wait with this number (1 = the first pause).
    void run(int keyAtWait) {
        console().setColor(14, 0);
        console().locate(1, 29);
        console().print("1");  // the stage number left by the stage select
        host.onWait = [this, keyAtWait] {
            int flashed = 0;
            for (int a = 1; a <= 4; ++a) flashed = console().palette(a) == 63 ? a : flashed;
            pauses.push_back({flashed, text(1, 12, 18)});
            if (static_cast<int>(pauses.size()) == keyAtWait) host.type("Q");
        };
        readyBlink(machine, settings);
        host.onWait = nullptr;
    }
};

TEST(ReadyBlink, AKeyEndsTheBlinkOnlyWhenItsPhaseHasFlashedEightTimes) {
    // {wait at which the key comes, pauses the blink lasts}: sixteen a phase.
    const std::vector<std::pair<int, int>> cases = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {40, 48}, {64, 64}, {65, 80}};
    for (const auto& [keyAt, expectedPauses] : cases) {
        SCOPED_TRACE("key at pause " + std::to_string(keyAt));
        Blink b;
        b.run(keyAt);
        ASSERT_EQ(static_cast<int>(b.pauses.size()), expectedPauses);
        // The key is thrown away, and the message row is blank again.
        EXPECT_EQ(b.machine.keyboard.waiting(), 0U);
        EXPECT_EQ(b.text(1, 12, 18), std::string(18, ' '));
        for (int a = 1; a <= 4; ++a) EXPECT_EQ(b.console().palette(a), a == 2 ? 48 : a == 3 ? 13 : a);
    }
}

TEST(ReadyBlink, PhasesCycleTheirMessagesAndFlashEachPlayersColourInTurn) {
    const std::string blank(18, ' ');
    const std::vector<BlinkPause> phases = {
        {2, blank}, {3, " R  E  A  D  Y  ? "}, {4, blank}, {1, "  PRESS ANY KEY   "}, {2, blank}};
    Blink b;
    b.run(65);
    ASSERT_EQ(b.pauses.size(), 80U);
    for (std::size_t i = 0; i < b.pauses.size(); ++i) {
        const BlinkPause& phase = phases[i / 16];
        SCOPED_TRACE("pause " + std::to_string(i + 1));
        // Each flash is one pause white, one pause in its round colour.
        EXPECT_EQ(b.pauses[i].flashed, i % 2 == 0 ? phase.flashed : 0);
        EXPECT_EQ(b.pauses[i].message, phase.message);
    }
}

TEST(ReadyBlink, SpeaksSpanish) {
    Blink b;
    b.settings.language = Language::spanish;
    b.run(64);
    EXPECT_EQ(b.pauses[16].message, cp437(" ¿ L I S T O S ?  "));
    EXPECT_EQ(b.pauses[48].message, "PRESIONE UNA TECLA");
}

// --- Countdown ---------------------------------------------------------------

TEST(Countdown, ShowsThreeTwoOneGoAboutASecondApartWithItsNotes) {
    test::RoundFixture f;
    f.console().setColor(14, 0);
    std::vector<std::string> shown;
    auto watch = [&f, &shown] {
        const std::string now = f.text(1, 18, 4);
        if (shown.empty() || shown.back() != now) shown.push_back(now);
        if (f.host.keysPending() == 0) f.host.type("+");
    };
    f.host.onWait = watch;
    f.host.onIdle = watch;
    countdown(f.machine);
    f.host.onWait = nullptr;
    f.host.onIdle = nullptr;

    EXPECT_EQ(shown, (std::vector<std::string>{"    ", "  3 ", "  2 ", "  1 ", "GO!!"}));
    // GO!! is wiped after its two notes, as the first tick begins.
    EXPECT_EQ(f.text(1, 18, 4), "    ");
    EXPECT_EQ(f.attr(1, 18), attrOf(14, 0));

    // Each step's note starts as the step is shown, 19 clock ticks (1.04 s)
    // after the one before: the clock is read again after each step is drawn.
    const std::vector<ToneSegment> tones = f.sound.tones();
    const double c3 = mmlPitchHz(3, 0);
    const double g3 = mmlPitchHz(3, 7);
    EXPECT_EQ(f.toneHz(), (std::vector<double>{c3, c3, c3, g3, g3}));
    ASSERT_EQ(tones.size(), 5U);
    // The first one counts from a clock read part way into a clock tick.
    EXPECT_GT(tones[0].start, 18 * kPitPerClockTick);
    EXPECT_LE(tones[0].start, 19 * kPitPerClockTick);
    for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(tones[i].start - tones[i - 1].start, 19 * kPitPerClockTick) << i;
    // Every key typed meanwhile is gone.
    EXPECT_EQ(f.machine.keyboard.waiting(), 0U);
    EXPECT_EQ(f.host.keysPending(), 0U);
}

}  // namespace
}  // namespace rd
