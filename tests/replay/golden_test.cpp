// SPDX-License-Identifier: GPL-2.0-or-later
// The golden replays of tests/replays/, made by the game itself in a
// pseudo-terminal (or on the virtual host), replayed headless by the real program: each prints what
// its .txt beside it says (a line a round, then every checkpoint matched)
// and exits with status 0. A file that is not a replay gets one line on
// standard error and status 1.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Ran {
    std::string out;
    int status = -1;
};

// The program with these arguments (quoted by the caller), standard error
// folded into what is read when `withErrors`; `before` goes in front of it
// (an environment, `timeout`). It never has a terminal.
Ran rattledash(const std::string& args, bool withErrors = false, const std::string& before = "") {
    const std::string command =
        before + env("RD_BUILD_DIR") + "/rattledash " + args + (withErrors ? " 2>&1" : "") + " </dev/null";
    Ran run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string goldenDir() { return env("RD_SOURCE_DIR") + "/tests/replays/"; }

class GoldenReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenReplay, PlaysHeadlessToEveryCheckpoint) {
    const std::string base = goldenDir() + GetParam();
    const std::string expected = slurp(base + ".txt");
    ASSERT_FALSE(expected.empty()) << base << ".txt";
    const Ran run = rattledash("--replay '" + base + ".rdr' --headless");
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, GoldenReplay,
                         ::testing::Values("spanish_options", "spanish_options_colours", "four_players_cat",
                                           "round_quit", "sigterm", "stacked_arrows"),
                         [](const auto& info) { return std::string(info.param); });

TEST(ReplayCommand, RefusesWhatIsNotAReplayInOneLine) {
    const std::string notReplay = goldenDir() + "spanish_options.txt";
    const Ran run = rattledash("--replay '" + notReplay + "' --headless", true);
    EXPECT_EQ(run.out, "rattledash: '" + notReplay + "' is not a RATTLEDASH replay\n");
    EXPECT_EQ(run.status, 1);
    const Ran missing = rattledash("--replay /nonexistent/x.rdr --headless", true);
    EXPECT_EQ(missing.out, "rattledash: cannot read '/nonexistent/x.rdr': No such file or directory\n");
    EXPECT_EQ(missing.status, 1);
}

// Anything but a regular file is refused in one line, at once: a FIFO
// without a writer would otherwise hold the program in open() for ever.
TEST(ReplayCommand, RefusesWhatIsNotAFileWithoutWaitingOnIt) {
    char dir[] = "/tmp/rd_replay_command_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/fifo.rdr";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string kind;
    } cases[] = {{fifo, "a FIFO"}, {dir, "a directory"}, {"/dev/null", "a device"}};
    for (const auto& c : cases) {
        for (const char* how : {" --headless", ""}) {
            SCOPED_TRACE(c.path + how);
            const Ran run = rattledash("--replay '" + c.path + "'" + how, true, "timeout 10 ");
            EXPECT_EQ(run.out, "rattledash: cannot read '" + c.path + "': it is " + c.kind + ", not a file\n");
            EXPECT_EQ(run.status, 1);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(RecordCommand, RefusesAFileThatExistsOrCannotBeWritten) {
    const std::string exists = goldenDir() + "sigterm.txt";
    const std::string before = slurp(exists);
    const Ran run = rattledash("--record '" + exists + "' --mute", true);
    EXPECT_EQ(run.out, "rattledash: '" + exists + "' exists already; add --force to record over it\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(slurp(exists), before) << "left as it was";
    const Ran nowhere = rattledash("--record /nonexistent/dir/x.rdr --mute", true);
    EXPECT_EQ(nowhere.out, "rattledash: cannot record into '/nonexistent/dir/x.rdr': No such file or directory\n");
    EXPECT_EQ(nowhere.status, 1);
    for (const char* force : {"", " --force"}) {
        const Ran folder = rattledash("--record '" + goldenDir() + "'" + force + " --mute", true);
        EXPECT_EQ(folder.out, "rattledash: cannot record into '" + goldenDir() + "': it is a directory, not a file\n");
        EXPECT_EQ(folder.status, 1);
    }
}

// A port that something else listens on: --host cannot have it.
struct TakenPort {
    TakenPort() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~TakenPort() { close(fd); }
    int fd = -1;
    int port = 0;
};

// --force replaces a recording only once the new one has started: a game
// that cannot start leaves the old file as it was, and a new name empty.
TEST(RecordCommand, AGameThatCannotStartLeavesTheDiskAsItWas) {
    char dir[] = "/tmp/rd_record_command_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string old = std::string(dir) + "/old.rdr";
    const std::string fresh = std::string(dir) + "/new.rdr";
    const std::string bytes = slurp(goldenDir() + "round_quit.rdr");
    std::ofstream(old, std::ios::binary) << bytes;
    const TakenPort taken;
    ASSERT_NE(taken.port, 0);
    const struct {
        const char* name;
        std::string args;
        std::string before;
        std::string error;
    } cases[] = {
        {"no terminal", "--mute", "", "rattledash: standard input and output are not a terminal\n"},
        {"no display", "--window --mute", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ",
         "rattledash: cannot open a window: no display (DISPLAY is not set)\n"},
        {"a --host that cannot listen", "--host 127.0.0.1:" + std::to_string(taken.port) + " --mute", "",
         "rattledash: cannot host on 127.0.0.1:" + std::to_string(taken.port) + ": Address already in use\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran over = rattledash("--record '" + old + "' --force " + c.args, true, c.before);
        EXPECT_EQ(over.out, c.error);
        EXPECT_EQ(over.status, 1);
        EXPECT_EQ(slurp(old), bytes) << "the old recording is as it was";
        const Ran anew = rattledash("--record '" + fresh + "' " + c.args, true, c.before);
        EXPECT_EQ(anew.out, c.error);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"old.rdr"}) << "nothing else is left in the folder";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
