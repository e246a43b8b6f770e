// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Playing the real game in a pseudo-terminal as a person would: started
// below a shell prompt, each screen reached by typing its keys only once
// the screen is there (the game flushes the keyboard between screens, so
// keys typed ahead are lost), the 40-column round
// screen read cell by cell, and the terminal checked once the game is gone.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/pty_session.h"

namespace rd::e2e {

// What a terminal sends for the keys the game uses.
namespace keys {
inline constexpr std::string_view up = "\x1b[A";
inline constexpr std::string_view down = "\x1b[B";
inline constexpr std::string_view right = "\x1b[C";
inline constexpr std::string_view left = "\x1b[D";
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view esc = "\x1b";
inline constexpr std::string_view tab = "\t";
}  // namespace keys

// An EGA 6-bit colour as RGB: bits 0..2 blue, green, red at two thirds,
// bits 3..5 the same at one third.
Colour ega(int colour);
// A text attribute 0..15 as the standard palette shows it.
Colour standardColour(int attribute);

// What the eye sees of a cell: the foreground of a full block, the
// background of a blank.
Colour shownColour(const ScreenCell& cell);

struct GameOptions {
    std::string program = "rattledash";
    std::vector<std::string> args = {"--mute"};
    // On top of TERM=xterm-256color; COLORTERM=truecolor unless told
    // otherwise, so that colours can be compared exactly.
    std::vector<std::pair<std::string, std::string>> env = {{"COLORTERM", "truecolor"}};
    // Lines the shell showed before the command line "$ rattledash".
    std::vector<std::string> earlierLines;
};

// $RD_BUILD_DIR/name, or a name that fails to start with a clear message.
std::string gameProgram(const std::string& name);

// The game, started below a prompt, up to its language question. The
// command line is the row after earlierLines (or the last row once the
// shell has scrolled).
std::unique_ptr<PtySession> startGame(const GameOptions& options = {});

// ---- The opening lines and the screens, each waited for ----
inline constexpr Timeout kSplashAndMenu = 30s;  // 8.4 s splash, 5 s intro, room for a loaded machine

// The row of the title line, or 0 when the eight opening lines are not all there.
int openingLinesRow(const PtySession& game);
// Types "1" or "2" and waits for the first full-screen frame.
bool answerLanguage(PtySession& game, int language);
// Waits for the credit line and ends the splash with a key.
bool skipSplash(PtySession& game);
// Waits until the menu is drawn and its cursor shown on `cursorRow` (its
// keyboard flush is then over).
bool waitForMenu(PtySession& game, int language, int cursorRow = 18, Timeout timeout = kSplashAndMenu);
// From the menu with the cursor on Start: the item on `row` (18..21), Enter.
bool chooseMenuItem(PtySession& game, int row);
// Question, splash (skipped with a key) and menu.
bool reachMenu(PtySession& game, int language = 1);

// ---- Texts by column (1-based), whatever glyphs stand before them ----
// The column where `text` starts in the terminal row, or 0.
int columnOf(const PtySession& game, int row, std::string_view text);
// The UTF-8 text of `cells` terminal cells from (row, col).
std::string textAt(const PtySession& game, int row, int col, int cells);

// ---- The 40-column round screen: cell (row, col) of the game ----
ScreenCell gameCell(const PtySession& game, int row, int col);
// The glyphs of a game row (one per cell), trailing blanks removed.
std::string gameRow(const PtySession& game, int row);
// As columnOf and textAt, in game cells.
int gameColumnOf(const PtySession& game, int row, std::string_view text);
std::string gameText(const PtySession& game, int row, int col, int cells);
// The number printed from (row, col) on, as the console prints numbers
// (a blank, the digits); nullopt when no digits are there.
std::optional<int> numberAt(const PtySession& game, int row, int col);

// Round setup through its prompts (from "How many players?" on screen) up
// to the first tick after "GO!!".
bool setUpRound(PtySession& game, int players, int mice, int language = 1);
// From the menu with the cursor on Start.
bool startRound(PtySession& game, int players, int mice, int language = 1);

// ---- The game's time ----
// The game paces itself to absolute deadlines on the monotonic clock, a
// tick every 18 units of the speaker's 1193182 / 2048 a second (32.37 ticks
// a second), so its ticks follow the wall clock: that is the clock of a
// test that waits for the game's time, and nothing the game draws or
// leaves out can stop it (a frame that changes a cell or two comes without
// the synchronized-output markers of a larger one, so their count is none).
std::size_t gameTicksIn(std::chrono::steady_clock::duration elapsed);
// How long that many ticks take, rounded up to a millisecond.
Timeout gameTime(std::size_t ticks);

// ---- The terminal after the game ----
// Modes as before, main screen, cursor shown. Returns a description of
// what is wrong, or "".
std::string terminalProblems(const PtySession& game);

}  // namespace rd::e2e
