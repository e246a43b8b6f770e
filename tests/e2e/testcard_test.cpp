// SPDX-License-Identifier: GPL-2.0-or-later
// The test card in a pseudo-terminal: the terminal host's promises to the
// user's terminal, checked through a real terminal emulator.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "e2e/pty_session.h"

namespace rd::e2e {
namespace {

constexpr std::string_view kOpening = "rd_testcard: press a key for the test card, q to quit.";
constexpr std::string_view kTitle = "RATTLEDASH test card, 80 columns";

std::string testcard() {
    const std::string path = builtProgram("rd_testcard");
    return path.empty() ? "rd_testcard (RD_BUILD_DIR not set)" : path;
}

// Started below the shell's command line.
PtyOptions belowPrompt(PtyOptions options = {}) {
    options.shellOutput = "$ rd_testcard\r\n";
    return options;
}

// Up to the full-screen test card.
void startCard(PtySession& card) {
    ASSERT_TRUE(card.waitForText(kOpening, 2)) << card.screenDump();
    EXPECT_FALSE(card.altScreen());
    card.type("x");
    ASSERT_TRUE(card.waitFor([&] { return card.altScreen() && card.rowText(1).find(kTitle) != std::string::npos; }))
        << card.screenDump();
}

void expectRawModes(const PtySession& card) {
    const termios now = card.modesNow();
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(now.c_lflag & ISIG, 0u) << "Ctrl-C and Ctrl-Z must keep working";
    EXPECT_EQ(now.c_iflag & (ICRNL | IXON), 0u);
}

// What the user finds when the program is gone: the modes as they were,
// the main screen with their earlier text, the cursor, plain colours.
void expectTerminalGivenBack(PtySession& card) {
    EXPECT_EQ(PtySession::compareModes(card.modesBefore(), card.modesNow()), "");
    EXPECT_FALSE(card.altScreen()) << card.screenDump();
    EXPECT_TRUE(card.cursorVisible());
    EXPECT_EQ(card.rowText(1), "$ rd_testcard") << card.screenDump();
    EXPECT_EQ(card.rowText(2), kOpening);
    card.shellPrints("$ ");
    const auto [row, col] = card.cursor();
    const ScreenCell prompt = card.cell(row, col - 2);
    EXPECT_EQ(prompt.glyph, U'$');
    EXPECT_TRUE(prompt.defaultFg && prompt.defaultBg) << "colours not reset";
}

TEST(TestCard, NormalEndLeavesTheLastTextBelowTheEarlierOutput) {
    PtySession card(testcard(), belowPrompt());
    startCard(card);
    EXPECT_FALSE(card.cursorVisible());
    expectRawModes(card);
    card.type("q");
    const auto status = card.waitExit();
    ASSERT_TRUE(status) << card.screenDump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    expectTerminalGivenBack(card);
    EXPECT_EQ(card.rowText(3), "Test card closed.");
    EXPECT_EQ(card.cursor().first, 4) << "the prompt belongs on the line after the last text";
}

TEST(TestCard, QuitBeforeTheFullScreenStaysInline) {
    PtySession card(testcard(), belowPrompt());
    ASSERT_TRUE(card.waitForText(kOpening, 2)) << card.screenDump();
    card.type("q");
    const auto status = card.waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(card.output().find("\x1b[?1049h"), std::string::npos) << "never took the whole screen";
    expectTerminalGivenBack(card);
}

struct Ending {
    const char* name;
    int signal;
    const char* typed;  // the key that sends it, or null to send it with kill
};

class TestCardEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(TestCardEnding, RestoresTheTerminalAndEndsByTheSignal) {
    const Ending ending = GetParam();
    PtySession card(testcard(), belowPrompt());
    startCard(card);
    if (ending.typed != nullptr) card.type(ending.typed);
    else card.sendSignal(ending.signal);
    const auto status = card.waitExit();
    ASSERT_TRUE(status) << card.screenDump();
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << *status;
    EXPECT_EQ(WTERMSIG(*status), ending.signal);
    expectTerminalGivenBack(card);
}

// Under the address sanitizer its own handler takes the crash signals after
// the game's and reports on the screen: those endings are tried in the other builds.
std::vector<Ending> endings() {
    std::vector<Ending> all = {Ending{"CtrlC", SIGINT, "\x03"}, Ending{"CtrlBackslash", SIGQUIT, "\x1c"},
                               Ending{"Sigint", SIGINT, nullptr},  Ending{"Sigterm", SIGTERM, nullptr},
                               Ending{"Sighup", SIGHUP, nullptr},  Ending{"Sigsegv", SIGSEGV, nullptr},
                               Ending{"Sigabrt", SIGABRT, nullptr}, Ending{"Sigbus", SIGBUS, nullptr},
                               Ending{"Sigfpe", SIGFPE, nullptr},  Ending{"Sigill", SIGILL, nullptr},
                               Ending{"RealCrash", SIGSEGV, "#"}};
#if defined(__SANITIZE_ADDRESS__)
    std::erase_if(all, [](const Ending& e) { return e.signal == SIGSEGV || e.signal == SIGBUS || e.signal == SIGFPE; });
#endif
    return all;
}

INSTANTIATE_TEST_SUITE_P(Signals, TestCardEnding, ::testing::ValuesIn(endings()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TestCard, AProgrammingErrorIsReportedBelowOnceTheTerminalIsBack) {
    PtySession card(testcard(), belowPrompt());
    startCard(card);
    card.type("!");
    const auto status = card.waitExit();
    ASSERT_TRUE(status) << card.screenDump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(card.rowText(3), "rd_testcard: locate: row 26 outside 1..25") << card.screenDump();
    EXPECT_EQ(card.rowText(4), "");
    expectTerminalGivenBack(card);
}

TEST(TestCard, CtrlCWhileStillInlineRestoresToo) {
    PtySession card(testcard(), belowPrompt());
    ASSERT_TRUE(card.waitForText(kOpening, 2));
    card.type("\x03");
    const auto status = card.waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT);
    expectTerminalGivenBack(card);
}

TEST(TestCard, CtrlZHandsTheTerminalBackAndContinueRedraws) {
    PtySession card(testcard(), belowPrompt());
    startCard(card);
    card.type("\x1a");
    ASSERT_TRUE(card.waitStopped()) << card.screenDump();
    EXPECT_EQ(PtySession::compareModes(card.modesBefore(), card.modesNow()), "");
    EXPECT_TRUE(card.waitFor([&] { return !card.altScreen() && card.cursorVisible(); })) << card.screenDump();

    card.sendSignal(SIGCONT);
    ASSERT_TRUE(card.waitFor([&] { return card.altScreen() && card.rowText(1).find(kTitle) != std::string::npos; }))
        << card.screenDump();
    EXPECT_FALSE(card.cursorVisible());
    expectRawModes(card);
    // Keys still arrive, and the end is still a clean one.
    card.type("\x1b[A");
    EXPECT_TRUE(card.waitForText("Keys: [0 72]", 22)) << card.screenDump();
    card.type("q");
    const auto status = card.waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    expectTerminalGivenBack(card);
}

TEST(TestCard, ResizeRedrawsCentredAndWarnsWhenTooSmall) {
    PtySession card(testcard(), belowPrompt());
    startCard(card);
    card.resize(100, 31);
    // 100 x 31 leaves 3 rows above and 10 columns left of the 80 x 25 screen.
    ASSERT_TRUE(card.waitFor([&] { return card.rowText(4).find(kTitle) == 10; })) << card.screenDump();
    card.resize(60, 20);
    ASSERT_TRUE(card.waitForText("80 x 25")) << card.screenDump();
    card.resize(80, 25);
    ASSERT_TRUE(card.waitFor([&] { return card.rowText(1).find(kTitle) == 0; })) << card.screenDump();
    card.type("q");
    ASSERT_TRUE(card.waitExit());
}

TEST(TestCard, ALoopThatRedrawsWithoutPauseFlickersAndAStillScreenSettles) {
    PtyOptions options;
    options.env = {{"COLORTERM", "truecolor"}};
    PtySession card(testcard(), belowPrompt(options));
    startCard(card);
    const Colour brightRed{255, 85, 85};
    const Colour white{255, 255, 255};
    auto marker = [&] { return card.cell(21, 50); };

    card.type("f");  // the marker is redrawn red, then white, between polls
    bool sawRed = false;
    bool sawWhite = false;
    card.waitFor([&] {
        const ScreenCell c = marker();
        if (c.glyph != U'\u263B') return false;
        sawRed = sawRed || c.fg == brightRed;
        sawWhite = sawWhite || c.fg == white;
        return sawRed && sawWhite;
    });
    EXPECT_TRUE(sawRed) << "the screen showed only the end of each pass";
    EXPECT_TRUE(sawWhite);

    card.type("f");  // the loop stops after a white redraw
    // Stopped: the key read, the marker white and nothing drawn since for a
    // while (the loop draws some 60 frames a second). Until the program has
    // read the key, a white marker is only one of the loop's passes.
    ASSERT_TRUE(card.waitFor([&] { return card.unreadInput() == 0; }));
    std::size_t drawn = card.output().size();
    auto quietSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(card.waitFor([&] {
        const auto now = std::chrono::steady_clock::now();
        if (card.output().size() != drawn) {
            drawn = card.output().size();
            quietSince = now;
        }
        return marker().fg == white && now - quietSince >= 200ms;
    })) << "the loop goes on, or rests on a red marker\n" << card.screenDump();
    bool stayedWhite = true;
    card.waitFor(
        [&] {
            stayedWhite = stayedWhite && marker().fg == white;
            return false;
        },
        300ms);
    EXPECT_TRUE(stayedWhite) << "a screen at rest must show its true state";
    card.type("q");
    ASSERT_TRUE(card.waitExit());
}

// A screen waiting for a key, and a loop paced by the speaker, sleep in
// the host; one that spun would use the whole second.
TEST(TestCard, WaitingCostsAlmostNoCpu) {
    PtySession card(testcard(), belowPrompt());
    startCard(card);
    const double before = card.cpuSeconds();
    card.pump(1s);
    const double used = card.cpuSeconds() - before;
    EXPECT_GE(before, 0.0);
    EXPECT_LT(used, 0.2) << "seconds of CPU in one second of waiting for a key";
    card.type("q");
    ASSERT_TRUE(card.waitExit());
}

TEST(Pacing, PacedWaitsOnTheTerminalHostSleep) {
    PtyOptions options;
    options.args = {"--terminal", "64"};
    PtySession pacing(builtProgram("rd_pacing"), options);
    pacing.pump(200ms);
    const double before = pacing.cpuSeconds();
    pacing.pump(1s);
    const double used = pacing.cpuSeconds() - before;
    EXPECT_GE(before, 0.0);
    EXPECT_LT(used, 0.2) << "seconds of CPU in one second of \"p64\" passes";
    const auto status = pacing.waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(pacing.waitForText("rate:")) << pacing.screenDump();
}

TEST(TestCard, ShowsDecodedKeysAndSwitchesWidth) {
    PtySession card(testcard(), belowPrompt());
    startCard(card);
    card.type("\x1bOP");
    card.type("\xc3\xb1");
    card.type("\x1b[1;5C");
    ASSERT_TRUE(card.waitForText("Keys: [0 59] [164] [0 77]", 22)) << card.screenDump();
    card.type("\x1b");  // a lone Esc arrives once its timeout has passed
    ASSERT_TRUE(card.waitForText("[0 77] [27]", 22)) << card.screenDump();
    card.type("w");
    // 40 columns: each cell two terminal columns wide.
    ASSERT_TRUE(card.waitForText("T e s t   c a r d ,   4 0", 1)) << card.screenDump();
    card.type("q");
    const auto status = card.waitExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(card.rowText(3), "Test card closed.");  // back at 80 columns for the last text
}

TEST(TestCard, WithoutATerminalSaysSoInOneLineAndFails) {
    struct Case {
        std::string stdinPath, stdoutPath;
        std::string message;
    };
    const Case cases[] = {
        {"/dev/null", "", "rd_testcard: standard input is not a terminal"},
        {"", "/dev/null", "rd_testcard: standard output is not a terminal"},
    };
    for (const Case& c : cases) {
        PtyOptions options;
        options.stdinPath = c.stdinPath;
        options.stdoutPath = c.stdoutPath;
        PtySession card(testcard(), options);
        const auto status = card.waitExit();
        ASSERT_TRUE(status) << c.message;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << c.message;
        EXPECT_EQ(card.rowText(1), c.message);
        EXPECT_EQ(card.rowText(2), "");
        EXPECT_EQ(card.output().find('\x1b'), std::string::npos) << "wrote to the terminal";
        EXPECT_EQ(PtySession::compareModes(card.modesBefore(), card.modesNow()), "");
    }
}

}  // namespace
}  // namespace rd::e2e
