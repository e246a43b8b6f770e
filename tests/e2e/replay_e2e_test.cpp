// SPDX-License-Identifier: GPL-2.0-or-later
// Replays in the terminal: the golden replays shown in a pseudo-terminal at
// 16x, each to its last checkpoint, the line after the end in the terminal
// given back; the viewer's keys; and a session recorded in the terminal and
// ended each way a terminal session can end, which replays to where it
// stopped.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "e2e/game_driver.h"
#include "replay/replay_format.h"

namespace rd::e2e {
namespace {

std::string sourceDir() {
    const char* dir = std::getenv("RD_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

std::string lastLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::string last;
    while (std::getline(in, line)) last = line;
    return last;
}

GameOptions replaying(const std::string& file) {
    GameOptions options;
    options.args = {"--mute", "--replay", file};
    return options;
}

// The terminal shows this line somewhere (the game has given it back),
// wrapped at the terminal's width if it is longer.
bool showsLine(const PtySession& game, const std::string& line) {
    std::string shown = "\n";
    for (int row = 1; row <= game.rows(); ++row) {
        const std::string text = game.rowText(row);
        shown += text + (static_cast<int>(text.size()) >= game.cols() ? "" : "\n");
    }
    return shown.find("\n" + line + "\n") != std::string::npos;
}

class GoldenInATerminal : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenInATerminal, PlaysToEveryCheckpointAndSaysSo) {
    const std::string base = sourceDir() + "/tests/replays/" + GetParam();
    auto game = startGame(replaying(base + ".rdr"));
    for (int i = 0; i < 4; ++i) game->type(keys::right);  // 16x
    const std::optional<int> status = game->waitExit(120s);
    ASSERT_TRUE(status) << game->screenDump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string verdict = lastLine(base + ".txt");
    EXPECT_TRUE(showsLine(*game, verdict)) << verdict << "\n" << game->screenDump();
    EXPECT_EQ(terminalProblems(*game), "");
}

INSTANTIATE_TEST_SUITE_P(Files, GoldenInATerminal,
                         ::testing::Values("spanish_options", "four_players_cat", "round_quit", "sigterm"),
                         [](const auto& info) { return std::string(info.param); });

// Space holds the replay where it is; q ends it, and the game's keys (the
// keyboard's "1" here) never reach the game.
TEST(ReplayInATerminal, PausesAndEndsOnTheViewersKeys) {
    auto game = startGame(replaying(sourceDir() + "/tests/replays/four_players_cat.rdr"));
    ASSERT_TRUE(game->waitFor([&] { return game->altScreen(); }, 30s)) << game->screenDump();
    game->type(" ");
    // Paused once the viewer has read the Space and drawn the frame it was
    // drawing; from then on it writes nothing at all.
    ASSERT_TRUE(game->waitFor([&] { return game->unreadInput() == 0; })) << game->screenDump();
    game->pump(gameTime(10));
    const std::size_t written = game->output().size();
    const std::string screen = game->screenDump();
    game->pump(gameTime(48));
    EXPECT_EQ(game->screenDump(), screen) << "paused";
    EXPECT_EQ(game->output().size(), written) << "written while paused";
    game->type("2");  // would answer the language question in Spanish
    game->type(" ");
    game->type("q");
    const std::optional<int> status = game->waitExit(30s);
    ASSERT_TRUE(status) << game->screenDump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    bool ended = false;
    for (int row = 1; row <= game->rows(); ++row) {
        ended = ended || game->rowText(row).find("checkpoints matched; the replay was ended ") != std::string::npos;
    }
    EXPECT_TRUE(ended) << game->screenDump();
    EXPECT_EQ(terminalProblems(*game), "");
}

// How a replay shown in the terminal ends before the game does.
enum class Early { quit, cutOff, departed, signal };

struct EarlyCase {
    const char* name;
    Early how;
    const char* golden;
};

class EndedEarly : public ::testing::TestWithParam<EarlyCase> {};

// A replay that stops before the game's end (the viewer's q, a recording
// that was cut off, one that departs, a signal) leaves the shell as a game
// ended early does: the lines it had, the opening lines, and then only the
// line that says how the replay went, not the game's last screen.
TEST_P(EndedEarly, LeavesTheShellAsAGameThatEndedDoes) {
    const EarlyCase c = GetParam();
    std::string file = sourceDir() + "/tests/replays/" + c.golden + ".rdr";
    char dir[] = "/tmp/rd_replay_early_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    if (c.how == Early::departed) {
        // Another start time: other random numbers from the first screen on.
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const replay::ReadResult read = replay::read(bytes);
        ASSERT_TRUE(read.replay) << read.error;
        replay::Header header = read.replay->header;
        header.midnightOffset += kPitPerClockTick;
        const std::size_t headerBytes = replay::Writer(read.replay->header).headerBytes().size();
        file = std::string(dir) + "/departs.rdr";
        std::ofstream(file, std::ios::binary) << replay::Writer(header).headerBytes() + bytes.substr(headerBytes);
    }
    auto session = startGame(replaying(file));
    PtySession& game = *session;
    if (c.how != Early::departed) {
        for (int i = 0; i < 4; ++i) game.type(keys::right);  // 16x
    }
    if (c.how == Early::quit || c.how == Early::signal) {
        // The round's screen of 40 columns, its side panel drawn.
        ASSERT_TRUE(game.waitFor(
            [&] {
                return game.altScreen() && gameColumnOf(game, 5, "PLAYER 1") == 23 &&
                       gameColumnOf(game, 18, "LEFT") == 23;
            },
            60s))
            << "the round\n" << game.screenDump();
        if (c.how == Early::quit) game.type("q");
        else game.sendSignal(SIGTERM);
    }
    const std::optional<int> status = game.waitExit(120s);
    ASSERT_TRUE(status) << game.screenDump();
    if (c.how == Early::signal) {
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    } else {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == (c.how == Early::departed ? 1 : 0)) << *status;
    }
    EXPECT_EQ(terminalProblems(game), "");
    ASSERT_EQ(openingLinesRow(game), 2) << game.screenDump();
    // Right below the opening lines, the verdict alone, wrapped at 80
    // columns; nothing of the game's last screen.
    std::string below;
    for (int row = 10; row <= game.rows(); ++row) {
        const std::string text = game.rowText(row);
        if (!text.empty()) below += (below.empty() || below.size() % game.cols() == 0 ? "" : " ") + text;
    }
    const char* const verdicts[] = {
        "^[0-9]+ of [0-9]+ checkpoints matched; the replay was ended (at tick [0-9]+ of round 1|[0-9.]+ s into "
        "the session, before the first round)$",
        "^[0-9]+ of [0-9]+ checkpoints matched; the recording stops at tick [0-9]+ of round 1, where the session was "
        "cut off$",
        "^the replay departs from the recording [0-9.]+ s into the session, before the first round: the random state "
        "differs \\(0 of [0-9]+ checkpoints matched before\\)$",
        "^$"};
    EXPECT_TRUE(std::regex_search(below, std::regex(verdicts[static_cast<int>(c.how)]))) << game.screenDump();
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Ways, EndedEarly,
                         ::testing::Values(EarlyCase{"Quit", Early::quit, "four_players_cat"},
                                           EarlyCase{"CutOff", Early::cutOff, "sigterm"},
                                           EarlyCase{"Departed", Early::departed, "round_quit"},
                                           EarlyCase{"Signal", Early::signal, "four_players_cat"}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Ending { ctrlC, sigterm, sighup, terminalGone };

struct EndingCase {
    const char* name;
    Ending ending;
    int signal;  // that the program ends by
};

class RecordingEnded : public ::testing::TestWithParam<EndingCase> {};

// Recorded into the menu and into a round, then ended: the file replays,
// every checkpoint matching, up to where it stopped, which is the round.
TEST_P(RecordingEnded, LeavesAFileThatReplaysToWhereItStopped) {
    const EndingCase c = GetParam();
    char dir[] = "/tmp/rd_replay_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/session.rdr";
    GameOptions options;
    options.args = {"--mute", "--record", file};
    auto game = startGame(options);
    ASSERT_TRUE(reachMenu(*game)) << game->screenDump();
    ASSERT_TRUE(startRound(*game, 2, 450)) << game->screenDump();
    game->type("d");
    game->type("\t");
    // More than a second of the round, so that it is in the file.
    game->pump(gameTime(50));
    ASSERT_TRUE(game->running()) << game->screenDump();
    switch (c.ending) {
        case Ending::ctrlC: game->type("\x03"); break;
        case Ending::sigterm: game->sendSignal(SIGTERM); break;
        case Ending::sighup: game->sendSignal(SIGHUP); break;
        case Ending::terminalGone: game->closeTerminal(); break;
    }
    const std::optional<int> status = game->waitExit(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;

    const std::string command = gameProgram("rattledash") + " --replay " + file + " --headless";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[1024];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int replayStatus = pclose(pipe);
    EXPECT_EQ(replayStatus, 0) << out;
    EXPECT_NE(out.find("round 1: stage 1, 2 players, 450 mice: stopped at "), std::string::npos) << out;
    EXPECT_NE(out.find(" of round 1, where the session was cut off"), std::string::npos) << out;
    std::remove(file.c_str());
    rmdir(dir);
}

INSTANTIATE_TEST_SUITE_P(Ways, RecordingEnded,
                         ::testing::Values(EndingCase{"CtrlC", Ending::ctrlC, SIGINT},
                                           EndingCase{"Sigterm", Ending::sigterm, SIGTERM},
                                           EndingCase{"Sighup", Ending::sighup, SIGHUP},
                                           EndingCase{"TerminalGone", Ending::terminalGone, SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rd::e2e
