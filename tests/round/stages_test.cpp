// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/stages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mml.h"
#include "round/round_fixture.h"

namespace rd {
namespace {

using test::RoundFixture;

// The count column of the level designer's table.
constexpr int kBlockedCount[kStageCount + 1] = {0, 0, 58, 18, 35, 15, 28, 109, 272, 32, 114, 32, 108, 108, 306, 66, 112};

// The parameter is a stage number, counted from 1, so entry 0 of kBlockedCount is only a filler
// that lets the number index the table directly.
class EveryStage : public ::testing::TestWithParam<int> {};

TEST_P(EveryStage, HasItsCountOfWallsFloorAtTheCornersAndRoomForBasesAndMice) {
    const int n = GetParam();
    EXPECT_EQ(stageBlockedCount(n), kBlockedCount[n]);
    // The first element names the pair type, which the bare braces after it are converted to;
    // without it the list would have no type to deduce.
    for (auto [row, col] : {std::pair{2, 2}, {2, 21}, {22, 2}, {22, 21}}) {
        EXPECT_FALSE(stageBlocks(n, row, col)) << "start corner " << row << "," << col;
    }
    int inner = 0;
    for (int row = 3; row <= 20; ++row) {
        for (int col = 3; col <= 20; ++col) inner += stageBlocks(n, row, col) ? 0 : 1;
    }
    EXPECT_GT(inner, 0) << "round setup draws bases and mice in rows 3..20, columns 3..20";
}

// Compares the screen with stageBlocks() cell by cell, so it checks the drawing against the
// layout, while the table of counts checks the layout itself.
TEST_P(EveryStage, IsDrawnOverAnyEarlierStageExactlyAsItsLayout) {
    const int n = GetParam();
    RoundFixture f;
    drawStage(f.machine, 8);  // the most walls of the open ones: every cell must be repainted
    // Stage 14 blanks 306 of the field's 21 x 20 = 420 cells. A drawing that wrote only walls and
    // left the floor to whatever was there before would fail here, most plainly for stage 1, which
    // has no walls at all.
    drawStage(f.machine, 14);
    drawStage(f.machine, n);
    int blanks = 0;
    for (int row = 2; row <= 22; ++row) {
        for (int col = 2; col <= 21; ++col) {
            const bool blocked = stageBlocks(n, row, col);
            blanks += blocked ? 1 : 0;
            // A blocked cell is a blank and an open one the solid block of code page 437; both
            // carry attribute 7, so only the character tells them apart.
            EXPECT_EQ(f.ch(row, col), blocked ? 32 : 219) << row << "," << col;
            EXPECT_EQ(f.attr(row, col), 7) << row << "," << col;
        }
    }
    EXPECT_EQ(blanks, kBlockedCount[n]);
    // The ring around the field, rows 1 and 23 and columns 1 and 22, must stay blank: a loop
    // running one cell too far would show up here.
    for (int row = 1; row <= 23; ++row) {
        EXPECT_EQ(f.ch(row, 1), ' ');
        EXPECT_EQ(f.ch(row, 22), ' ');
    }
    EXPECT_EQ(f.text(1, 1, 22), std::string(22, ' '));
    EXPECT_EQ(f.text(23, 1, 22), std::string(22, ' '));
}

// Range leaves out its end value, hence the + 1 that brings in the last stage.
INSTANTIATE_TEST_SUITE_P(Stages, EveryStage, ::testing::Range(1, kStageCount + 1),
                         [](const auto& info) { return "Stage" + std::to_string(info.param); });

// Cells that pin the shapes, where a misread range would keep the count.
TEST(Stages, SampleCellsOfTheLayouts) {
    struct Cell {
        int stage, row, col;
        bool blocked;
    };
    // Many samples sit in pairs on the two sides of an edge: in row 4 of stage 2, column 10 is
    // blocked and column 11 is open, so a range off by one fails.
    const Cell cells[] = {
        {2, 4, 10, true},  {2, 4, 11, false}, {2, 12, 19, true},  {2, 12, 18, false},
        {4, 12, 11, false}, {4, 12, 14, true}, {4, 13, 12, false}, {4, 22, 12, true},
        {7, 13, 18, true}, {7, 13, 17, false}, {7, 22, 19, true},  {8, 3, 4, false},
        {11, 2, 11, true},  {11, 3, 2, false},  {11, 20, 11, true}, {11, 18, 21, true},
        {13, 8, 11, true}, {13, 10, 8, false}, {16, 20, 21, true}, {16, 21, 21, false}, {16, 22, 6, true},
    };
    for (const Cell& c : cells) {
        EXPECT_EQ(stageBlocks(c.stage, c.row, c.col), c.blocked) << "stage " << c.stage << " " << c.row << "," << c.col;
    }
}

TEST(Stages, NineIsTwoDiagonals) {
    // With its count of 32 this pins every cell.
    for (int row = 4; row <= 19; ++row) {
        // Rows 4..19 give 16 x 2 = 32 different cells, from columns 4 and 19 in row 4 to 11 and 12
        // in row 11. The diagonals share no cell, since row = 23 - row has no whole solution.
        EXPECT_TRUE(stageBlocks(9, row, row)) << "row " << row;
        EXPECT_TRUE(stageBlocks(9, row, 23 - row)) << "row " << row;
    }
}

// --- The stage select ----------------------------------------------------------

const KeyString kRight = extendedKey(77);
const KeyString kLeft = extendedKey(75);
const KeyString kEnter = "\r";

// Keys typed one by one, each well after the paging tune of the one before.
struct StageSelect : RoundFixture {
    // The recorded sound is cleared last, so that toneHz() later reports just the tunes of the
    // selection.
    StageSelect() {
        console().setColor(7, 0);
        drawStage(machine, 1);  // the bare floor round setup paints first
        sound.segments.clear();
    }
    // Schedules the keys on the host's clock and returns at once. The first is due a quarter of
    // kPitHz from now and each later one the same distance on; keys set closer together could fall
    // into a stage's drawing and be dropped.
    void typeSpaced(const std::vector<KeyString>& keys) {
        Pit at = host.now();
        for (const KeyString& key : keys) {
            at += kPitHz / 4;
            host.keyAt(at, key);
        }
    }
    // The hook only reads the screen and types nothing, so the keys, with Enter last, must be
    // scheduled before this call.
    void run() {
        host.onIdle = [this] {
            if (prompt.empty()) prompt = text(1, 1, 31);
        };
        selectStage(machine, settings);
    }
    // Looks only at blank against not blank; the exact floor character and the colours are left to
    // the EveryStage tests.
    bool showsStage(int n) const {
        for (int row = 2; row <= 22; ++row) {
            for (int col = 2; col <= 21; ++col) {
                if ((ch(row, col) == ' ') != stageBlocks(n, row, col)) return false;
            }
        }
        return true;
    }
    std::string prompt;  // row 1 as first seen waiting for a key
};

struct SelectCase {
    const char* name;
    std::vector<KeyString> keys;  // Enter follows
    int stage;
    const char* digits;  // row 1, columns 28..31, at the end
    int changes;         // paging tunes played
};

class SelectStage : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectStage, PagesWithLeftAndRightAndKeepsTheStageOnScreenAtEnter) {
    const SelectCase& sc = GetParam();
    StageSelect f;
    std::vector<KeyString> keys = sc.keys;
    keys.push_back(kEnter);
    f.typeSpaced(keys);
    f.run();

    EXPECT_TRUE(f.showsStage(sc.stage));
    EXPECT_EQ(f.text(1, 1, 27), std::string(27, ' ')) << "the prompt's words are wiped";
    EXPECT_EQ(f.text(1, 28, 4), sc.digits);
    EXPECT_EQ(f.host.keysPending(), 0U);

    // "l64def" per change in octave 3, then the confirm tune: c and e of octave 4.
    std::vector<double> tones;
    // Notes are semitones above c, so d, e, f are 2, 4, 5. Ten changes give 30 tones and the
    // confirm tune two more; the exact comparison also catches a tune too many or out of order.
    for (int i = 0; i < sc.changes; ++i) {
        for (int note : {2, 4, 5}) tones.push_back(mmlPitchHz(3, note));
    }
    tones.push_back(mmlPitchHz(4, 0));
    tones.push_back(mmlPitchHz(4, 4));
    EXPECT_EQ(f.toneHz(), tones);
    EXPECT_FALSE(f.machine.speaker.state().legato) << "the confirm tune ends the legato";
}

const std::vector<KeyString> kSixteenRights(16, extendedKey(77));
std::vector<KeyString> rights(int n) { return std::vector<KeyString>(static_cast<std::size_t>(n), extendedKey(77)); }
std::vector<KeyString> rightsThen(int n, const KeyString& key) {
    std::vector<KeyString> keys = rights(n);
    keys.push_back(key);
    return keys;
}

// Every page turn counts as a change, wraps included: Left then Right goes 1, 16, 1 and plays two
// tunes. Nine Rights reach 10 and a Left returns to 9, ten changes in all, where the 0 of "10"
// must be wiped.
INSTANTIATE_TEST_SUITE_P(
    Stages, SelectStage,
    ::testing::Values(SelectCase{"EnterFirstKeepsStageOne", {}, 1, " 1  ", 0},
                      SelectCase{"FirstRightIsStageTwo", {extendedKey(77)}, 2, " 2  ", 1},
                      SelectCase{"FirstLeftIsStageSixteen", {extendedKey(75)}, 16, " 16 ", 1},
                      SelectCase{"SixteenRightsComeBackToOne", rights(16), 1, " 1  ", 16},
                      SelectCase{"RightFromSixteenWrapsToOne", {extendedKey(75), extendedKey(77)}, 1, " 1  ", 2},
                      SelectCase{"TenToNineLeavesNoStrayDigit", rightsThen(9, extendedKey(75)), 9, " 9  ", 10},
                      SelectCase{"OtherKeysDoNothing",
                                 {"1", "9", "a", "M", " ", "\x1b", extendedKey(72), extendedKey(80), extendedKey(71),
                                  KeyString(1, '\0')},
                                 1, " 1  ", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StageSelectPrompt, IsShownInTheLanguageOfTheGame) {
    struct Case {
        Language language;
        const char* row1;
    };
    // Both texts are 31 characters long with the number at column 29; the Spanish words are one
    // shorter and make up for it with a second space after the colon.
    for (const Case& c : {Case{Language::english, " STAGE SELECT (Left/Right): 1  "},
                          Case{Language::spanish, " ELIJA ESCENA (Izq./Der.):  1  "}}) {
        StageSelect f;
        f.settings.language = c.language;
        f.typeSpaced({kEnter});
        f.run();
        EXPECT_EQ(f.prompt, c.row1);
        EXPECT_EQ(f.attr(1, 29), 7);
    }
}

TEST(StageSelectPrompt, TheNumberReplacesTheOneAtColumn29) {
    StageSelect f;
    std::vector<std::string> shown;  // row 1 while waiting for keys, repeats folded
    // selectStage() is called directly below because run() would put its own hook in place of this
    // one.
    f.host.onIdle = [&] {
        const std::string row1 = f.text(1, 1, 31);
        if (shown.empty() || shown.back() != row1) shown.push_back(row1);
    };
    f.typeSpaced({kRight, kRight, kEnter});
    selectStage(f.machine, f.settings);
    EXPECT_EQ(shown, (std::vector<std::string>{" STAGE SELECT (Left/Right): 1  ", " STAGE SELECT (Left/Right): 2  ",
                                               " STAGE SELECT (Left/Right): 3  "}));
}

TEST(StageSelectPrompt, KeysTypedWhileAStageIsDrawnAreThrownAway) {
    StageSelect f;
    // Three Rights at once: the first pages, the drawing discards the others.
    const Pit at = kPitHz / 4;
    f.host.keyAt(at, kRight);
    f.host.keyAt(at, kRight);
    f.host.keyAt(at, kRight);
    // Enter comes a full kPitHz later, after the drawing; typed together with the Rights it would
    // be discarded like them. Had the two extra Rights been kept, the selection would end on stage
    // 4.
    f.host.keyAt(at + kPitHz, kEnter);
    f.run();
    EXPECT_TRUE(f.showsStage(2));
    EXPECT_EQ(f.text(1, 28, 4), " 2  ");
}

}  // namespace
}  // namespace rd
