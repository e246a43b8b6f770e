// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/round_setup.h"

#include <string>

#include "platform/timing.h"
#include "round/side_panel.h"
#include "round/stages.h"
#include "text/round_texts.h"

namespace rd {

namespace {

// Takes a round from the two opening questions to the moment play begins. setupRound runs the
// sequence: it asks for players and mice, paints floor, stage and bases, reads the painted cells
// into the board, then paints actors and markers on top and holds for a key and the countdown. The
// screen is the working store: selectStage returns no stage number, and layBases and placeActors
// find free cells with charAt. The order of the painting steps is therefore part of the logic,
// because whatever is on screen when readBoard runs becomes board content.
constexpr std::string_view kCountdownNote = "o3l4c";
constexpr std::string_view kGoNote = "o3l4mlg.";
constexpr std::string_view kGoNoteEnd = "o3l8mng";
constexpr std::string_view kPause = "p64";

// Same values as the cell codes, so a painted glyph read back with charAt is already the right
// CellCode.
constexpr char kFullBlock = static_cast<char>(kFloor);
constexpr char kDarkShade = static_cast<char>(kBase);
constexpr char kSmiley = 2;

// The four start corners, player 1..4.
constexpr int kStartRow[kMaxPlayers + 1] = {0, 2, 2, 22, 22};
constexpr int kStartCol[kMaxPlayers + 1] = {0, 2, 21, 2, 21};

const std::string kMessageBlanks(18, ' ');

// Takes a character straight from the screen; a wall is a plain space (32) there.
bool isBaseOrBlocked(std::uint8_t code) { return code == kBase || code == kBlocked; }

void printAt(TextConsole& console, int row, int col, std::string_view text) {
    console.locate(row, col);
    console.print(text);
}

// printNumber keeps a column for the sign, so the countdown's 3, printed at column 19, stands in
// column 20.
void printNumberAt(TextConsole& console, int row, int col, long value) {
    console.locate(row, col);
    console.printNumber(value);
}

// One base per player, on a cell that shows neither a wall nor another base.
// Rows and columns 3..20 keep the bases off the outer ring and the corners.
void layBases(Machine& machine, const RoundState& round) {
    TextConsole& console = machine.console;
    for (int p = 1; p <= round.playerCount; ++p) {
        int row = 0;
        int col = 0;
        // Draws until a free cell turns up, so a stage must leave floor in this area; stage 14,
        // the fullest, still leaves row 3 and columns 11 and 12.
        do {
            // The second argument is a count: 18 values from 3 give 3..20.
            row = machine.rng.draw(3, 18);
            col = machine.rng.draw(3, 18);
        } while (isBaseOrBlocked(console.charAt(row, col)));
        // The colour is the only record of the owner, since the board stores just kBase: attribute
        // 3 means player 3's base.
        console.setColor(p);
        printAt(console, row, col, std::string(1, kDarkShade));
    }
}

// The stage and the bases exist only as painted cells: the board is what the screen shows.
void readBoard(const TextConsole& console, Board& board) {
    // The ring around the field is read too; it is blank by now, so it becomes kBlocked and walls
    // the field in.
    for (int r = 1; r <= kBoardRows; ++r) {
        for (int c = 1; c <= kBoardCols; ++c) board.at(r, c) = console.charAt(r, c);
    }
}

// Like the bases, the actors are placed by what the screen shows, so a
// mouse may land on a cell that already shows a mouse.
void placeActors(Machine& machine, RoundState& round, const Settings& settings) {
    TextConsole& console = machine.console;
    console.setColor(0, 7);
    // Index 0 is the cat, so a firstActor of 1 starts with the mice; 900 mice fill the table to
    // its last slot.
    for (int m = settings.firstActor; m <= round.miceCount; ++m) {
        Actor actor;
        do {
            actor.dir = machine.rng.draw(1, 4);
            actor.row = machine.rng.draw(2, 21);
            actor.col = machine.rng.draw(2, 20);
        } while (isBaseOrBlocked(console.charAt(actor.row, actor.col)));
        round.actors[static_cast<std::size_t>(m)] = actor;
        printAt(console, actor.row, actor.col, "M");
    }
    // The loop painted the cat as an M too. Painting the G last also keeps it visible when a mouse
    // landed on its cell.
    if (settings.firstActor == 0) {
        const Actor& cat = round.actors[0];
        console.setColor(5, 7);
        printAt(console, cat.row, cat.col, "G");
    }
}

}  // namespace

// The question prints wherever the cursor stands but the figure is fixed at row 2, so the cursor
// must be on row 1 at the call. Right wraps from 4 to 1, Left from 1 to 4.
int askPlayerCount(Machine& machine, const Settings& settings) {
    TextConsole& console = machine.console;
    console.setColor(7);
    console.print(say(texts::kHowManyPlayers, settings.language));
    console.newLine();
    int playerCount = 2;
    console.setColor(15);
    printNumberAt(console, 2, 1, playerCount);
    for (;;) {
        const KeyString key = machine.keyboard.poll();
        machine.idle();
        if (key == kKeyRight) {
            playerCount = playerCount >= 4 ? 1 : playerCount + 1;
            printNumberAt(console, 2, 1, playerCount);
        } else if (key == kKeyLeft) {
            playerCount = playerCount <= 1 ? 4 : playerCount - 1;
            printNumberAt(console, 2, 1, playerCount);
        } else if (key == kKeyEnter) {
            machine.speaker.play(kConfirmTune);
            return playerCount;
        }
    }
}

int askMiceCount(Machine& machine, const Settings& settings) {
    TextConsole& console = machine.console;
    console.setColor(7);
    printAt(console, 4, 1, say(texts::kHowManyMice, settings.language));
    int miceCount = 450;
    console.setColor(15);
    printNumberAt(console, 5, 1, miceCount);
    for (;;) {
        const KeyString key = machine.keyboard.poll();
        machine.idle();
        if (key == kKeyRight) {
            miceCount = miceCount >= 900 ? 1 : miceCount + 1;
        } else if (key == kKeyLeft) {
            miceCount = miceCount <= 1 ? 900 : miceCount - 1;
        } else if (key == kKeyUp) {
            // Steps of ten wrap instead of stopping at the limit: 890 goes to 900, but 891 goes to
            // 1. Down mirrors this: 11 goes to 1, and 10 goes to 900.
            miceCount = miceCount >= 891 ? 1 : miceCount + 10;
        } else if (key == kKeyDown) {
            miceCount = miceCount <= 10 ? 900 : miceCount - 10;
        } else if (key == kKeyEnter) {
            machine.speaker.play(kConfirmTune);
            return miceCount;
        } else {
            // No key, or one without a meaning here, leaves the figure as it is and skips the
            // reprint.
            continue;
        }
        // The blank wipes the last digit of a longer earlier figure.
        printNumberAt(console, 5, 1, miceCount);
        console.print(" ");
    }
}

void setupRound(Machine& machine, RoundState& round, const Settings& settings) {
    TextConsole& console = machine.console;
    round.playerCount = askPlayerCount(machine, settings);
    round.miceCount = askMiceCount(machine, settings);

    console.clear();
    for (int p = 1; p <= round.playerCount; ++p) {
        // Direction up and row 0, not laid: the first action press lays the arrow pointing up.
        // Seats above playerCount keep their old values.
        round.arrows[static_cast<std::size_t>(p)] = Arrow{1, 0, 0};
        round.score[static_cast<std::size_t>(p)] = 0;
    }
    for (int p = 1; p <= kMaxPlayers; ++p) round.players[static_cast<std::size_t>(p)] = Player{kStartRow[p], kStartCol[p]};
    // Must be set before drawSidePanel, which prints it.
    round.miceLeft = round.miceCount;

    console.setColor(7);
    const std::string floorRow(20, kFullBlock);
    // This floor is also the picture of stage 1, which selectStage does not draw unless the player
    // pages to it.
    for (int r = 2; r <= 22; ++r) printAt(console, r, 2, floorRow);

    selectStage(machine, settings);
    drawSidePanel(machine, round, settings);
    // Bases go down before readBoard so that the board contains them; actors and markers come
    // after it, or their letters would be stored as cell codes.
    layBases(machine, round);
    console.setColor(7);
    readBoard(console, round.board);
    placeActors(machine, round, settings);
    for (int p = 1; p <= round.playerCount; ++p) {
        const Player& player = round.players[static_cast<std::size_t>(p)];
        console.setColor(p, 7);
        printAt(console, player.row, player.col, std::string(1, kSmiley));
    }

    // Sets the background back to black after the grey behind the markers; the next setColor
    // changes only the foreground.
    console.setColor(7, 0);
    // A key typed during the painting would otherwise end the blink after its first phase.
    flushKeyboard(machine.keyboard);
    console.setColor(14);
    readyBlink(machine, settings);
    countdown(machine);
    console.setColor(7);
    round.catRedraw = 0;
}

void readyBlink(Machine& machine, const Settings& settings) {
    TextConsole& console = machine.console;
    int k = 1;
    for (;;) {
        std::string message = kMessageBlanks;
        if (k == 2) message = say(texts::kReady, settings.language);
        if (k == 4) {
            message = say(texts::kPressAnyKey, settings.language);
            k = 0;
        }
        // The message is chosen before the step and the flash uses the value after it: blank with
        // attribute 2, READY with 3, blank with 4, PRESS ANY KEY with 1, then round again.
        ++k;
        printAt(console, 1, 12, message);
        // Phase k flashes attribute k: player k's base, marker and panel label.
        for (int flash = 0; flash < 8; ++flash) {
            console.setPalette(k, 63);
            machine.speaker.play(kPause);
            restorePalette(console, k);
            machine.speaker.play(kPause);
        }
        // Polled once per phase, after the eight flashes, so the loop ends with attribute k back
        // in its round colour.
        if (!machine.keyboard.poll().empty()) break;
    }
    printAt(console, 1, 12, kMessageBlanks);
}

void countdown(Machine& machine) {
    TextConsole& console = machine.console;
    float countdownStart = machine.clock.seconds();
    int n = 3;
    // Runs for n = 3, 2, 1 and 0; the step to -1 after GO ends it.
    while (n != -1) {
        if (secondsPassed(machine.clock, 1.0f, countdownStart) == 1) {
            printNumberAt(console, 1, 19, n);
            // The second is timed from after the print but before the note.
            countdownStart = machine.clock.seconds();
            if (n != 0) machine.speaker.play(kCountdownNote);
            if (n == 0) {
                // Covers the 0 just printed in column 20.
                printAt(console, 1, 18, texts::kGo);
                machine.speaker.play(kGoNote);
                flushKeyboard(machine.keyboard);
                machine.speaker.play(kGoNoteEnd);
                printAt(console, 1, 18, "    ");
            }
            --n;
        }
        // Runs on every pass, including the one after GO, so a key held through the countdown does
        // not become a first move.
        flushKeyboard(machine.keyboard);
        machine.idle();
    }
}

}  // namespace rd
