// SPDX-License-Identifier: GPL-2.0-or-later
#include "e2e/game_driver.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/text_console.h"

namespace rd::e2e {

namespace {

// The test file repeats this glyph under the same name, so a change of the menu's marker has to be
// made in both places.
constexpr char32_t kMenuCursor = U'\u25BA';

// Row and column are terminal cells here, not game cells. The marker stands in column 34, two to
// the left of the items, which start in column 36.
bool menuCursorOn(const PtySession& game, int row) {
    const ScreenCell c = game.cell(row, 34);
    return c.glyph == kMenuCursor;
}

}  // namespace

Colour ega(int colour) {
    // Each channel adds its two bits, so it takes one of four levels: 0, 0x55, 0xAA or 0xFF. For
    // example 20 is binary 010100: bit 2 gives red 0xAA, bit 4 gives green 0x55 and blue stays 0.
    const auto level = [colour](int twoThirdsBit, int oneThirdBit) {
        return static_cast<std::uint8_t>(((colour >> twoThirdsBit) & 1) * 0xAA + ((colour >> oneThirdBit) & 1) * 0x55);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

// The mask keeps the table index within 0..15, so attribute 16 reads as 0.
Colour standardColour(int attribute) { return ega(kDefaultPalette[static_cast<std::size_t>(attribute & 15)]); }

// Any glyph but the full block answers with its background, letters included, so for text the
// colour of the letters has to be read from the cell's fg.
Colour shownColour(const ScreenCell& cell) { return cell.glyph == U'\u2588' ? cell.fg : cell.bg; }

std::string gameProgram(const std::string& name) {
    const std::string path = builtProgram(name);
    return path.empty() ? name + " (RD_BUILD_DIR not set)" : path;
}

namespace {
// A tick is the pause "p64": 18 units of the speaker's 1193182 / 2048 a second.
constexpr std::int64_t kTickNumerator = 1193182, kTickDenominator = 2048LL * 18 * 1'000'000'000;
}  // namespace

// The division truncates, so a tick begun but not over is not counted: one second gives 32, not
// 32.37. The product must fit 64 bits, which limits the elapsed time to a little over two hours.
std::size_t gameTicksIn(std::chrono::steady_clock::duration elapsed) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return static_cast<std::size_t>(ns * kTickNumerator / kTickDenominator);
}

// One tick is about 30.9 ms and becomes 31 ms, which gameTicksIn counts back as 1. Rounding down
// to 30 ms would count as 0. The product limits the argument to about 250,000 ticks.
Timeout gameTime(std::size_t ticks) {
    const std::int64_t ns = static_cast<std::int64_t>(ticks) * kTickDenominator / kTickNumerator;
    return std::chrono::ceil<Timeout>(std::chrono::nanoseconds(ns));
}

std::unique_ptr<PtySession> startGame(const GameOptions& options) {
    PtyOptions pty;
    pty.args = options.args;
    pty.env = options.env;
    for (const std::string& line : options.earlierLines) pty.shellOutput += line + "\r\n";
    pty.shellOutput += "$ rattledash\r\n";
    auto game = std::make_unique<PtySession>(gameProgram(options.program), pty);
    // This is the last of the opening lines, so the ones above it are drawn by then. The session
    // is returned even when the wait times out; openingLinesRow tells the caller whether the lines
    // are there.
    game->waitForText("2 = Español", 0, 10s);
    return game;
}

int openingLinesRow(const PtySession& game) {
    static const char* const kLines[] = {
        "GLYPHORA RATTLEDASH 1.0", "", "", "Please select language.", "Por favor, seleccione idioma.", "",
        "1 = English", "2 = Español",
    };
    // The title may stand on any row that leaves room for seven more, 1 to 18 on a 25-row
    // terminal, because it depends on what the shell printed before. Whole rows must match, the
    // empty ones too.
    for (int first = 1; first + 7 <= game.rows(); ++first) {
        bool all = true;
        for (int i = 0; i < 8 && all; ++i) all = game.rowText(first + i) == kLines[i];
        if (all) return first;
    }
    return 0;
}

bool answerLanguage(PtySession& game, int language) {
    game.type(language == 2 ? "2" : "1");
    return game.waitFor([&] { return game.altScreen(); }, 10s);
}

bool skipSplash(PtySession& game) {
    constexpr std::string_view kCredit = "T r u m b l e w e f t   I n c .   ! ! !";
    if (!game.waitForText(kCredit, 23, 20s)) return false;
    // The credit line shows only after the flush that follows the jingle:
    // from now on a key ends the splash.
    game.type("x");
    // Waiting for the credit to go shows that the key was taken, not merely sent.
    return game.waitFor([&] { return game.rowText(23).find(kCredit) == std::string::npos; }, 10s);
}

bool waitForMenu(PtySession& game, int language, int cursorRow, Timeout timeout) {
    const std::string exitItem = language == 2 ? "Salir" : "Exit";
    return game.waitFor(
        [&] {
            // The tagline in row 23 is the same in both languages; it is the last item, in row 21,
            // that tells them apart.
            return game.rowText(23).find("Mice! Gotta catch 'em all!") != std::string::npos &&
                   columnOf(game, 21, exitItem) == 36 && menuCursorOn(game, cursorRow);
        },
        timeout);
}

bool chooseMenuItem(PtySession& game, int row) {
    // Each press is confirmed on screen before the next, so no key is typed ahead. Row 18 needs no
    // press and row 21 takes three. The screen that Enter opens is left for the caller to wait
    // for.
    for (int at = 18; at < row; ++at) {
        game.type(keys::down);
        if (!game.waitFor([&] { return menuCursorOn(game, at + 1); }, 10s)) return false;
    }
    game.type(keys::enter);
    return true;
}

bool reachMenu(PtySession& game, int language) {
    return openingLinesRow(game) != 0 && answerLanguage(game, language) && skipSplash(game) &&
           waitForMenu(game, language);
}

// A game cell is two terminal columns wide and its left one is read: game column 1 is terminal
// column 1, and 40 is 79.
ScreenCell gameCell(const PtySession& game, int row, int col) { return game.cell(row, 2 * col - 1); }

namespace {

// The glyphs of `count` cells, and where each starts in the text.
template <typename CellOf>
int findColumn(int count, std::string_view text, CellOf cellOf) {
    std::string line;
    // Byte offsets are not columns, since a glyph may take several bytes. With "╔ A" the cells
    // start at bytes 0, 3 and 4, so "A", found at byte 4, is in column 3.
    std::vector<std::size_t> starts;
    for (int col = 1; col <= count; ++col) {
        starts.push_back(line.size());
        const char32_t glyph = cellOf(col).glyph;
        appendUtf8(line, glyph == 0 ? U' ' : glyph);
    }
    const std::size_t found = line.find(text);
    if (found == std::string::npos) return 0;
    const auto it = std::find(starts.begin(), starts.end(), found);
    return it == starts.end() ? 0 : static_cast<int>(it - starts.begin()) + 1;
}

template <typename CellOf>
std::string cellsText(int first, int cells, int count, CellOf cellOf) {
    std::string text;
    // Cells past the right edge are left out, so the text can be shorter than asked. Blanks at the
    // end are kept, unlike in gameRow, and tests compare with padded strings.
    for (int col = first; col < first + cells && col <= count; ++col) {
        const char32_t glyph = cellOf(col).glyph;
        appendUtf8(text, glyph == 0 ? U' ' : glyph);
    }
    return text;
}

}  // namespace

int columnOf(const PtySession& game, int row, std::string_view text) {
    return findColumn(game.cols(), text, [&](int col) { return game.cell(row, col); });
}

std::string textAt(const PtySession& game, int row, int col, int cells) {
    return cellsText(col, cells, game.cols(), [&](int c) { return game.cell(row, c); });
}

int gameColumnOf(const PtySession& game, int row, std::string_view text) {
    return findColumn(40, text, [&](int col) { return gameCell(game, row, col); });
}

std::string gameText(const PtySession& game, int row, int col, int cells) {
    return cellsText(col, cells, 40, [&](int c) { return gameCell(game, row, c); });
}

std::string gameRow(const PtySession& game, int row) {
    std::string text;
    for (int col = 1; col <= 40; ++col) {
        const char32_t glyph = gameCell(game, row, col).glyph;
        appendUtf8(text, glyph == 0 ? U' ' : glyph);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::optional<int> numberAt(const PtySession& game, int row, int col) {
    int value = 0;
    bool any = false;
    // Up to two blanks may stand before the first digit; another glyph there means no number. From
    // column 1, " 42 " skips the blank, reads 4 and then 2, and stops at the next blank with 42.
    for (int c = col; c <= 40; ++c) {
        const char32_t glyph = gameCell(game, row, c).glyph;
        if (glyph >= U'0' && glyph <= U'9') {
            value = value * 10 + static_cast<int>(glyph - U'0');
            any = true;
        } else if (any || (glyph != U' ' && glyph != 0) || c > col + 1) {
            break;
        }
    }
    return any ? std::optional<int>(value) : std::nullopt;
}

namespace {

// Steps a prompt's number to `target` with the keys for +/-10 and +/-1,
// a few presses at a time, each batch seen on screen before the next.
bool adjustNumber(PtySession& game, int row, int target, std::string_view plusTen, std::string_view minusTen,
                  std::string_view plusOne, std::string_view minusOne) {
    for (int round = 0; round < 200; ++round) {
        const std::optional<int> shown = numberAt(game, row, 1);
        if (!shown) return false;
        const int gap = target - *shown;
        if (gap == 0) return true;
        const bool tens = std::abs(gap) >= 10 && !plusTen.empty();
        const int step = tens ? 10 : 1;
        // Dividing rounds down, so tens never overshoot. From 450 to 3, five batches of eight tens
        // reach 50, four tens reach 10 and seven ones reach 3. Without keys for tens, single steps
        // do it all.
        const int presses = std::min(8, std::abs(gap) / step);
        std::string batch;
        for (int i = 0; i < presses; ++i) batch += gap > 0 ? (tens ? plusTen : plusOne) : (tens ? minusTen : minusOne);
        game.type(batch);
        const int expected = *shown + (gap > 0 ? 1 : -1) * presses * step;
        // The next gap is computed from the number on screen, so it must have settled first. A
        // prompt that stops before the expected number ends in false after the wait.
        if (!game.waitFor([&] { return numberAt(game, row, 1) == expected; }, 10s)) return false;
    }
    return false;
}

}  // namespace

bool setUpRound(PtySession& game, int players, int mice, int language) {
    const std::string playersPrompt = language == 2 ? "Especifique el número de jugadores:" : "How many players?";
    const std::string micePrompt = language == 2 ? "Especifique cantidad de ratones:" : "How many mice?";
    // The prompt must show its starting number, 2 here and 450 for the mice, so a change of either
    // default in the game fails these waits.
    if (!game.waitFor([&] { return gameRow(game, 1) == playersPrompt && numberAt(game, 2, 1) == 2; }, 10s)) return false;
    if (!adjustNumber(game, 2, players, "", "", keys::right, keys::left)) return false;
    game.type(keys::enter);
    if (!game.waitFor([&] { return gameRow(game, 4) == micePrompt && numberAt(game, 5, 1) == 450; }, 10s)) return false;
    if (!adjustNumber(game, 5, mice, keys::up, keys::down, keys::right, keys::left)) return false;
    game.type(keys::enter);
    const std::string stagePrompt = language == 2 ? "ELIJA ESCENA (Izq./Der.):  1" : "STAGE SELECT (Left/Right): 1";
    // gameRow trims only the end of the row, so the blank before the prompt has to be matched.
    if (!game.waitFor([&] { return gameRow(game, 1) == " " + stagePrompt; }, 10s)) return false;
    game.type(keys::enter);
    // READY blinks until a key: typed once the blink is on screen, after
    // setup's flush.
    const std::string ready = language == 2 ? "L I S T O S" : "R  E  A  D  Y";
    const std::string pressKey = language == 2 ? "PRESIONE UNA TECLA" : "PRESS ANY KEY";
    if (!game.waitFor(
            [&] {
                // Either text will do, so the wait does not depend on which one the blink shows.
                const std::string row = gameRow(game, 1);
                return row.find(ready) != std::string::npos || row.find(pressKey) != std::string::npos;
            },
            10s)) {
        return false;
    }
    game.type(" ");
    // GO!! must be seen before its absence means anything: the second wait alone would succeed at
    // once, before the round had begun.
    if (!game.waitFor([&] { return gameRow(game, 1).find("GO!!") != std::string::npos; }, 10s)) return false;
    return game.waitFor([&] { return gameRow(game, 1).find("GO!!") == std::string::npos; }, 10s);
}

bool startRound(PtySession& game, int players, int mice, int language) {
    game.type(keys::enter);
    return setUpRound(game, players, mice, language);
}

std::string terminalProblems(const PtySession& game) {
    // Problems are gathered into one string rather than stopping at the first, so a failed test
    // shows them together.
    std::string problems = PtySession::compareModes(game.modesBefore(), game.modesNow());
    if (!problems.empty()) problems = "modes differ: " + problems;
    if (game.altScreen()) problems += " still on the alternate screen;";
    if (!game.cursorVisible()) problems += " cursor hidden;";
    return problems;
}

}  // namespace rd::e2e
