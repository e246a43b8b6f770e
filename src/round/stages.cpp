// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/stages.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fatal.h"
#include "platform/timing.h"
#include "text/round_world_texts.h"

namespace rd {

namespace {

// Holds the sixteen stage layouts and lets the player page through them. The text table is parsed
// into bit masks while compiling, so a malformed entry or a wrong count stops the build and no
// parsing is left for run time. stageBlocks, stageBlockedCount and drawStage all read those masks
// through layoutOf, which checks the stage number. selectStage keeps the choice only as painted
// cells: a wall is a space on the screen, and round setup later reads the board back from there.
constexpr int kFieldTop = 2;
constexpr int kFieldBottom = 22;
constexpr int kFieldLeft = 2;
constexpr int kFieldRight = 21;

// The stages as the level designer wrote them down: groups of "rows: columns",
// a range a-b including both ends; every cell not listed is floor. The count
// is the number of blocked cells, checked against the layout when compiling.
struct StageEntry {
    std::string_view blocked;
    int count;
};

// Stage n is entry n - 1. The count can be worked out by hand from the groups: stage 2 has 14
// cells in row 4, 15 rows of 2, and 14 in row 20, which makes 58.
constexpr std::array<StageEntry, kStageCount> kStageTable{{
    /* 1 */ {"none", 0},
    /* 2 */ {"row 4: 4-10, 13-19; rows 5-19: 4, 19; row 20: 4-10, 13-19", 58},
    /* 3 */ {"row 12: 2-10, 13-21", 18},
    /* 4 */ {"rows 2-10: 12; row 12: 2-10, 14-21; rows 14-22: 12", 35},
    /* 5 */ {"rows 5-19: 12", 15},
    /* 6 */ {"rows 5-11: 8; row 12: 2-8, 15-21; rows 13-19: 15", 28},
    /* 7 */ {"rows 2-3: 9; row 4: 2-6, 9, 12-19; rows 5-6: 5, 9, 19; row 7: 5, 8-19; rows 8-9: 5; "
             "row 10: 5-6, 9, 12-21; rows 11-12: 5, 9, 12; row 13: 4-5, 9, 12, 15, 18-21; rows 14-15: 9, 15; "
             "row 16: 2-9, 12-19; rows 17-18: 12; row 19: 5-9, 12, 15-21; row 20: 5, 9, 12, 15; row 21: 5, 12; "
             "row 22: 5, 12, 19",
             109},
    /* 8 */ {"rows 4-20: 4-19", 272},
    // Two diagonals: each row r from 4 to 19 blocks columns r and 23 - r.
    /* 9 */ {"row 4: 4, 19; row 5: 5, 18; row 6: 6, 17; row 7: 7, 16; row 8: 8, 15; row 9: 9, 14; "
             "row 10: 10, 13; rows 11-12: 11-12; row 13: 10, 13; row 14: 9, 14; row 15: 8, 15; "
             "row 16: 7, 16; row 17: 6, 17; row 18: 5, 18; row 19: 4, 19",
             32},
    /* 10 */ {"rows 2-3: 4, 10, 16; rows 4-20: 4, 7, 10, 13, 16, 19; rows 21-22: 7, 13, 19", 114},
    /* 11 */ {"row 2: 6, 11; rows 4, 7, 10, 13, 16, 19: 2, 16; rows 5, 8, 11, 14, 17, 20: 11; "
              "rows 6, 9, 12, 15, 18: 6, 21; row 22: 6, 16",
              32},
    /* 12 */ {"row 4: 4-10, 13-19; rows 5-6: 4, 19; row 7: 4, 7-16, 19; rows 8-9: 4, 7, 16, 19; "
              "rows 10-13: 4, 7, 10, 13, 16, 19; row 14: 4, 7, 10-13, 16, 19; rows 15-16: 4, 7, 16, 19; "
              "row 17: 4, 7-10, 13-16, 19; rows 18-19: 4, 19; row 20: 4-19",
              108},
    /* 13 */ {"rows 2-3: 8, 15; row 4: 2-3, 6-10, 13-17, 20-21; row 7: 4-21; rows 8-9: 4, 11, 18; "
              "row 10: 4-6, 9-13, 16-19; row 14: 4-7, 10-14, 17-19; rows 15-16: 5, 12, 19; row 17: 2-19; "
              "row 20: 2-3, 6-10, 13-17, 20-21; rows 21-22: 8, 15",
              108},
    /* 14 */ {"rows 4-20: 2-10, 13-21", 306},
    /* 15 */ {"row 4: 2-10, 13-21; rows 5-10: 10, 13; rows 11-12: 8, 15; rows 13-19: 10, 13; row 20: 2-10, 13-21",
              66},
    /* 16 */ {"row 2: 5, 8, 11, 14, 17; rows 4, 7, 10, 13, 16, 19: 2, 6, 9, 12, 15, 18; "
              "rows 5, 8, 11, 14, 17, 20: 5, 8, 11, 14, 17, 21; rows 6, 9, 12, 15, 18: 4, 7, 10, 13, 16, 19; "
              "row 22: 6, 9, 12, 15, 18",
              112},
}};

// One bit per column (bit c for column c), one mask per row 0..23.
using Layout = std::array<std::uint32_t, kBoardRows + 1>;

// Reached only while compiling a malformed table entry, where it stops the
// build (a call to a non-constexpr function is no constant expression).
[[noreturn]] void layoutError(std::string_view what) { fatal("stage table", what); }

// Reads one entry of the table above.
class LayoutParser {
  public:
    constexpr explicit LayoutParser(std::string_view text) : text_(text) {}

    // Reads groups until the text ends. Each group blocks every listed column in every listed row,
    // so "rows 4, 7: 2, 16" would block four cells.
    constexpr Layout parse() {
        Layout layout{};
        skipBlanks();
        // Compares all the remaining text, so "none" is accepted only when it stands alone.
        if (text_.substr(pos_) == "none") return layout;
        for (;;) {
            // The longer word is tried first: "row" also matches the start of "rows" and would
            // leave an s where a number is expected.
            if (!word("rows") && !word("row")) layoutError("a group must start with row or rows");
            const Ranges rows = ranges(kFieldTop, kFieldBottom);
            expect(':');
            const Ranges cols = ranges(kFieldLeft, kFieldRight);
            for (int i = 0; i < rows.size; ++i) {
                for (int r = rows.first[i]; r <= rows.last[i]; ++r) {
                    for (int j = 0; j < cols.size; ++j) {
                        for (int c = cols.first[j]; c <= cols.last[j]; ++c) {
                            // Columns reach 21 at most, so the bit fits in 32. Setting a bit twice
                            // changes nothing, so a cell listed in two groups counts once.
                            layout[static_cast<std::size_t>(r)] |= std::uint32_t{1} << c;
                        }
                    }
                }
            }
            skipBlanks();
            if (pos_ == text_.size()) return layout;
            // A semicolon promises another group; one at the very end of an entry fails at the row
            // check of the next pass.
            expect(';');
        }
    }

  private:
    // Parallel bounds with fixed room for 12 ranges, of which the first size are in use; a
    // thirteenth is reported as an error.
    struct Ranges {
        std::array<int, 12> first{};
        std::array<int, 12> last{};
        int size = 0;
    };

    constexpr void skipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }
    // Moves past w only on a match, so a caller can try another word at the same place.
    constexpr bool word(std::string_view w) {
        skipBlanks();
        if (text_.substr(pos_, w.size()) != w) return false;
        pos_ += w.size();
        return true;
    }
    constexpr void expect(char ch) {
        skipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != ch) layoutError("unexpected character");
        ++pos_;
    }
    // Needs at least one digit and stops at the first character that is not one, which leaves the
    // dash of "4-10" for ranges to handle.
    constexpr int number() {
        skipBlanks();
        if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') layoutError("a number is missing");
        int value = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') value = value * 10 + (text_[pos_++] - '0');
        return value;
    }
    // a or a-b, separated by commas.
    constexpr Ranges ranges(int lowest, int highest) {
        Ranges out;
        for (;;) {
            const int a = number();
            // A single number is stored as a range of one: "12" becomes 12-12.
            int b = a;
            skipBlanks();
            if (pos_ < text_.size() && text_[pos_] == '-') {
                ++pos_;
                b = number();
            }
            // With a no greater than b, testing a against the lower limit and b against the upper
            // one covers both ends; it also rejects a reversed range such as 10-4.
            if (a < lowest || b > highest || a > b) layoutError("a range leaves the playing field");
            if (out.size == static_cast<int>(out.first.size())) layoutError("too many ranges in a group");
            out.first[static_cast<std::size_t>(out.size)] = a;
            out.last[static_cast<std::size_t>(out.size)] = b;
            ++out.size;
            skipBlanks();
            // Anything but a comma ends the list and stays unread for the caller, which expects a
            // colon after rows and a semicolon or the end after columns.
            if (pos_ >= text_.size() || text_[pos_] != ',') return out;
            ++pos_;
        }
    }

    std::string_view text_;
    // Next character to read. Each advance follows a check that the text is there, so it never
    // passes the end and substr(pos_) stays valid.
    std::size_t pos_ = 0;
};

// Sums the set bits of all rows; serves both the compile-time check and stageBlockedCount.
constexpr int blockedCells(const Layout& layout) {
    int count = 0;
    for (std::uint32_t mask : layout) count += std::popcount(mask);
    return count;
}

// Its result initialises a constexpr table, so it runs in the compiler. The shift from entry n - 1
// to layout n lets the other functions index by stage number.
constexpr std::array<Layout, kStageCount + 1> parseStages() {
    std::array<Layout, kStageCount + 1> layouts{};
    for (int n = 1; n <= kStageCount; ++n) {
        const StageEntry& entry = kStageTable[static_cast<std::size_t>(n - 1)];
        layouts[static_cast<std::size_t>(n)] = LayoutParser(entry.blocked).parse();
        // Catches a slip that is still valid syntax, such as 13-18 typed for 13-19.
        if (blockedCells(layouts[static_cast<std::size_t>(n)]) != entry.count) layoutError("a count does not match its layout");
    }
    return layouts;
}

// Index 0 unused.
constexpr std::array<Layout, kStageCount + 1> kLayouts = parseStages();

// The caller passes its own name so that a range error reports the function that was asked, not
// this helper.
const Layout& layoutOf(const char* call, int stage) {
    if (stage < 1 || stage > kStageCount) fatalRange(call, "stage", stage, "1..16");
    return kLayouts[static_cast<std::size_t>(stage)];
}

// 20 floor glyphs (0xDB is 219, kFloor) span columns 2..21 in one print.
const std::string kFloorRow(20, '\xDB');
// From column 2 it reaches column 28, the sign column of the stage number, whose digits start at
// 29.
const std::string kPromptWipe(27, ' ');

}  // namespace

// Row and column must lie inside the field; the ring around it is not part of a layout and ends in
// fatalRange.
bool stageBlocks(int stage, int row, int col) {
    const Layout& layout = layoutOf("stageBlocks", stage);
    if (row < kFieldTop || row > kFieldBottom) fatalRange("stageBlocks", "row", row, "2..22");
    if (col < kFieldLeft || col > kFieldRight) fatalRange("stageBlocks", "column", col, "2..21");
    // The shift binds tighter than the mask, so this tests bit col: in stage 5, row 5 has only bit
    // 12 set, and only column 12 answers true.
    return (layout[static_cast<std::size_t>(row)] >> col & 1U) != 0;
}

int stageBlockedCount(int stage) { return blockedCells(layoutOf("stageBlockedCount", stage)); }

void drawStage(Machine& machine, int stage) {
    const Layout& layout = layoutOf("drawStage", stage);
    TextConsole& console = machine.console;
    console.setColor(7);
    // The whole floor is repainted first, or the walls of the stage shown before would remain.
    for (int row = kFieldTop; row <= kFieldBottom; ++row) {
        console.locate(row, kFieldLeft);
        console.print(kFloorRow);
    }
    for (int row = kFieldTop; row <= kFieldBottom; ++row) {
        for (int col = kFieldLeft; col <= kFieldRight; ++col) {
            if ((layout[static_cast<std::size_t>(row)] >> col & 1U) == 0) continue;
            console.locate(row, col);
            // A space is kBlocked, so this blank is what later makes the cell a wall on the board.
            console.print(" ");
        }
    }
    // Keys pressed while the stage was being drawn do not page on.
    flushKeyboard(machine.keyboard);
}

// Needs a floor already painted by the caller: Enter on the first poll leaves stage 1 without any
// call to drawStage.
void selectStage(Machine& machine, const Settings& settings) {
    TextConsole& console = machine.console;

    console.setColor(7, 0);
    console.locate(1, 2);
    console.print(say(kStagePrompt, settings.language));
    int stage = 1;
    // Contains no notes; it sets tempo, octave and legato for the paging sound below.
    machine.speaker.play("t120o3ml");
    for (;;) {
        const KeyString key = machine.keyboard.poll();
        if (key == kKeyRight) {
            // Paging wraps at both ends: 16 goes on to 1, and 1 goes back to 16.
            stage = stage == kStageCount ? 1 : stage + 1;
        } else if (key == kKeyLeft) {
            stage = stage == 1 ? kStageCount : stage - 1;
        } else if (key == kKeyEnter) {
            machine.speaker.play(kConfirmTune);
            break;
        } else {
            machine.idle();
            // Skips the redraw, so the stage is painted and the sound played only when the number
            // has changed.
            continue;
        }
        drawStage(machine, stage);
        console.locate(1, 28);
        console.printNumber(stage);
        machine.speaker.play("l64def");
    }
    // The prompt's words go; the stage number's digits stay.
    console.locate(1, 2);
    console.print(kPromptWipe);
}

}  // namespace rd
