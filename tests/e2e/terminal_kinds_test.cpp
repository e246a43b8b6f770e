// SPDX-License-Identifier: GPL-2.0-or-later
// The real game on the terminals it meets: one it cannot draw on and a
// locale it cannot draw in (refused before anything is written), the Linux
// console with its 16 colours, a window of 80 x 24 (asked to grow), and a
// round that stands still while the terminal is too small for it.
#include <gtest/gtest.h>
#include <vterm.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include "e2e/game_driver.h"

namespace rd::e2e {
namespace {

struct Refusal {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    const char* message;
};

// The message as the terminal shows it: lines of at most 80 columns, broken
// only at spaces (so joined with spaces they give the message back).
void expectMessageLines(const std::string& shown, const std::string& message) {
    std::string joined;
    std::size_t at = 0;
    for (std::size_t end = shown.find("\r\n"); end != std::string::npos; end = shown.find("\r\n", at)) {
        const std::string line = shown.substr(at, end - at);
        EXPECT_LE(line.size(), 80u) << line;
        joined += (joined.empty() ? "" : " ") + line;
        at = end + 2;
    }
    EXPECT_EQ(at, shown.size()) << "ends with its line";
    EXPECT_EQ(joined, message);
}

class Refused : public ::testing::TestWithParam<Refusal> {};

// Asked to record over an old recording (--force), the game that cannot
// start leaves it as it was.
TEST_P(Refused, WithOneMessageAndStatus1BeforeAnythingIsDrawn) {
    char dir[] = "/tmp/rd_refused_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string old = std::string(dir) + "/old.rdr";
    std::ofstream(old) << "an old recording";
    PtyOptions options;
    options.args = {"--mute", "--record", old, "--force"};
    options.env = GetParam().env;
    PtySession game(gameProgram("rattledash"), options);
    const std::optional<int> status = game.waitExit(10s);
    ASSERT_TRUE(status) << game.screenDump();
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    expectMessageLines(game.output(), std::string("rattledash: ") + GetParam().message);
    EXPECT_EQ(game.output().find('\x1b'), std::string::npos) << "no escape sequence";
    EXPECT_EQ(terminalProblems(game), "");
    std::ifstream kept(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an old recording");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "nothing else is left in the folder";
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    TerminalsAndLocales, Refused,
    ::testing::Values(
        Refusal{"Dumb", {{"TERM", "dumb"}}, "this terminal cannot place the cursor; try rattledash --window"},
        Refusal{"Latin1",
                {{"LC_ALL", "de_DE.ISO-8859-1"}},
                "the locale's character set is ISO-8859-1, but the game draws in UTF-8; run it in a UTF-8 locale (e.g. "
                "LC_ALL=C.UTF-8)"},
        Refusal{"Koi8r",
                {{"LANG", "ru_RU.KOI8-R"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}},
                "the locale's character set is KOI8-R, but the game draws in UTF-8; run it in a UTF-8 locale (e.g. "
                "LC_ALL=C.UTF-8)"},
        Refusal{"NoTerm",
                {{"TERM", ""}},
                "TERM is not set, so nothing says what this terminal can do; set it (e.g. TERM=xterm-256color) or try "
                "rattledash --window"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CharsetAnswer {
    const char* name;
    bool utf8;     // the emulated terminal reads UTF-8
    bool answers;  // it answers the cursor position query
    bool refused;
};

class CharsetAsked : public ::testing::TestWithParam<CharsetAnswer> {};

// In a locale that names no character set the game asks the terminal; one
// that shows the two bytes of one UTF-8 character as two is refused, one
// that shows one character, or does not answer, gets the game.
TEST_P(CharsetAsked, AndTheTerminalsAnswerDecides) {
    const CharsetAnswer c = GetParam();
    PtyOptions options;
    options.args = {"--mute"};
    options.env = {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}};
    options.utf8 = c.utf8;
    options.answersQueries = c.answers;
    options.shellOutput = "$ rattledash\r\n";
    PtySession game(gameProgram("rattledash"), options);
    if (c.refused) {
        const std::optional<int> status = game.waitExit(10s);
        ASSERT_TRUE(status) << game.screenDump();
        ASSERT_TRUE(WIFEXITED(*status)) << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 1);
        const std::string message =
            "rattledash: this terminal is not in UTF-8 (it shows the two bytes of one character as two), but the game "
            "draws in UTF-8; set a UTF-8 locale (e.g. LC_ALL=C.UTF-8) and a terminal that uses it";
        const std::size_t text = game.output().find("rattledash: ");
        ASSERT_NE(text, std::string::npos) << game.screenDump();
        expectMessageLines(game.output().substr(text), message);
        EXPECT_EQ(game.rowText(1), "$ rattledash");
        EXPECT_EQ(game.rowText(2).rfind("rattledash: this terminal is not in UTF-8", 0), 0u)
            << "the question's character erased\n" << game.screenDump();
        EXPECT_EQ(terminalProblems(game), "");
        return;
    }
    ASSERT_TRUE(game.waitForText("2 = Español", 0, 10s)) << game.screenDump();
    EXPECT_EQ(game.rowText(2), "GLYPHORA RATTLEDASH 1.0") << "below the command, the question's character erased\n"
                                                           << game.screenDump();
    game.type("1");
    ASSERT_TRUE(game.waitFor([&] { return game.altScreen(); })) << game.screenDump();
    game.sendSignal(SIGTERM);
    ASSERT_TRUE(game.waitExit());
    EXPECT_EQ(terminalProblems(game), "");
}

INSTANTIATE_TEST_SUITE_P(CLocale, CharsetAsked,
                         ::testing::Values(CharsetAnswer{"Latin1Terminal", false, true, true},
                                           CharsetAnswer{"Utf8Terminal", true, true, false},
                                           CharsetAnswer{"SilentTerminal", true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every SGR sequence the program wrote, as its list of numbers.
std::vector<std::vector<int>> sgrSequences(const std::string& bytes) {
    std::vector<std::vector<int>> all;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
        std::size_t end = at + 2;
        while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
        if (end >= bytes.size() || bytes[end] != 'm') continue;
        std::vector<int> numbers{0};
        for (std::size_t i = at + 2; i < end; ++i) {
            if (bytes[i] == ';') numbers.push_back(0);
            else numbers.back() = numbers.back() * 10 + (bytes[i] - '0');
        }
        all.push_back(numbers);
    }
    return all;
}

TEST(LinuxConsole, OnlyItsSixteenColoursArriveAndItsOwnScreen) {
    GameOptions options;
    options.env = {{"TERM", "linux"}, {"COLORTERM", "truecolor"}};  // a truecolor hint cannot add colours
    auto game = startGame(options);
    // No alternate screen to wait for: the splash comes on the one screen.
    ASSERT_NE(openingLinesRow(*game), 0) << game->screenDump();
    game->type("1");
    ASSERT_TRUE(skipSplash(*game) && waitForMenu(*game, 1)) << game->screenDump();
    ASSERT_TRUE(startRound(*game, 2, 100)) << game->screenDump();
    game->pump(1s);
    // 8 colours, the bright ones as bold: the 16 of the console (and reverse video).
    const std::set<int> allowed = {0, 1, 7, 22, 27, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
    std::set<int> seen;
    for (const std::vector<int>& sgr : sgrSequences(game->output())) {
        for (const int n : sgr) {
            ASSERT_TRUE(allowed.count(n)) << "SGR " << n << " is not one of the console's";
            seen.insert(n);
        }
    }
    EXPECT_TRUE(seen.count(1)) << "bright colours through bold";
    EXPECT_TRUE(seen.count(47)) << "the light grey floor";
    EXPECT_EQ(game->output().find("\x1b[?1049h"), std::string::npos) << "the console has no alternate screen";
    EXPECT_EQ(game->output().find("2026"), std::string::npos) << "nor synchronized output";
    // The round reads as on any terminal: the field's floor is light grey (47).
    EXPECT_EQ(gameColumnOf(*game, 18, "LEFT"), 23) << game->screenDump();
    game->sendSignal(SIGTERM);
    ASSERT_TRUE(game->waitExit());
    EXPECT_EQ(terminalProblems(*game), "");
}

// Without an alternate screen the shell's lines scroll up into the
// terminal's scrollback when the game takes the screen, rather than being
// erased, and at the end the game's last screen stays, the prompt on the
// line below its last text.
TEST(LinuxConsole, KeepsTheShellsLinesAndLeavesTheLastScreenAboveThePrompt) {
    GameOptions options;
    options.env = {{"TERM", "linux"}};
    options.earlierLines = {"$ ls", "notes.txt"};
    auto game = startGame(options);
    ASSERT_EQ(openingLinesRow(*game), 4) << game->screenDump();
    game->type("1");
    ASSERT_TRUE(skipSplash(*game) && waitForMenu(*game, 1)) << game->screenDump();
    const std::vector<std::string>& kept = game->scrollback();
    ASSERT_GE(kept.size(), 11u) << "the shell's lines and the opening lines";
    EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.begin() + 4),
              (std::vector<std::string>{"$ ls", "notes.txt", "$ rattledash", "GLYPHORA RATTLEDASH 1.0"}));
    EXPECT_EQ(kept[10], "2 = Español");

    game->type(keys::up);
    ASSERT_TRUE(game->waitFor([&] { return game->cell(21, 34).glyph == U'\u25BA'; })) << game->screenDump();
    game->type(keys::enter);
    const auto status = game->waitExit(10s);
    ASSERT_TRUE(status) << game->screenDump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(terminalProblems(*game), "");
    // The last screen as it was, its goodbye line on the top row, and the
    // prompt's line below it.
    EXPECT_EQ(game->rowText(1), "Thanks for playing!") << game->screenDump();
    EXPECT_EQ(game->cursor(), std::make_pair(2, 1)) << game->screenDump();
    game->shellPrints("$ ");
    EXPECT_EQ(game->rowText(2), "$");
    EXPECT_EQ(game->scrollback().front(), "$ ls") << "nothing of the shell's erased";
}

TEST(WindowSize, At80x24TheTerminalIsAskedToGrowAndGivenItsSizeBack) {
    PtyOptions options;
    options.cols = 80;
    options.rows = 24;
    options.args = {"--mute"};
    PtySession game(gameProgram("rattledash"), options);
    ASSERT_TRUE(game.waitForText("2 = Español", 0, 10s)) << game.screenDump();
    EXPECT_EQ(game.output().find("\x1b[8;"), std::string::npos) << "the opening lines fit as they are";
    // The screen needs 80 x 25: the size request; a pty does not grow, so
    // the notice comes, with the way out.
    game.type("1");
    ASSERT_TRUE(game.waitFor([&] {
        return columnOf(game, 10, "Please enlarge the terminal to 80 x 25 (now 80 x 24)") != 0 &&
               columnOf(game, 11, "or try rattledash --window.") != 0;
    })) << game.screenDump();
    EXPECT_NE(game.output().find("\x1b[8;25;80t"), std::string::npos) << "the size request";
    game.resize(80, 25);
    ASSERT_TRUE(game.waitFor([&] { return game.rowText(11).find("Please enlarge") == std::string::npos; }))
        << game.screenDump();
    const std::size_t before = game.output().size();
    game.sendSignal(SIGTERM);
    ASSERT_TRUE(game.waitExit());
    EXPECT_NE(game.output().find("\x1b[8;24;80t", before), std::string::npos) << "the old size given back";
    EXPECT_EQ(terminalProblems(game), "");
}

// The panel's numbers of the last round frame in `bytes`, replayed on a
// terminal of its own: the scores and the mice left.
std::vector<int> panelNumbers(const std::string& bytes) {
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    std::vector<int> numbers;
    for (const int row : {6, 9, 19}) {  // player 1, player 2, mice left (game column 23 on)
        int value = -1;
        for (int col = 23; col <= 40; ++col) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{row - 1, 2 * col - 2}, &cell);
            const char32_t glyph = cell.chars[0];
            if (glyph >= U'0' && glyph <= U'9') value = (value < 0 ? 0 : 10 * value) + static_cast<int>(glyph - U'0');
            else if (value >= 0) break;
        }
        numbers.push_back(value);
    }
    vterm_free(vt);
    return numbers;
}

TEST(TooSmall, ARoundStandsStillBehindTheNoticeAndGoesOnWhereItWas) {
    auto game = startGame();
    ASSERT_TRUE(reachMenu(*game)) << game->screenDump();
    ASSERT_TRUE(startRound(*game, 2, 450)) << game->screenDump();
    // Well into the round, mice scoring.
    ASSERT_TRUE(game->waitFor([&] { return numberAt(*game, 19, 23).value_or(450) < 440; }, 20s)) << game->screenDump();

    const std::size_t shrunkAt = game->output().size();
    game->resize(60, 20);
    ASSERT_TRUE(game->waitForText("Please enlarge the terminal to 80 x 25 (now 60 x 20)")) << game->screenDump();
    // The last frame before the notice, as the player last saw the round.
    const std::size_t notice = game->output().find("\x1b[0m\x1b[H\x1b[2J", shrunkAt);
    ASSERT_NE(notice, std::string::npos);
    const std::vector<int> before = panelNumbers(game->output().substr(0, notice));
    ASSERT_GE(before[2], 0) << "mice left readable";

    // Three seconds behind the notice: nothing drawn, a key typed waits.
    const std::size_t heldAt = game->output().size();
    game->type(keys::esc);
    game->pump(3s);
    EXPECT_EQ(game->output().size(), heldAt) << "nothing written while held";

    game->resize(80, 25);
    ASSERT_TRUE(game->waitFor([&] { return gameColumnOf(*game, 18, "LEFT") == 23 && numberAt(*game, 19, 23); }))
        << game->screenDump();
    const std::vector<int> after = {numberAt(*game, 6, 23).value_or(-1), numberAt(*game, 9, 23).value_or(-1),
                                    numberAt(*game, 19, 23).value_or(-1)};
    EXPECT_EQ(after, before) << "scores and mice left as when the notice came";
    // The Esc typed behind the notice reaches the round now.
    ASSERT_TRUE(game->waitFor([&] { return gameColumnOf(*game, 1, "QUIT GAME? [Y/N]") == 2; }, 3s))
        << game->screenDump();
    game->type("y");
    game->sendSignal(SIGTERM);
    ASSERT_TRUE(game->waitExit());
    EXPECT_EQ(terminalProblems(*game), "");
}

// Ctrl-Z holds the round the same way: after `fg` it goes on where it was,
// not three seconds further on.
TEST(Stopped, ARoundGoesOnWhereItWasAfterContinue) {
    auto game = startGame();
    ASSERT_TRUE(reachMenu(*game)) << game->screenDump();
    ASSERT_TRUE(startRound(*game, 2, 450)) << game->screenDump();
    ASSERT_TRUE(game->waitFor([&] { return numberAt(*game, 19, 23).value_or(450) < 440; }, 20s)) << game->screenDump();

    const std::size_t stoppedAt = game->output().size();
    game->sendSignal(SIGTSTP);
    ASSERT_TRUE(game->waitStopped()) << game->screenDump();
    const std::size_t left = game->output().find("\x1b[?1049l", stoppedAt);
    ASSERT_NE(left, std::string::npos);
    const std::vector<int> before = panelNumbers(game->output().substr(0, left));
    ASSERT_GE(before[2], 0) << "mice left readable";
    game->pump(3s);

    game->sendSignal(SIGCONT);
    ASSERT_TRUE(game->waitFor([&] { return gameColumnOf(*game, 18, "LEFT") == 23 && numberAt(*game, 19, 23); }))
        << game->screenDump();
    const std::vector<int> after = {numberAt(*game, 6, 23).value_or(-1), numberAt(*game, 9, 23).value_or(-1),
                                    numberAt(*game, 19, 23).value_or(-1)};
    // Within a tick of the last frame before the stop (the stop may come
    // while a tick is drawn); three seconds of round would be far more.
    EXPECT_LE(before[2] - after[2], 3) << "mice left " << before[2] << " then " << after[2];
    EXPECT_LE(after[0] + after[1] - before[0] - before[1], 3);
    game->sendSignal(SIGTERM);
    ASSERT_TRUE(game->waitExit());
    EXPECT_EQ(terminalProblems(*game), "");
}

}  // namespace
}  // namespace rd::e2e
