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

// Runs a program to its end with the given variables added to ours.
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

enum class Kind { tmux, screen };

struct MultiplexerOptions {
    Kind kind = Kind::tmux;
    bool statusLine = false;  // tmux's status line (on by default in tmux; off here unless asked)
};

// A multiplexer of its own (its own socket and settings, nothing of the
// user's) in a pty of 80 x 25, with the game as its one window; gone, game
// and all, when the object is.
class Multiplexer {
  public:
    explicit Multiplexer(MultiplexerOptions options) : kind_(options.kind) {
        char dirTemplate[] = "/tmp/rd-mux-XXXXXX";
        if (mkdtemp(dirTemplate) == nullptr) return;
        dir_ = dirTemplate;
        const std::string program = onPath(kind_ == Kind::tmux ? "tmux" : "screen");
        if (program.empty()) {
            ADD_FAILURE() << (kind_ == Kind::tmux ? "tmux" : "screen")
                          << " is not installed (scripts/install-deps --test installs it)";
            return;
        }
        PtyOptions pty;
        // Both multiplexers draw UTF-8 only for a UTF-8 locale.
        pty.env = {{"LC_ALL", "C.UTF-8"}};
        const std::string game = gameProgram("rattledash") + " --mute";
        if (kind_ == Kind::tmux) {
            std::ofstream(dir_ + "/tmux.conf") << (options.statusLine ? "" : "set -g status off\n");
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
            if (kind_ == Kind::tmux) runToEnd({program_, "-S", dir_ + "/socket", "kill-server"});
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

class EscThenY : public ::testing::TestWithParam<Kind> {};

// Esc then Y, 40 ms apart as a quick hand types them: the quit question
// comes and Y quits the round, back to the menu.
TEST_P(EscThenY, TypedQuicklyQuitsTheRound) {
    Multiplexer mux({.kind = GetParam()});
    ASSERT_TRUE(mux.started());
    PtySession& game = mux.game();
    ASSERT_TRUE(game.waitForText("2 = Español", 0, 10s)) << game.screenDump();
    ASSERT_TRUE(reachMenu(game)) << game.screenDump();
    ASSERT_TRUE(startRound(game, 2, 100)) << game.screenDump();
    ASSERT_TRUE(game.waitFor([&] { return gameColumnOf(game, 18, "LEFT") == 23; })) << game.screenDump();
    game.type(keys::esc);
    game.pump(40ms);
    game.type("y");
    EXPECT_TRUE(waitForMenu(game, 1, 18, 10s)) << "the round goes on\n" << game.screenDump();
}

INSTANTIATE_TEST_SUITE_P(Multiplexers, EscThenY, ::testing::Values(Kind::tmux, Kind::screen),
                         [](const auto& info) { return std::string(info.param == Kind::tmux ? "Tmux" : "Screen"); });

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
