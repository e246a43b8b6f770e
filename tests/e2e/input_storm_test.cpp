// SPDX-License-Identifier: GPL-2.0-or-later
// Bad input: a storm of random bytes typed into the running game for a
// minute on the menu, the options screen and in a round (RD_STORM_SECONDS
// sets another length: the release build's suite gives it 15 s, the
// sanitizer build's the whole minute; RD_STORM_SEED replays one): valid
// and broken escape sequences, UTF-8 and invalid UTF-8, control
// characters. The storm
// leaves out what ends the program (Ctrl-C, Ctrl-Z, Ctrl-\) and the keys
// that would leave the screen (Enter on the menu and the options screen,
// Esc on the options screen and in a round, the answers to the round's
// questions), so that it beats on one screen. The game must not crash or
// hang, must show nothing but what it draws, and must still answer.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include <sys/wait.h>

#include "e2e/game_driver.h"
#include "platform/cp437.h"

namespace rd::e2e {
namespace {

using Clock = std::chrono::steady_clock;

enum class StormScreen { menu, options, round };

struct Rules {
    bool enter = false;  // Enter may come
    bool esc = false;    // a lone Esc may come
    std::string forbidden;  // printable characters left out
};

Rules rulesFor(StormScreen screen) {
    switch (screen) {
        case StormScreen::menu: return {false, true, ""};
        case StormScreen::options: return {false, false, ""};
        case StormScreen::round: return {true, false, "YySsNn"};
    }
    return {};
}

// The first number of a key sequence's parameters, as a decoder reads it.
long firstNumber(const std::string& params) {
    long n = -1;
    for (char c : params) {
        if (c == ';' || c == ':') break;
        if (c >= '0' && c <= '9') n = (n < 0 ? 0 : n) * 10 + (c - '0');
        if (n > 1'000'000) break;
    }
    return n;
}

class Storm {
  public:
    Storm(Rules rules, std::uint32_t seed) : rules_(std::move(rules)), random_(seed) {}

    // One burst of typing: a few dozen keys, sequences and junk.
    std::string burst() {
        std::string out;
        const int items = pick(4, 40);
        for (int i = 0; i < items; ++i) {
            std::string next = item();
            // An Esc that ends an item and an item that starts with [ or O
            // would make a key sequence of their own (Esc, O, M is Enter).
            while (!out.empty() && out.back() == '\x1b' && (next[0] == '[' || next[0] == 'O')) next = item();
            out += next;
        }
        return out;
    }

  private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    bool allowedChar(unsigned char c) const {
        if (c == 0x03 || c == 0x1a || c == 0x1c) return false;  // the terminal's signal keys
        if (c == 0x1b) return false;                             // Esc comes only as an item of its own
        if ((c == '\r' || c == '\n') && !rules_.enter) return false;
        return rules_.forbidden.find(static_cast<char>(c)) == std::string::npos;
    }

    // A kitty or modifyOtherKeys key code that decodes to something allowed.
    bool allowedCode(long code) const {
        if (code == 27) return rules_.esc;
        if (code == 13 || code == 57399 + 15) return rules_.enter;  // Enter, keypad Enter
        if (code >= 32 && code < 127) return allowedChar(static_cast<unsigned char>(code)) &&
                                             allowedChar(static_cast<unsigned char>(std::toupper(static_cast<int>(code))));
        return true;
    }

    std::string params(int maxLength) {
        static constexpr std::string_view kParamBytes = "0123456789;:<=>?";
        std::string p;
        const int n = pick(0, maxLength);
        for (int i = 0; i < n; ++i) {
            p += chance(70) ? static_cast<char>('0' + pick(0, 9)) : kParamBytes[static_cast<std::size_t>(pick(10, 15))];
        }
        return p;
    }

    std::string validKey() {
        static const char* const kKeys[] = {
            "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOA", "\x1bOB", "\x1bOC", "\x1bOD", "\x1b[H", "\x1b[F",
            "\x1bOH", "\x1bOF", "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[Z", "\x1b[[A", "\x1b[[E", "\x1b[2~",
            "\x1b[3~", "\x1b[5~", "\x1b[6~", "\x1b[15~", "\x1b[24~", "\x1b[1;5A", "\x1b[1;2D", "\x1bO5C", "\x1b[3;5~",
            "\x1b[7$", "\x1b[2^", "\x1bOp", "\x1bOk", "\x1bOm", "\x1bOI", "\x1b\t", "\x1b[97u", "\x1b[57400u",
            "\x1b[97;5u", "\x1b[27;5;100~", "\x1b[104;1:3u", "\xc3\xb1", "\xc3\xa9", "\xc2\xbf", "+", "-", "g", "G",
            "\t", " ", "\x7f", "\x08",
        };
        return kKeys[pick(0, static_cast<int>(std::size(kKeys)) - 1)];
    }

    std::string brokenSequence() {
        switch (pick(0, 5)) {
            case 0: {  // CSI cut short: ended by the next sequence's ESC
                return "\x1b[" + params(6) + "\x1b[A";
            }
            case 1: {  // CSI with an intermediate byte ('$' would end it as rxvt's keys do)
                char intermediate = static_cast<char>(pick(0x20, 0x2f));
                if (intermediate == '$') intermediate = '#';
                return "\x1b[" + params(4) + intermediate + static_cast<char>(pick(0x40, 0x7d));
            }
            case 2: {  // CSI with any final but the coded keys'
                std::string p = params(8);
                char final = static_cast<char>(pick(0x40, 0x7e));
                if (final == 'u') final = 'v';
                if ((final == '~' || final == '$' || final == '^' || final == '@') && firstNumber(p) == 27) p = "1" + p;
                return "\x1b[" + p + final;
            }
            case 3:  // overlong parameters
                return "\x1b[" + std::string(static_cast<std::size_t>(pick(33, 80)), '1') + "A";
            case 4: {  // SS3 with a final
                char final = static_cast<char>(pick(0x40, 0x7e));
                if (final == 'M' && !rules_.enter) final = 'N';
                return "\x1bO" + params(2) + final;
            }
            default:  // the Linux console's F keys, broken
                return std::string("\x1b[[") + static_cast<char>(pick(0x40, 0x7e));
        }
    }

    // Esc and a key right behind it in one write, as Alt sends them (the
    // game has no Alt keys) and as tmux sends a quick Esc and the next key.
    std::string escThenKey() {
        switch (pick(0, 2)) {
            case 0: return "\x1b\x1b";
            case 1: {
                std::string key = printable();
                if (key == "[" || key == "O") key = "x";
                return "\x1b" + key;
            }
            default: return "\x1b\xc3\xb1";
        }
    }

    std::string utf8Valid() {
        char32_t cp;
        switch (pick(0, 3)) {
            case 0: cp = static_cast<char32_t>(pick(0xa1, 0xff)); break;
            case 1: cp = static_cast<char32_t>(pick(0x100, 0x7ff)); break;
            case 2: cp = static_cast<char32_t>(pick(0x800, 0xd7ff)); break;
            default: cp = static_cast<char32_t>(pick(0x10000, 0x10ffff)); break;
        }
        std::string out;
        appendUtf8(out, cp);
        return out;
    }

    std::string utf8Invalid() {
        static const char* const kBroken[] = {
            "\x80", "\xbf", "\xc0\xaf", "\xc1\x81", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf5\x80",
            "\xff", "\xfe", "\xc3", "\xe2\x82", "\xf0\x9f\x98",
        };
        return kBroken[pick(0, static_cast<int>(std::size(kBroken)) - 1)];
    }

    std::string controlChar() {
        for (;;) {
            const auto c = static_cast<unsigned char>(chance(90) ? pick(0, 0x1f) : 0x7f);
            if (allowedChar(c)) return std::string(1, static_cast<char>(c));
        }
    }

    std::string printable() {
        for (;;) {
            const auto c = static_cast<unsigned char>(pick(0x20, 0x7e));
            if (allowedChar(c)) return std::string(1, static_cast<char>(c));
        }
    }

    std::string item() {
        std::string s;
        switch (pick(0, 9)) {
            case 0:
            case 1: s = validKey(); break;
            case 2:
            case 3: s = brokenSequence(); break;
            case 4: s = utf8Valid(); break;
            case 5: s = utf8Invalid(); break;
            case 6: s = controlChar(); break;
            case 7: s = rules_.esc ? escThenKey() : printable(); break;
            default: s = printable(); break;
        }
        // Keys from the table that this screen must not get.
        if (s.size() == 1 && !allowedChar(static_cast<unsigned char>(s[0]))) return printable();
        if (s.rfind("\x1b[", 0) == 0 && s.back() == 'u' && !allowedCode(firstNumber(s.substr(2)))) return printable();
        if (s.rfind("\x1b[27;", 0) == 0 && !allowedCode(std::atol(s.substr(s.rfind(';') + 1).c_str()))) return printable();
        return s;
    }

    Rules rules_;
    std::mt19937 random_;
};

double stormSeconds() {
    const char* text = std::getenv("RD_STORM_SECONDS");
    return text != nullptr ? std::atof(text) : 60.0;
}

std::uint32_t stormSeed(StormScreen screen) {
    const char* text = std::getenv("RD_STORM_SEED");
    return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 1000u + static_cast<std::uint32_t>(screen);
}

// What may stand in a cell of the screen under the storm: its settled
// glyph, or one of those the screen itself changes there.
using Allowed = std::function<bool(int row, int col, char32_t glyph)>;

std::vector<char32_t> snapshot(const PtySession& game) {
    std::vector<char32_t> glyphs;
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            const char32_t g = game.cell(row, col).glyph;
            glyphs.push_back(g == 0 ? U' ' : g);
        }
    }
    return glyphs;
}

bool oneOf(char32_t glyph, std::u32string_view set) { return set.find(glyph) != std::u32string_view::npos; }

Allowed menuAllowed(std::vector<char32_t> settled) {
    return [settled = std::move(settled)](int row, int col, char32_t g) {
        if (g == settled[static_cast<std::size_t>((row - 1) * 80 + col - 1)]) return true;
        if (oneOf(g, U" \u2588\u2584\u2580")) return true;  // the rain of small logos, the clear before the build-up
        return col == 34 && row >= 18 && row <= 21 && oneOf(g, U"\u25BA ");
    };
}

constexpr std::u32string_view kColoursLine = U"D key: colours that every player can tell apart:";

Allowed optionsAllowed(std::vector<char32_t> settled) {
    return [settled = std::move(settled)](int row, int col, char32_t g) {
        if (g == settled[static_cast<std::size_t>((row - 1) * 80 + col - 1)]) return true;
        const bool cursorCell = row >= 7 && row <= 15 && row % 2 == 1 && (col == 16 || col == 28 || col == 40 || col == 52);
        if (cursorCell) return oneOf(g, U"\u25BA ");
        if (row == 17 && col >= 11 && col <= 13) return oneOf(g, U"ONF ");  // "ON " / "OFF"
        // The players' colours, once D has shown them.
        if (row == 21 && col >= 3 && col <= 50) return g == U' ' || g == kColoursLine[static_cast<std::size_t>(col - 3)];
        if (row == 21 && col >= 52 && col <= 54) return oneOf(g, U"ONF ");
        if (row == 17 && col >= 62 && col <= 66) return oneOf(g, U"0123456789 ");
        // P and L bring up the computer players' line and change it.
        if (row == 18 && col >= 5 && col <= 67) return oneOf(g, U"COMPUTERPLAYSVNHDAIGB:(,)howmanylev 01234");
        return false;
    };
}

Allowed roundAllowed(std::vector<char32_t> settled) {
    return [settled = std::move(settled)](int row, int col, char32_t g) {
        const int cell = (col + 1) / 2;
        const bool left = col % 2 == 1;
        if (row >= 2 && row <= 22 && cell >= 2 && cell <= 21) {
            const char32_t was = settled[static_cast<std::size_t>((row - 1) * 80 + col - 1)];
            if (was == U'\u2593') return g == was;  // a base stays a base
            return left ? oneOf(g, U"\u2588 MG\u263B\u2191\u2192\u2193\u2190") : oneOf(g, U"\u2588 ");
        }
        const bool figure = (row == 6 || row == 9) ? cell >= 22 && cell <= 26 : row == 19 && cell >= 23 && cell <= 27;
        if (figure) return oneOf(g, U"0123456789 ");
        return g == settled[static_cast<std::size_t>((row - 1) * 80 + col - 1)];
    };
}

std::string strays(const PtySession& game, const Allowed& allowed) {
    std::string found;
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            const char32_t g = game.cell(row, col).glyph;
            if (!allowed(row, col, g == 0 ? U' ' : g)) {
                found += "(" + std::to_string(row) + ", " + std::to_string(col) + ") U+" + std::to_string(static_cast<unsigned>(g)) + "; ";
            }
        }
    }
    return found;
}

// The menu's cursor row, or 0 while it is not shown.
int menuCursorRow(const PtySession& game) {
    for (int row = 18; row <= 21; ++row) {
        if (game.cell(row, 34).glyph == U'\u25BA') return row;
    }
    return 0;
}

// From a menu that may be about to replay its intro: wait for a fresh
// draw (after the clear that starts the build-up) unless it just happened,
// then Exit before ten quiet seconds have passed.
bool exitFromMenu(PtySession& game, bool waitForReplay) {
    if (waitForReplay && !game.waitFor([&] { return game.rowText(23).empty(); }, 20s)) return false;
    if (!waitForMenu(game, 1, 18, 15s)) return false;
    game.type(keys::up);
    if (!game.waitFor([&] { return menuCursorRow(game) == 21; }, 10s)) return false;
    game.type(keys::enter);
    return true;
}

class InputStorm : public ::testing::TestWithParam<StormScreen> {};

TEST_P(InputStorm, NoCrashNoHangNoStrayGlyphAndTheGameStillAnswers) {
    const StormScreen screen = GetParam();
    auto session = startGame();
    PtySession& game = *session;
    ASSERT_TRUE(reachMenu(game)) << game.screenDump();

    Allowed allowed;
    std::function<bool()> alive;  // the screen's own motion, seen while the storm goes on
    switch (screen) {
        case StormScreen::menu:
            allowed = menuAllowed(snapshot(game));
            break;
        case StormScreen::options: {
            ASSERT_TRUE(chooseMenuItem(game, 19));
            ASSERT_TRUE(game.waitFor([&] { return game.cell(7, 16).glyph == U'\u25BA' && columnOf(game, 17, "Number of mice") != 0; }))
                << game.screenDump();
            allowed = optionsAllowed(snapshot(game));
            break;
        }
        case StormScreen::round: {
            ASSERT_TRUE(startRound(game, 2, 900)) << game.screenDump();
            allowed = roundAllowed(snapshot(game));
            break;
        }
    }

    const std::uint32_t seed = stormSeed(screen);
    Storm storm(rulesFor(screen), seed);
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<long>(stormSeconds() * 1000));
    std::size_t bytes = 0;
    int checks = 0;
    auto nextCheck = Clock::now();
    std::string firstStray;
    while (Clock::now() < end && game.running()) {
        const std::string burst = storm.burst();
        game.type(burst);
        bytes += burst.size();
        game.pump(10ms);
        if (Clock::now() >= nextCheck) {
            ++checks;
            nextCheck = Clock::now() + 100ms;
            const std::string found = strays(game, allowed);
            if (!found.empty() && firstStray.empty()) firstStray = found + "\n" + game.screenDump();
            ASSERT_TRUE(game.altScreen()) << "left the full screen\n" << game.screenDump();
        }
    }
    std::printf("storm seed %u: %zu bytes in %.0f s, %d screen checks\n", seed, bytes, stormSeconds(), checks);
    ASSERT_TRUE(game.running()) << "the game ended under the storm, status " << game.waitExit(0ms).value_or(-1) << "\n"
                                << game.screenDump();
    EXPECT_EQ(firstStray, "") << "glyphs the game never draws there";
    const termios modes = game.modesNow();
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);

    // Still there, and still answering the ordinary keys: back to the menu and Exit.
    // Whatever the last burst left pending is dropped once the game has
    // read it and the decoder's timeout (0.1 s on the game's clock) is over.
    ASSERT_TRUE(game.waitFor([&] { return game.unreadInput() == 0; }, 30s)) << "the game stopped reading";
    game.pump(300ms);
    switch (screen) {
        case StormScreen::menu:
            ASSERT_TRUE(exitFromMenu(game, true)) << game.screenDump();
            break;
        case StormScreen::options:
            game.type(keys::esc);
            ASSERT_TRUE(exitFromMenu(game, false)) << game.screenDump();
            break;
        case StormScreen::round:
            ASSERT_TRUE(game.waitFor([&] { return gameColumnOf(game, 2, "GLYPHORA") == 23; }, 10s)) << game.screenDump();
            game.type(keys::esc);
            ASSERT_TRUE(game.waitFor([&] { return gameColumnOf(game, 1, "QUIT GAME? [Y/N]") == 2; }, 10s)) << game.screenDump();
            game.type("y");
            ASSERT_TRUE(exitFromMenu(game, false)) << game.screenDump();
            break;
    }
    const auto status = game.waitExit(10s);
    ASSERT_TRUE(status) << game.screenDump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(terminalProblems(game), "");
    EXPECT_EQ(openingLinesRow(game), 2) << game.screenDump();
    EXPECT_EQ(game.rowText(10), "Thanks for playing!") << game.screenDump();
    for (int row = 11; row <= 25; ++row) EXPECT_EQ(game.rowText(row), "") << "stray text on row " << row;
}

INSTANTIATE_TEST_SUITE_P(Screens, InputStorm, ::testing::Values(StormScreen::menu, StormScreen::options, StormScreen::round),
                         [](const auto& info) {
                             return std::string(info.param == StormScreen::menu      ? "Menu"
                                                : info.param == StormScreen::options ? "Options"
                                                                                     : "Round");
                         });

// A lone Esc is the Esc key once its short wait is over, whatever key comes
// after it and however late: nothing may swallow it or join it to the next key.
TEST(Input, ALoneEscThenALetterAreTwoKeys) {
    PtySession card(gameProgram("rd_testcard"));
    ASSERT_TRUE(card.waitForText("press a key for the test card", 1)) << card.screenDump();
    card.type("x");
    ASSERT_TRUE(card.waitForText("RATTLEDASH test card", 1)) << card.screenDump();
    for (const int gapMs : {30, 40, 60, 150}) {
        SCOPED_TRACE("gap " + std::to_string(gapMs) + " ms");
        card.type(keys::esc);
        // The gap runs from when the program has the Esc, as a person's
        // second key follows the first as the terminal delivered it.
        ASSERT_TRUE(card.waitFor([&] { return card.unreadInput() == 0; }));
        card.pump(std::chrono::milliseconds(gapMs));
        card.type("a");
        EXPECT_TRUE(card.waitFor([&] { return card.rowText(22).ends_with("[27] [97]"); }, 10s)) << card.screenDump();
        card.type("1");  // a different last key before the next case
        ASSERT_TRUE(card.waitFor([&] { return card.rowText(22).ends_with("[97] [49]"); }, 10s)) << card.screenDump();
    }
    card.type("q");
    ASSERT_TRUE(card.waitExit());
}

}  // namespace
}  // namespace rd::e2e
