// SPDX-License-Identifier: GPL-2.0-or-later
// The game under the faults a terminal program meets: signals in the menu
// and in the middle of a round, a crash, Ctrl-Z and fg, a window resized
// too small and back, and a start without a terminal. Whatever happens,
// the user gets the terminal back as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "e2e/game_driver.h"

namespace rd::e2e {
namespace {

enum class Screen { menu, round };

const char* screenName(Screen s) { return s == Screen::menu ? "Menu" : "Round"; }

std::string signalName(int sig) {
    switch (sig) {
        case SIGINT: return "Sigint";
        case SIGTERM: return "Sigterm";
        case SIGHUP: return "Sighup";
        case SIGQUIT: return "Sigquit";
        case SIGPIPE: return "Sigpipe";
        case SIGALRM: return "Sigalrm";
        case SIGUSR1: return "Sigusr1";
        case SIGUSR2: return "Sigusr2";
        case SIGXCPU: return "Sigxcpu";
        default: return sig >= SIGRTMIN && sig <= SIGRTMAX ? "Sigrtmin" + std::to_string(sig - SIGRTMIN) : "Signal" + std::to_string(sig);
    }
}

// The game on that screen, in English, with the default settings.
std::unique_ptr<PtySession> gameOn(Screen screen) {
    auto game = startGame();
    if (!reachMenu(*game)) {
        ADD_FAILURE() << "no menu\n" << game->screenDump();
        return game;
    }
    if (screen == Screen::round && !startRound(*game, 2, 450)) ADD_FAILURE() << "no round\n" << game->screenDump();
    return game;
}

// The round is on: its side panel and field are drawn.
bool roundShown(const PtySession& game) {
    return game.altScreen() && gameColumnOf(game, 2, "GLYPHORA") == 23 && gameColumnOf(game, 18, "LEFT") == 23 &&
           gameCell(game, 22, 2).glyph != 0;
}

// The field's glyphs, to see whether the round moves.
std::string field(const PtySession& game) {
    std::string all;
    for (int row = 2; row <= 22; ++row) all += gameText(game, row, 2, 20);
    return all;
}

// After the game died: the terminal as before, the user's lines and the
// opening lines back on the main screen, the prompt below them in plain colours.
void expectTerminalBack(PtySession& game) {
    EXPECT_EQ(terminalProblems(game), "") << game.screenDump();
    EXPECT_EQ(game.rowText(1), "$ rattledash") << game.screenDump();
    EXPECT_EQ(openingLinesRow(game), 2);
    EXPECT_EQ(game.cursor().first, 10) << "the prompt goes below the opening lines";
    game.shellPrints("$ ");
    const ScreenCell prompt = game.cell(game.cursor().first, 1);
    EXPECT_EQ(prompt.glyph, U'$');
    EXPECT_TRUE(prompt.defaultFg && prompt.defaultBg) << "colours left set";
}

struct SignalCase {
    int signal;
    Screen screen;
};

class SignalEnding : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalEnding, GivesTheTerminalBackAndEndsByTheSignal) {
    const SignalCase c = GetParam();
    auto session = gameOn(c.screen);
    PtySession& game = *session;
    ASSERT_FALSE(HasFailure());
    if (c.screen == Screen::round) {
        ASSERT_TRUE(roundShown(game)) << game.screenDump();
    }
    game.sendSignal(c.signal);
    const auto status = game.waitExit();
    ASSERT_TRUE(status) << game.screenDump();
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
    EXPECT_EQ(WTERMSIG(*status), c.signal);
    expectTerminalBack(game);
}

INSTANTIATE_TEST_SUITE_P(SignalsAndScreens, SignalEnding,
                         ::testing::ValuesIn([] {
                             std::vector<SignalCase> cases;
                             for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
                                 for (const Screen screen : {Screen::menu, Screen::round}) cases.push_back({sig, screen});
                             }
                             // The rest of the signals that end a program unless
                             // caught, one of each kind: a closed pipe, timers,
                             // the user's own, a resource limit, a real-time one.
                             for (const int sig : {SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGRTMIN + 2}) {
                                 cases.push_back({sig, Screen::menu});
                             }
                             return cases;
                         }()),
                         [](const auto& info) {
                             return std::string(signalName(info.param.signal)) + "In" + screenName(info.param.screen);
                         });

// Started with SIGUSR1 ignored (as `nohup` leaves SIGHUP, or a parent any
// signal it likes): the game leaves it so and plays on when it comes.
TEST(Faults, ASignalIgnoredAtTheStartStaysIgnored) {
    PtyOptions options;
    options.env = {{"COLORTERM", "truecolor"}};
    // The session's child starts with every signal at its default; the
    // shell's trap '' is what makes it ignored across the exec.
    options.args = {"-c", "trap '' USR1; exec \"$0\" --mute", gameProgram("rattledash")};
    PtySession game("/bin/sh", options);
    game.shellPrints("$ rattledash\r\n");
    ASSERT_TRUE(game.waitForText("2 = Español", 0, 10s)) << game.screenDump();
    ASSERT_TRUE(reachMenu(game)) << game.screenDump();
    for (int i = 0; i < 3; ++i) game.sendSignal(SIGUSR1);
    game.pump(500ms);
    ASSERT_TRUE(game.running()) << game.screenDump();
    EXPECT_TRUE(game.altScreen());
    EXPECT_EQ(columnOf(game, 23, "Mice! Gotta catch 'em all!"), 9) << game.screenDump();
    // Still the menu's keys: Down moves its cursor to Options.
    game.type(keys::down);
    EXPECT_TRUE(waitForMenu(game, 1, 19, 5s)) << game.screenDump();
    game.sendSignal(SIGTERM);
    const auto status = game.waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_EQ(terminalProblems(game), "") << game.screenDump();
}

struct CrashCase {
    const char* name;
    const char* kind;  // RD_CRASH
    int signal;
    bool fullScreen;  // crash during the splash rather than at the language question
};

class Crash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(Crash, GivesTheTerminalBackAndEndsByTheSignal) {
    const CrashCase c = GetParam();
    GameOptions options;
    options.program = "rattledash-crashtest";
    options.env.emplace_back("RD_CRASH", c.kind);
    options.env.emplace_back("RD_CRASH_AFTER_MS", c.fullScreen ? "2500" : "700");
    auto session = startGame(options);
    PtySession& game = *session;
    ASSERT_EQ(openingLinesRow(game), 2) << game.screenDump();
    if (c.fullScreen) {
        ASSERT_TRUE(answerLanguage(game, 1));
    }
    const auto status = game.waitExit(10s);
    ASSERT_TRUE(status) << game.screenDump();
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
    EXPECT_EQ(WTERMSIG(*status), c.signal);
    if (c.fullScreen) {
        EXPECT_NE(game.output().find("\x1b[?1049h"), std::string::npos) << "the crash came in full screen";
    }
    expectTerminalBack(game);
}

// Under the address sanitizer its own handler reports a SIGSEGV on the
// screen: the segmentation faults are tried in the other builds.
std::vector<CrashCase> crashes() {
    std::vector<CrashCase> all = {CrashCase{"SegvAtTheQuestion", "segv", SIGSEGV, false},
                                  CrashCase{"SegvInTheSplash", "segv", SIGSEGV, true},
                                  CrashCase{"AbortAtTheQuestion", "abort", SIGABRT, false},
                                  CrashCase{"AbortInTheSplash", "abort", SIGABRT, true}};
#if defined(__SANITIZE_ADDRESS__)
    std::erase_if(all, [](const CrashCase& c) { return c.signal == SIGSEGV; });
#endif
    return all;
}

INSTANTIATE_TEST_SUITE_P(CrashTwin, Crash, ::testing::ValuesIn(crashes()),
                         [](const auto& info) { return std::string(info.param.name); });

struct StopCase {
    const char* name;
    bool typed;  // Ctrl-Z typed, or SIGTSTP sent with kill
};

class Suspend : public ::testing::TestWithParam<StopCase> {};

TEST_P(Suspend, LeavesAUsableTerminalAndTheRoundGoesOnAfterContinue) {
    auto session = gameOn(Screen::round);
    PtySession& game = *session;
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(roundShown(game)) << game.screenDump();
    if (GetParam().typed) game.type("\x1a");
    else game.sendSignal(SIGTSTP);
    ASSERT_TRUE(game.waitStopped()) << game.screenDump();
    // The shell's terminal: cooked modes, main screen with the user's lines, a cursor.
    EXPECT_EQ(terminalProblems(game), "") << game.screenDump();
    EXPECT_EQ(game.rowText(1), "$ rattledash");
    const std::string whileStopped = game.screenDump();
    game.pump(300ms);
    EXPECT_EQ(game.screenDump(), whileStopped) << "nothing drawn while stopped";

    game.sendSignal(SIGCONT);
    ASSERT_TRUE(game.waitFor([&] { return roundShown(game) && !game.cursorVisible(); })) << game.screenDump();
    const termios now = game.modesNow();
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u) << "raw again";
    EXPECT_NE(now.c_lflag & ISIG, 0u);
    const std::string before = field(game);
    EXPECT_TRUE(game.waitFor([&] { return field(game) != before; }, 10s)) << "the mice run again";
    // Keys still reach the round.
    game.type(keys::esc);
    ASSERT_TRUE(game.waitFor([&] { return gameColumnOf(game, 1, "QUIT GAME? [Y/N]") == 2; }, 10s)) << game.screenDump();
    game.type("n");
    ASSERT_TRUE(game.waitFor([&] { return gameColumnOf(game, 1, "QUIT GAME?") == 0; }, 10s)) << game.screenDump();
    game.sendSignal(SIGTERM);
    ASSERT_TRUE(game.waitExit());
    expectTerminalBack(game);
}

INSTANTIATE_TEST_SUITE_P(CtrlZ, Suspend, ::testing::Values(StopCase{"Typed", true}, StopCase{"Sigtstp", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StallCase {
    const char* name;
    int send;    // the signal the test sends
    int ending;  // the signal the game ends by
    bool crash;  // the game crashes on it (an error, as a real crash would be)
};

class Stalled : public ::testing::TestWithParam<StallCase> {};

// A terminal that has stopped reading (a frozen window, a stalled link) in
// the middle of a 900-mouse round: the game's frame cannot be written, yet
// an ending signal, or a crash, ends the game at once, by that signal, with
// the terminal's modes set back; and what the terminal has not read yet is
// only the way back, so that once it reads again it shows the shell as it
// was, not the game's last frame with the prompt drawn over it.
TEST_P(Stalled, EndsWithinASecondAndTheTerminalShowsTheShellWhenItReadsAgain) {
    const StallCase c = GetParam();
    GameOptions options;
    if (c.crash) {
        options.program = "rattledash-crashtest";
        options.env.emplace_back("RD_CRASH", "abort");
        options.env.emplace_back("RD_CRASH_ON_SIGURG", "1");
    }
    auto session = startGame(options);
    PtySession& game = *session;
    ASSERT_TRUE(reachMenu(game)) << game.screenDump();
    ASSERT_TRUE(startRound(game, 4, 900)) << game.screenDump();
    ASSERT_TRUE(roundShown(game)) << game.screenDump();
    game.holdOutput(true);
    ASSERT_TRUE(game.waitFor([&] { return game.outputBlocked() && game.waitsToWrite(); }, 20s))
        << "the game never waited for the terminal to take its frame";
    const auto sent = std::chrono::steady_clock::now();
    game.sendSignal(c.send);
    const auto status = game.waitExit(5s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    ASSERT_TRUE(status) << "still running 5 s after the signal";
    EXPECT_LT(took.count(), 1000) << "ms from the signal to the end";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
    EXPECT_EQ(WTERMSIG(*status), c.ending);
    EXPECT_EQ(PtySession::compareModes(game.modesBefore(), game.modesNow()), "");
    game.holdOutput(false);
    EXPECT_TRUE(game.waitFor([&] { return game.unreadOutput() == 0; })) << "the terminal reads all that is left";
    expectTerminalBack(game);
}

INSTANTIATE_TEST_SUITE_P(FrameWrite, Stalled,
                         ::testing::Values(StallCase{"Sigterm", SIGTERM, SIGTERM, false},
                                           StallCase{"Sighup", SIGHUP, SIGHUP, false},
                                           StallCase{"Sigint", SIGINT, SIGINT, false},
                                           StallCase{"Sigquit", SIGQUIT, SIGQUIT, false},
                                           StallCase{"Crash", SIGURG, SIGABRT, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class Resize : public ::testing::TestWithParam<Screen> {};

TEST_P(Resize, TooSmallShowsTheNoticeThenTheWholeScreenAgain) {
    const Screen screen = GetParam();
    auto session = gameOn(screen);
    PtySession& game = *session;
    ASSERT_FALSE(HasFailure());
    auto fullScreen = [&] {
        return screen == Screen::round ? roundShown(game)
                                       : columnOf(game, 23, "Mice! Gotta catch 'em all!") == 9 && columnOf(game, 21, "Exit") == 36;
    };
    ASSERT_TRUE(fullScreen()) << game.screenDump();
    game.resize(60, 20);
    ASSERT_TRUE(game.waitFor([&] {
        return columnOf(game, 8, "Please enlarge the terminal to 80 x 25 (now 60 x 20)") != 0 &&
               columnOf(game, 9, "or try rattledash --window.") != 0 &&
               columnOf(game, 11, "Agrande la terminal a 80 x 25 (ahora 60 x 20)") != 0 &&
               columnOf(game, 12, "o pruebe rattledash --window.") != 0;
    })) << game.screenDump();
    for (int row = 1; row <= 20; ++row) {
        if (row != 8 && row != 9 && row != 11 && row != 12) {
            EXPECT_EQ(game.rowText(row), "") << "only the notice, row " << row << "\n" << game.screenDump();
        }
    }
    game.resize(80, 25);
    ASSERT_TRUE(game.waitFor(fullScreen)) << game.screenDump();
    EXPECT_TRUE(game.running());
    game.sendSignal(SIGTERM);
    ASSERT_TRUE(game.waitExit());
    EXPECT_EQ(terminalProblems(game), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, Resize, ::testing::Values(Screen::menu, Screen::round),
                         [](const auto& info) { return std::string(screenName(info.param)); });

TEST(Faults, WithoutATerminalSaysSoInOneLineAndFails) {
    struct Case {
        std::string stdinPath, stdoutPath;
        std::string message;
    };
    const Case cases[] = {
        {"/dev/null", "", "rattledash: standard input is not a terminal"},
        {"", "/dev/null", "rattledash: standard output is not a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        PtyOptions options;
        options.args = {"--mute"};
        options.stdinPath = c.stdinPath;
        options.stdoutPath = c.stdoutPath;
        PtySession game(gameProgram("rattledash"), options);
        const auto status = game.waitExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << *status;
        EXPECT_EQ(game.rowText(1), c.message);
        EXPECT_EQ(game.rowText(2), "");
        EXPECT_EQ(game.output().find('\x1b'), std::string::npos) << "wrote to the terminal";
        EXPECT_EQ(PtySession::compareModes(game.modesBefore(), game.modesNow()), "");
    }
}

}  // namespace
}  // namespace rd::e2e
