// The golden replays of tests/replays/, made by the game itself in a
// pseudo-terminal, replayed headless by the real program: each prints what
// its .txt beside it says (a line a round, then every checkpoint matched)
// and exits with status 0. A file that is not a replay gets one line on
// standard error and status 1.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
// folded into what is read when `withErrors`.
Ran rattledash(const std::string& args, bool withErrors = false) {
    const std::string command = env("RD_BUILD_DIR") + "/rattledash " + args + (withErrors ? " 2>&1" : "") + " </dev/null";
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
                         ::testing::Values("spanish_options", "four_players_cat", "round_quit", "sigterm"),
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
}

}  // namespace
