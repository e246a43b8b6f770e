// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/text_console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/fatal.h"

namespace rd {
namespace {

// `from` is a column counted from 1, as in locate, while substr counts from 0.
std::string rowText(const TextConsole& console, int row, int from, int count) {
    return console.rowText(row).substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count));
}

struct PrintCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold nothing
    // but letters and digits.
    const char* name;
    std::function<void(TextConsole&)> act;
    int row;  // expected cursor afterwards
    int col;
    std::function<void(const TextConsole&)> check;
};

class PrintRules : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintRules, LeavesCursorAndCells) {
    TextConsole console;
    GetParam().act(console);
    EXPECT_EQ(console.cursorRow(), GetParam().row);
    EXPECT_EQ(console.cursorCol(), GetParam().col);
    // A case that passes nullptr has an empty function here, and calling that would throw
    // std::bad_function_call.
    if (GetParam().check) GetParam().check(console);
}

const std::string k80(80, 'x');

// The cases turn on one rule: a character in the last column moves the cursor to the next row at
// once. So 80 characters on row 5 leave it at row 6, and newLine then goes to row 7. Row 24 is the
// exception, where the move is held back until something more is printed.
INSTANTIATE_TEST_SUITE_P(
    TextConsole, PrintRules,
    ::testing::Values(
        PrintCase{"PrintAdvancesWithoutLineFeed", [](TextConsole& c) { c.print("abc"); }, 1, 4, nullptr},
        PrintCase{"NewLineGoesToColumnOne", [](TextConsole& c) { c.print("abc"); c.newLine(); }, 2, 1, nullptr},
        PrintCase{"FullRowThenNewLineAdvancesTwoRows",
                  [](TextConsole& c) { c.locate(5, 1); c.print(k80); c.newLine(); }, 7, 1, nullptr},
        PrintCase{"TextThatDoesNotFitStartsOnTheNextRow",
                  [](TextConsole& c) { c.locate(3, 75); c.print("0123456789"); }, 4, 11,
                  [](const TextConsole& c) {
                      // Ten characters do not fit in the six columns 75 to 80, so the whole string
                      // moves down and the rest of row 3 stays blank.
                      EXPECT_EQ(c.charAt(3, 75), ' ');
                      EXPECT_EQ(rowText(c, 4, 1, 10), "0123456789");
                  }},
        PrintCase{"TextLongerThanARowWrapsInPlace",
                  [](TextConsole& c) { c.locate(3, 75); c.print(std::string(86, 'z')); }, 5, 1,
                  [](const TextConsole& c) {
                      // No row could hold 86 characters, so the string is split where it stands: 6
                      // on row 3 and 80 on row 4, which fills that row and puts the cursor at row
                      // 5, column 1.
                      EXPECT_EQ(c.charAt(3, 75), 'z');
                      EXPECT_EQ(c.charAt(4, 80), 'z');
                  }},
        PrintCase{"FillingRow24HoldsTheWrapBack",
                  [](TextConsole& c) { c.locate(24, 1); c.print(k80); }, 24, 80,
                  [](const TextConsole& c) { EXPECT_EQ(c.charAt(1, 1), ' '); }},
        PrintCase{"HeldWrapOnRow24ScrollsWhenMoreFollows",
                  [](TextConsole& c) {
                      c.locate(2, 1);
                      c.print("second");
                      c.locate(24, 1);
                      c.print(k80);
                      // The held wrap happens now: rows 1 to 24 move up by one, "second" from row
                      // 2 to row 1 and the x's from row 24 to row 23, and this character lands in
                      // column 1 of the emptied row 24.
                      c.print("!");
                  },
                  24, 2,
                  [](const TextConsole& c) {
                      EXPECT_EQ(rowText(c, 1, 1, 6), "second");
                      EXPECT_EQ(c.charAt(23, 80), 'x');
                      EXPECT_EQ(c.charAt(24, 1), '!');
                  }},
        PrintCase{"NewLineFromRow25ScrollsRows1To24Only",
                  [](TextConsole& c) {
                      c.locate(2, 1);
                      c.print("two");
                      c.locate(25, 1);
                      c.print("bottom");
                      // The cursor goes back to row 24 instead of staying on row 25, and the rows
                      // above make room by scrolling once.
                      c.newLine();
                  },
                  24, 1,
                  [](const TextConsole& c) {
                      EXPECT_EQ(rowText(c, 1, 1, 3), "two");
                      EXPECT_EQ(rowText(c, 25, 1, 6), "bottom");  // row 25 never scrolls
                      EXPECT_EQ(rowText(c, 24, 1, 6), "      ");
                  }},
        PrintCase{"FullRow25ThenNewLineScrollsTwice",
                  [](TextConsole& c) {
                      c.locate(23, 1);
                      c.print("keep");
                      c.locate(25, 1);
                      // Filling row 25 already scrolls once and leaves the cursor on row 24; the
                      // newLine after it scrolls again, so "keep" goes from row 23 to 22 to 21.
                      c.print(k80);
                      c.newLine();
                  },
                  24, 1, [](const TextConsole& c) { EXPECT_EQ(rowText(c, 21, 1, 4), "keep"); }},
        PrintCase{"FortyColumnRowWraps",
                  [](TextConsole& c) { c.setWidth(40); c.locate(1, 39); c.print("abc"); }, 2, 4,
                  [](const TextConsole& c) { EXPECT_EQ(rowText(c, 2, 1, 3), "abc"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextConsole, SetWidthClearsOnlyWhenTheWidthChanges) {
    TextConsole console;
    // Comes before the colour, palette and text are set, because a real change of width would
    // reset them all.
    console.setWidth(40);
    console.setColor(14, 1);
    console.setPalette(3, 13);
    console.locate(5, 5);
    console.print("kept");
    console.setWidth(40);  // the same width: nothing at all
    EXPECT_EQ(console.charAt(5, 5), 'k');
    EXPECT_EQ(console.foreground(), 14);
    EXPECT_EQ(console.palette(3), 13);
    EXPECT_EQ(console.cursorCol(), 9);

    // A real change puts everything back to its start: blank cells of attribute 7, the default
    // palette, colours 7 on 0 and the cursor at the top left.
    console.setWidth(80);
    EXPECT_EQ(console.width(), 80);
    EXPECT_EQ(console.charAt(5, 5), ' ');
    EXPECT_EQ(console.attrAt(5, 5), 7);
    EXPECT_EQ(console.palette(3), 3);
    EXPECT_EQ(console.foreground(), 7);
    EXPECT_EQ(console.background(), 0);
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorCol(), 1);
}

TEST(TextConsole, BackgroundEightShowsAndReadsAsBlack) {
    TextConsole console;
    // Stored as it stands, background 8 would give 7 + 16 * 8 = 135; the cells must read 7, the
    // same as on black.
    console.setColor(7, 8);
    console.clear();
    for (int row = 1; row <= kRows; ++row) {
        for (int col = 1; col <= 80; ++col) {
            // ASSERT, not EXPECT, so that one wrong cell ends the test instead of the whole screen
            // being reported cell by cell.
            ASSERT_EQ(console.charAt(row, col), ' ');
            ASSERT_EQ(console.attrAt(row, col), 7);
        }
    }
}

TEST(TextConsole, AttributeIsForegroundPlusSixteenTimesBackground) {
    TextConsole console;
    console.setColor(5, 7);
    console.print("G");
    EXPECT_EQ(console.attrAt(1, 1), 5 + 16 * 7);
    console.setColor(12);  // foreground alone keeps the background
    console.print("x");
    EXPECT_EQ(console.attrAt(1, 2), 12 + 16 * 7);
}

TEST(TextConsole, PrintNumberFormat) {
    struct Case {
        long value;
        std::string shown;
    };
    // A number takes a leading space or a minus sign, and a space after it: 450 fills five columns
    // and leaves the cursor in column 6. Zero counts as positive.
    for (const Case& c : {Case{450, " 450 "}, Case{0, " 0 "}, Case{-7, "-7 "}, Case{900, " 900 "}}) {
        TextConsole console;
        console.printNumber(c.value);
        EXPECT_EQ(rowText(console, 1, 1, static_cast<int>(c.shown.size())), c.shown) << c.value;
        EXPECT_EQ(console.cursorCol(), static_cast<int>(c.shown.size()) + 1);
    }
}

TEST(TextConsole, ShorterNumberOverLongerLeavesNoStrayDigit) {
    TextConsole console;
    console.locate(3, 1);
    console.printNumber(10);
    console.locate(3, 1);
    console.printNumber(9);
    // " 10 " put the 0 in column 3; the space that ends " 9 " falls on that column and wipes it.
    EXPECT_EQ(rowText(console, 3, 1, 4), " 9  ");
}

TEST(TextConsole, PaletteChangesLeaveStoredAttributesAlone) {
    TextConsole console;
    console.setColor(2);
    console.print("b");
    console.setPalette(2, 63);
    // The cell keeps the colour index 2, not the 63 it now maps to, so a palette change recolours
    // text already printed without touching the cells.
    EXPECT_EQ(console.attrAt(1, 1), 2);
    EXPECT_EQ(console.palette(2), 63);
    EXPECT_EQ(console.border(), 0);
    console.setPalette(0, 63);
    EXPECT_EQ(console.border(), 63);  // index 0 takes the border with it
}

TEST(TextConsole, DefaultPaletteIsStandardEga) {
    TextConsole console;
    // Index 6 maps to 20 instead of 6, and 8 to 15 map to 56 to 63, so an index cannot stand in
    // for its colour value.
    const int expected[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(console.palette(i), expected[i]) << i;
}

TEST(TextConsole, OutOfRangeArgumentsFailNamingCallAndValue) {
    struct Case {
        std::function<void(TextConsole&)> call;
        const char* message;
    };
    // The texts are compared whole, so a changed wording or range has to be changed here too.
    // Column 41 is refused because of the setWidth(40) before it; the column limit follows the
    // current width.
    const Case cases[] = {
        {[](TextConsole& c) { c.locate(26, 1); }, "locate: row 26 outside 1..25"},
        {[](TextConsole& c) { c.setWidth(40); c.locate(1, 41); }, "locate: column 41 outside 1..40"},
        {[](TextConsole& c) { c.setColor(16); }, "setColor: foreground 16 outside 0..15"},
        {[](TextConsole& c) { c.setColor(1, 16); }, "setColor: background 16 outside 0..15"},
        {[](TextConsole& c) { c.setPalette(16, 0); }, "setPalette: index 16 outside 0..15"},
        {[](TextConsole& c) { c.setPalette(1, 64); }, "setPalette: colour 64 outside 0..63"},
        {[](TextConsole& c) { c.setWidth(60); }, "setWidth: columns 60 outside 40 or 80"},
        {[](TextConsole& c) { (void)c.charAt(0, 1); }, "charAt: row 0 outside 1..25"},
    };
    for (const Case& c : cases) {
        TextConsole console;
        try {
            c.call(console);
            // Reached when the call did not throw; without it a missing range check would pass
            // unnoticed.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const ProgrammingError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(TextConsole, CodesZeroToThirtyOneAreStoredNotObeyed) {
    TextConsole console;
    // The length is given explicitly and must match the number of codes. Line feed, carriage
    // return and escape each take a cell like a letter, so the cursor ends in column 5 of the same
    // row.
    console.print(std::string("\x01\x0a\x0d\x1b", 4));
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorCol(), 5);
    EXPECT_EQ(console.charAt(1, 2), 10);
}

// Writes the calls into one string, so a single comparison checks their order as well as their
// content: "[attr]text" for text, "/" for a new line and "#" for the end.
class RecordingTeletype : public TeletypeSink {
  public:
    void teletypeText(std::string_view text, std::uint8_t attr, const Palette&) override {
        // The attribute is an 8-bit integer; to_string writes it as a decimal number, where
        // appending it directly would add a character.
        log += "[" + std::to_string(attr) + "]" + std::string(text);
    }
    void teletypeNewLine() override { log += "/"; }
    void teletypeEnded() override { log += "#"; }
    std::string log;
};

TEST(TextConsole, OpeningLinesGoToTheTeletypeUntilTheFirstPositionedDrawing) {
    TextConsole console;
    RecordingTeletype tty;
    console.setTeletype(&tty);
    console.setColor(15);
    console.print("TITLE");
    console.newLine();
    console.newLine();
    console.locate(1, 1);
    console.print("later");
    // "later" is missing because the teletype had ended by then; it went to the screen alone.
    EXPECT_EQ(tty.log, "[15]TITLE//#");
    EXPECT_FALSE(console.inTeletypeMode());
}

TEST(TextConsole, BeamSnapshotCatchesTheScreenInTheMiddleOfALoop) {
    TextConsole console;
    // Armed before the first print, so that the snapshot can catch the glyph in colour 4 before
    // the same cell is overprinted in 15.
    console.armSnapshot(1);
    console.setColor(4);
    console.print("\x10");
    console.locate(1, 1);
    console.setColor(15);
    console.print("\x10");
    // ASSERT, because the snapshot read below means nothing unless one was taken.
    ASSERT_TRUE(console.snapshotTaken());
    EXPECT_EQ(console.snapshot().at(1, 1).attr, 4);
    EXPECT_EQ(console.image().at(1, 1).attr, 15);
}

}  // namespace
}  // namespace rd
