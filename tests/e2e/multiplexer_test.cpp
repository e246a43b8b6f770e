// SPDX-License-Identifier: GPL-2.0-or-later
// The real game inside the terminal multiplexers players run it in, each a
// real tmux or GNU screen in the pseudo-terminal with the game inside it:
// tmux holds an Esc back for its escape-time (half a second by default)
// and sends it glued to the next key, and an 80 x 25 window gives tmux's
// pane one row less for its status line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/game_driver.h"

extern char** environ;

namespace rd::e2e {
namespace {

// The full path of a program on PATH, or "".
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// Runs a program to its end with the given variables added to the test's.
void runToEnd(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::vector<std::string> argStrings(args);
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

enum class Kind { pty, tmux, tmuxNoEscapeTime, screen };

struct MultiplexerOptions {
    Kind kind = Kind::tmux;
    bool statusLine = false;  // tmux's status line (on by default in tmux; off here unless asked)
};

// A multiplexer of its own (its own socket and settings, nothing of the
// user's) in a pty of 80 x 25, with the game as its one window; gone, game
// and all, when the object is. Kind::pty: the game alone in the pty.
class Multiplexer {
  public:
    explicit Multiplexer(MultiplexerOptions options) : kind_(options.kind) {
        if (kind_ == Kind::pty) {
            session_ = startGame();
            return;
        }
        char dirTemplate[] = "/tmp/rd-mux-XXXXXX";
        if (mkdtemp(dirTemplate) == nullptr) return;
        dir_ = dirTemplate;
        const bool tmux = kind_ != Kind::screen;
        const std::string program = onPath(tmux ? "tmux" : "screen");
        if (program.empty()) {
            ADD_FAILURE() << (tmux ? "tmux" : "screen") << " is not installed (scripts/install-deps --test installs it)";
            return;
        }
        PtyOptions pty;
        // Both multiplexers draw UTF-8 only for a UTF-8 locale.
        pty.env = {{"LC_ALL", "C.UTF-8"}};
        const std::string game = gameProgram("rattledash") + " --mute";
        if (tmux) {
            std::ofstream(dir_ + "/tmux.conf") << (options.statusLine ? "" : "set -g status off\n")
                                               << (kind_ == Kind::tmuxNoEscapeTime ? "set -sg escape-time 0\n" : "");
            pty.args = {"-S", dir_ + "/socket", "-f", dir_ + "/tmux.conf", "-u", "new-session", game};
        } else {
            screenDir_ = dir_ + "/screens";
            mkdir(screenDir_.c_str(), 0700);
            std::ofstream(dir_ + "/screenrc") << "startup_message off\n";
            pty.env.emplace_back("SCREENDIR", screenDir_);
            pty.args = {"-U", "-c", dir_ + "/screenrc", "-S", "rd", gameProgram("rattledash"), "--mute"};
        }
        program_ = program;
        session_ = std::make_unique<PtySession>(program, pty);
    }

    ~Multiplexer() {
        if (!program_.empty()) {
            if (kind_ != Kind::screen) runToEnd({program_, "-S", dir_ + "/socket", "kill-server"});
            else runToEnd({program_, "-S", "rd", "-X", "quit"}, {"SCREENDIR=" + screenDir_});
        }
        session_.reset();
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    Multiplexer(const Multiplexer&) = delete;
    Multiplexer& operator=(const Multiplexer&) = delete;

    bool started() const { return session_ != nullptr; }
    // Runs a tmux command on this tmux's server.
    void tmuxCommand(const std::vector<std::string>& command) {
        std::vector<std::string> args = {program_, "-S", dir_ + "/socket"};
        args.insert(args.end(), command.begin(), command.end());
        runToEnd(args);
    }
    PtySession& game() { return *session_; }

  private:
    Kind kind_;
    std::string dir_;
    std::string screenDir_;
    std::string program_;
    std::unique_ptr<PtySession> session_;
};

std::string kindName(Kind kind) {
    switch (kind) {
        case Kind::pty: return "Pty";
        case Kind::tmux: return "Tmux";
        case Kind::tmuxNoEscapeTime: return "TmuxEscapeTime0";
        case Kind::screen: return "Screen";
    }
    return "";
}

// Player 2's marker stands at the top right of the field until it walks
// (multiplexers show its colour as the nearest they have, so the glyph
// alone tells it).
constexpr int kSecondRow = 2, kSecondCol = 21;

bool isArrow(char32_t glyph) { return glyph >= U'\u2190' && glyph <= U'\u2193'; }

class EscThenKey : public ::testing::TestWithParam<Kind> {};

// Esc and then N or Y, typed from at once to 0.6 s apart (the gap runs from
// when the terminal has the Esc, as a person's second key follows the
// first): N goes on with the round, Y quits it. Wherever the Esc comes
// late (the decoder's wait for a lone Esc, the multiplexer's escape-time),
// the key behind it must reach the question, not its flush. That the round
// goes on after N shows in player 2's arrow, which turns at each Tab.
TEST_P(EscThenKey, NGoesOnAndYQuitsTheRoundAtAnyGap) {
    Multiplexer mux({.kind = GetParam()});
    ASSERT_TRUE(mux.started());
    PtySession& game = mux.game();
    ASSERT_TRUE(game.waitForText("2 = Español", 0, 10s)) << game.screenDump();
    ASSERT_TRUE(reachMenu(game)) << game.screenDump();
    ASSERT_TRUE(startRound(game, 2, 100)) << game.screenDump();
    const int row = kSecondRow, col = kSecondCol;
    ASSERT_TRUE(game.waitFor([&] { return gameCell(game, row, col).glyph == U'\u263B'; })) << game.screenDump();
    auto escThen = [&](std::string_view key, int gapMs) {
        game.type(keys::esc);
        ASSERT_TRUE(game.waitFor([&] { return game.unreadInput() == 0; })) << "the terminal stopped reading";
        if (gapMs > 0) game.pump(std::chrono::milliseconds(gapMs));
        game.type(key);
    };
    for (const int gapMs : {0, 10, 20, 40, 70, 100, 250, 600}) {
        SCOPED_TRACE("Esc, " + std::to_string(gapMs) + " ms, N");
        const char32_t before = gameCell(game, row, col).glyph;
        escThen("n", gapMs);
        game.type(keys::tab);  // player 2's action: lays the arrow, then turns it
        EXPECT_TRUE(game.waitFor([&] {
            const char32_t now = gameCell(game, row, col).glyph;
            return isArrow(now) && now != before;
        })) << "the round does not go on\n"
            << game.screenDump();
        EXPECT_EQ(gameColumnOf(game, 1, "QUIT GAME?"), 0) << game.screenDump();
    }
    // Esc and Y in one write: Alt+Y in a terminal, which does nothing in a
    // round; Esc and Y where a multiplexer glued a quick Esc to the Y.
    game.type("\x1by");
    if (GetParam() == Kind::pty) {
        SCOPED_TRACE("Alt+Y");
        const char32_t before = gameCell(game, row, col).glyph;
        game.type(keys::tab);
        EXPECT_TRUE(game.waitFor([&] {
            const char32_t now = gameCell(game, row, col).glyph;
            return isArrow(now) && now != before;
        })) << "the round does not go on\n"
            << game.screenDump();
        EXPECT_EQ(gameColumnOf(game, 1, "QUIT GAME?"), 0) << game.screenDump();
        SCOPED_TRACE("Esc, 40 ms, Y");
        escThen("y", 40);
    }
    EXPECT_TRUE(waitForMenu(game, 1, 18, 10s)) << "the round goes on\n" << game.screenDump();
}

INSTANTIATE_TEST_SUITE_P(Terminals, EscThenKey,
                         ::testing::Values(Kind::pty, Kind::tmux, Kind::tmuxNoEscapeTime, Kind::screen),
                         [](const auto& info) { return kindName(info.param); });

// tmux's status line takes the last row of an 80 x 25 window: the pane is
// 80 x 24, and the notice says how to get the row back. Doing so brings
// the game.
TEST(TmuxStatusLine, TheNoticeNamesTheWayOut) {
    Multiplexer mux({.kind = Kind::tmux, .statusLine = true});
    ASSERT_TRUE(mux.started());
    PtySession& game = mux.game();
    ASSERT_TRUE(game.waitForText("2 = Español", 0, 10s)) << game.screenDump();
    game.type("1");
    const auto shown = [&](std::string_view text) {
        for (int row = 1; row <= game.rows(); ++row) {
            if (game.rowText(row).find(text) != std::string::npos) return true;
        }
        return false;
    };
    ASSERT_TRUE(game.waitFor([&] {
        return shown("Please enlarge the terminal to 80 x 25 (now 80 x 24)") &&
               shown("tmux's status line takes a row: tmux set status off") &&
               shown("La barra de estado de tmux ocupa una fila: tmux set status off");
    })) << game.screenDump();
    mux.tmuxCommand({"set", "-g", "status", "off"});
    EXPECT_TRUE(game.waitForText("T r u m b l e w e f t   I n c .   ! ! !", 23, 20s)) << "the splash, whole\n"
                                                                                   << game.screenDump();
}

}  // namespace
}  // namespace rd::e2e
