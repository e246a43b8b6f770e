// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: what each option sets, a bad argument refused whatever
// comes with it, and the usage and help made from the same table.
#include "flow/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rd {
namespace {

// Hands argument lists to parseCommandLine and checks the CommandLine that comes back, then checks
// the wording and layout of usageText and helpText. Table rows pair arguments with the values or
// the exact error message they must give, and every row reaches the parser through parse. Where a
// row expects an error, only the message is compared, because the other fields count for accepted
// lines alone. Three tables run as parameterised suites, each row a test named by its name field;
// the others are looped over inside a single test. The tests share no state and can run in any
// order.
CommandLine parse(const std::vector<const char*>& args) { return parseCommandLine(args); }

// An empty error means the arguments are accepted and the other fields are compared; any other
// text is the exact message wanted. In a refused row action and mute are only fillers on the way
// to error, so A::play there says nothing about the parser.
struct ParseCase {
    const char* name;
    std::vector<const char*> args;
    CommandLine::Action action;
    bool mute;
    const char* error;
    // The defaults let rows that use neither display option stop after error, which works only
    // while these two members stay last.
    bool window = false;
    bool terminal = false;
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, SetsWhatTheArgumentsSay) {
    const ParseCase& c = GetParam();
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.error, c.error);
    if (line.error.empty()) {
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.mute, c.mute);
        EXPECT_EQ(line.window, c.window);
        EXPECT_EQ(line.terminal, c.terminal);
    }
}

using A = CommandLine::Action;
// Of --help and --version the first one typed decides, yet a bad argument after it still wins, as
// in VersionThenUnknown. The clash message names the two display options in the order typed, and
// an unknown argument beside them is reported instead. Repeating --mute or --window is no error.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParse,
    ::testing::Values(ParseCase{"Nothing", {}, A::play, false, ""},
                      ParseCase{"Mute", {"--mute"}, A::play, true, ""},
                      ParseCase{"MuteTwice", {"--mute", "--mute"}, A::play, true, ""},
                      ParseCase{"Help", {"--help"}, A::help, false, ""},
                      ParseCase{"ShortHelp", {"-h"}, A::help, false, ""},
                      ParseCase{"Version", {"--version"}, A::version, false, ""},
                      ParseCase{"VersionWithMute", {"--mute", "--version"}, A::version, true, ""},
                      ParseCase{"FirstAnswerWins", {"--version", "--help"}, A::version, false, ""},
                      ParseCase{"HelpBeforeVersion", {"--help", "--version"}, A::help, false, ""},
                      ParseCase{"Unknown", {"--bogus"}, A::play, false, "unknown argument '--bogus'"},
                      ParseCase{"VersionThenUnknown", {"--version", "--bogus"}, A::play, false, "unknown argument '--bogus'"},
                      ParseCase{"UnknownThenHelp", {"-x", "--help"}, A::play, false, "unknown argument '-x'"},
                      ParseCase{"FirstUnknownNamed", {"--mute", "a", "b"}, A::play, false, "unknown argument 'a'"},
                      ParseCase{"NoPrefixMatch", {"--vers"}, A::play, false, "unknown argument '--vers'"},
                      ParseCase{"NoValueSyntax", {"--mute=1"}, A::play, false, "unknown argument '--mute=1'"},
                      ParseCase{"Empty", {""}, A::play, false, "unknown argument ''"},
                      ParseCase{"Window", {"--window", "--mute"}, A::play, true, "", true, false},
                      ParseCase{"Terminal", {"--terminal"}, A::play, false, "", false, true},
                      ParseCase{"WindowTwice", {"--window", "--window"}, A::play, false, "", true, false},
                      ParseCase{"WindowAndTerminal", {"--window", "--terminal"}, A::play, false,
                                "--window and --terminal do not go together"},
                      ParseCase{"TerminalAndWindow", {"--terminal", "--mute", "--window"}, A::play, false,
                                "--terminal and --window do not go together"},
                      ParseCase{"UnknownBeforeTheClash", {"-q", "--window", "--terminal"}, A::play, false,
                                "unknown argument '-q'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The computer players: how many (0..4) and how well; anything else is a
// usage error, and so is a count with --join or --replay, which play no
// seats of their own.
struct ComputerCase {
    const char* name;
    std::vector<const char*> args;
    // 0 is also what a line without --computer-players gives, so Zero and NoneByDefault expect the
    // same result.
    int players;
    // 1 stands for easy and 3 for hard; 2 is the level when no --computer-level is given.
    int level;
    const char* error;
};

class ComputerOptions : public ::testing::TestWithParam<ComputerCase> {};

TEST_P(ComputerOptions, SetTheSeatsAndLevelOrSayWhyNot) {
    const ComputerCase& c = GetParam();
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.error, c.error);
    // The 0 and 2 beside an error message are placeholders, not values the parser has to leave
    // behind.
    if (line.error.empty()) {
        EXPECT_EQ(line.computerPlayers, c.players);
        EXPECT_EQ(line.computerLevel, c.level);
    }
}

// With --replay the two options are judged differently. A count is refused only when it is not 0:
// NoneWithReplay passes with 0, WithReplay fails with 2. A level is refused for being given at
// all, even normal, so comparing the level with its default would not be enough. A value that is
// wrong in itself is reported first: BadLevelWithReplay gets the message about 'best', not the one
// about --replay.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComputerOptions,
    ::testing::Values(
        ComputerCase{"NoneByDefault", {}, 0, 2, ""},
        ComputerCase{"Three", {"--computer-players", "3"}, 3, 2, ""},
        ComputerCase{"FourHard", {"--computer-players", "4", "--computer-level", "hard"}, 4, 3, ""},
        ComputerCase{"EasyAlone", {"--computer-level", "easy"}, 0, 1, ""},
        ComputerCase{"Zero", {"--computer-players", "0"}, 0, 2, ""},
        ComputerCase{"Five", {"--computer-players", "5"}, 0, 2, "--computer-players wants 0, 1, 2, 3 or 4, not '5'"},
        ComputerCase{"Negative", {"--computer-players", "-1"}, 0, 2, "--computer-players wants 0, 1, 2, 3 or 4, not '-1'"},
        ComputerCase{"Word", {"--computer-players", "two"}, 0, 2, "--computer-players wants 0, 1, 2, 3 or 4, not 'two'"},
        ComputerCase{"TwoDigits", {"--computer-players", "01"}, 0, 2, "--computer-players wants 0, 1, 2, 3 or 4, not '01'"},
        ComputerCase{"Missing", {"--computer-players"}, 0, 2, "--computer-players needs a N after it"},
        ComputerCase{"BadLevel", {"--computer-level", "Hard"}, 0, 2, "--computer-level wants easy, normal or hard, not 'Hard'"},
        ComputerCase{"WithJoin", {"--computer-players", "1", "--join", "http://127.0.0.1:8765/#t"}, 0, 2,
                     "--join plays a seat of a game hosted elsewhere: it does not go with --computer-players"},
        ComputerCase{"WithReplay", {"--replay", "a.rdr", "--computer-players", "2"}, 0, 2,
                     "--replay plays the computer players it recorded: it does not go with --computer-players"},
        ComputerCase{"NoneWithReplay", {"--replay", "a.rdr", "--computer-players", "0"}, 0, 2, ""},
        ComputerCase{"LevelWithReplay", {"--computer-level", "hard", "--replay", "a.rdr"}, 0, 2,
                     "--replay plays the computer players it recorded: it does not go with --computer-level"},
        ComputerCase{"DefaultLevelWithReplay", {"--replay", "a.rdr", "--computer-level", "normal"}, 0, 2,
                     "--replay plays the computer players it recorded: it does not go with --computer-level"},
        ComputerCase{"LevelWithJoin", {"--join", "http://127.0.0.1:8765/#t", "--computer-level", "easy"}, 0, 2,
                     "--join plays a seat of a game hosted elsewhere: it does not go with --computer-level"},
        ComputerCase{"LevelWithHost", {"--host", "--computer-level", "easy"}, 0, 1, ""},
        ComputerCase{"BadLevelWithReplay", {"--replay", "a.rdr", "--computer-level", "best"}, 0, 2,
                     "--computer-level wants easy, normal or hard, not 'best'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineText, UsageAndHelpListEveryOption) {
    // The whole text is compared, line breaks included, so a new option or a different place to
    // wrap changes this literal too.
    EXPECT_EQ(usageText(),
              "usage: rattledash [--window | --terminal] [--mute] [--calm]\n"
              "                  [--distinct-colours] [--record FILE | --replay FILE]\n"
              "                  [--force] [--headless] [--host [ADDRESS][:PORT] | --join URL]\n"
              "                  [--spectators N] [--tls-cert FILE] [--tls-key FILE]\n"
              "                  [--tls-ca FILE] [--computer-players N]\n"
              "                  [--computer-level LEVEL]\n"
              "       rattledash --help | --version\n");
    const std::string help = helpText();
    // usageText already ends in a newline, so the added one asks for a blank line after it. With
    // position 0, rfind can match only at the very start, which makes this a starts-with test.
    EXPECT_EQ(help.rfind(usageText() + "\n", 0), 0u) << help;
    // These are samples, not the full help, and each must occur exactly, spaces included. Adjacent
    // literals join into one string, so an entry of several lines also proves that they follow one
    // another, such as --version directly after --help.
    for (const char* line : {"  --window         play in a window (Alt+Enter: full screen and back)\n",
                             "  --record FILE    record the whole session into FILE, to replay it later\n",
                             "  --tls-cert FILE  with --host: serve https and wss with this PEM certificate\n",
                             "  --distinct-colours\n"
                             "                   four colours every player tells apart, colour-blind or not\n",
                             "  --host [ADDRESS][:PORT]\n"
                             "                   share the game with guests (browser, phone, --join);\n"
                             "                   127.0.0.1:8765 unless told\n",
                             "  --help           show this help\n  --version        show the version\n",
                             "See rattledash(6).\n"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
    }
}

// Every line of --help fits 80 columns, and every option's description
// starts in one column: on the option's line, or under an option too long
// to leave room for it.
TEST(CommandLineText, HelpFitsEightyColumnsWithTheDescriptionsInOneColumn) {
    const std::string help = helpText();
    // Zero-based, so 19 characters come before a description: the --window line has 10 up to the
    // end of the name and 9 spaces after it, while --tls-cert FILE ends at 17 and leaves 2.
    constexpr std::size_t column = 19;
    std::size_t options = 0;
    // True while the line before was an option with no description beside it, so that the next
    // line has to supply one.
    bool nameAlone = false;
    // start moves to the character after each newline; as the text ends in one, the last step
    // reaches help.size() and the loop stops.
    for (std::size_t start = 0, end = 0; start < help.size(); start = end + 1) {
        end = help.find('\n', start);
        const std::string line = help.substr(start, end - start);
        // The line is cut before its newline, so with 79 characters the last of the 80 columns
        // stays free.
        EXPECT_LE(line.size(), 79u) << line;
        // An option line has a dash as its third character, where a description line has a space,
        // so no line is both option and under.
        const bool option = line.rfind("  -", 0) == 0;
        const bool under = line.rfind(std::string(column, ' '), 0) == 0;
        // Usage lines and blank lines land here. The wrapped usage lines are indented by 18
        // spaces, one short of column, which keeps them from counting as descriptions.
        if (!option && !under) {
            EXPECT_FALSE(nameAlone) << "no description under " << line;
            // A failed EXPECT carries on, so the flag is cleared here to report one missing
            // description only once.
            nameAlone = false;
            continue;
        }
        if (under) {
            // The prefix test shows only that there are at least 19 spaces; one more at index 19
            // would mean the text starts too far right.
            EXPECT_NE(line[column], ' ') << line;
            nameAlone = false;
            continue;
        }
        ++options;
        // This reads the flag as the previous line left it, so it has to come before the
        // assignment below.
        EXPECT_FALSE(nameAlone) << "no description under the option before " << line;
        // Two spaces in a row separate an option from its text. The search starts at 2 to skip the
        // indent, and the single space in --record FILE does not match: there the gap is found at
        // 15 and the text after it at 19. The --distinct-colours line has no gap, so its text must
        // come on the next line.
        nameAlone = line.find("  ", 2) == std::string::npos;
        if (!nameAlone) {
            EXPECT_EQ(line.find_first_not_of(' ', line.find("  ", 2)), column) << line;
        }
    }
    // The 17 options of the first usage form plus --help and --version. A new option raises this
    // number, and the check also proves that the loop recognised the option lines at all.
    EXPECT_EQ(options, 19u) << help;
}

// How this display shows the game, whatever else it does: alone, recording,
// replaying, hosting or joining.
TEST(CommandLineParse, DisplayChoicesGoWithEveryWayToPlay) {
    struct Case {
        std::vector<const char*> args;
        bool calm, distinct;
    };
    // The bare u and f are accepted as link and file, so these rows do not depend on a well-formed
    // URL or an existing recording.
    const Case cases[] = {
        {{}, false, false},
        {{"--distinct-colours"}, false, true},
        {{"--calm", "--distinct-colours", "--window"}, true, true},
        {{"--join", "u", "--distinct-colours"}, false, true},
        {{"--replay", "f", "--distinct-colours"}, false, true},
        {{"--distinct-colours", "--host", "--record", "f"}, false, true},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.args);
        // An ASSERT, so the first refused row ends the test and later rows are not tried. The
        // number printed is the argument count, which is 3 for three of the rows.
        ASSERT_EQ(line.error, "") << c.args.size();
        EXPECT_EQ(line.calm, c.calm) << c.args.size();
        EXPECT_EQ(line.distinctColours, c.distinct) << c.args.size();
    }
}

// The options of a shared game: --host with or without its address,
// --spectators beside it, --join with its link; a hosted game may be
// recorded, a guest's view neither recorded nor replayed.
TEST(CommandLineParse, RemoteOptionsTakeTheirValues) {
    struct Case {
        std::vector<const char*> args;
        // No value means the option was not given, while --host without an address gives an empty
        // string. In the rows {} stands for the first and "" for the second; mixing them up would
        // lose the difference between not hosting and hosting without a stated address.
        std::optional<std::string> host, join;
        // An explicit 0 differs from no option: --spectators 0 expects 0u, a plain --host expects
        // no value.
        std::optional<unsigned> spectators;
        bool mute;
        const char* error;
        const char* record = "";
    };
    const std::vector<Case> cases = {
        {{"--host"}, "", {}, {}, false, ""},
        {{"--host", "--mute"}, "", {}, {}, true, ""},  // the address may be left out
        {{"--host", "0.0.0.0:9000", "--spectators", "5"}, "0.0.0.0:9000", {}, 5u, false, ""},
        {{"--spectators", "0", "--host", ":8000"}, ":8000", {}, 0u, false, ""},
        {{"--join", "http://10.0.0.2:8765/#p=00"}, {}, "http://10.0.0.2:8765/#p=00", {}, false, ""},
        {{"--join"}, {}, {}, {}, false, "--join needs a URL after it"},
        {{"--spectators"}, {}, {}, {}, false, "--spectators needs a N after it"},
        {{"--spectators", "12"}, {}, {}, {}, false, "--spectators goes with --host"},
        {{"--host", "--spectators", "x1"}, {}, {}, {}, false, "--spectators wants a number, not 'x1'"},
        {{"--host", "--join", "u"}, {}, {}, {}, false, "--host and --join do not go together"},
        {{"--host", "--record", "f"}, "", {}, {}, false, "", "f"},
        {{"--record", "f", "--force", "--host", ":0"}, ":0", {}, {}, false, "", "f"},
        {{"--join", "u", "--record", "f"},
         {}, {}, {}, false, "--join shows a game played on another machine: record it there (--host --record FILE)"},
        {{"--join", "u", "--replay", "f"}, {}, {}, {}, false, "--join shows a game hosted elsewhere: it does not go with --replay"},
        {{"--replay", "f", "--host"}, "", {}, {}, false, ""},  // the replay shown to guests
        {{"--host", "--replay", "f", "--headless"}, {}, {}, {}, false, "--headless shows nothing: it does not go with --host"},
    };
    for (const Case& c : cases) {
        // Failures are labelled with the first argument only; the emptiness test keeps args[0]
        // from being read in a row without arguments.
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.error, c.error);
        // For a refused line the {} and false in its row are fillers, so the loop moves on to the
        // next row.
        if (!line.error.empty()) continue;
        EXPECT_EQ(line.host, c.host);
        EXPECT_EQ(line.join, c.join);
        EXPECT_EQ(line.spectators, c.spectators);
        EXPECT_EQ(line.mute, c.mute);
        EXPECT_EQ(line.record, c.record);
    }
}

// https for a shared game: the host's certificate and key come together and
// only with --host; the trust for the host's certificate only with --join.
TEST(CommandLineParse, TlsOptionsGoTogetherAndWithTheirSide) {
    struct Case {
        std::vector<const char*> args;
        // An empty string here and in the next two members means that the option was not given.
        const char* cert;
        const char* key;
        const char* ca;
        const char* error;
    };
    // Half a pair is reported as such even when --host is there. A complete pair without --host
    // gets the message about --host, and --join does not make up for it. --tls-ca is refused both
    // alone and with --host.
    const std::vector<Case> cases = {
        {{"--host", "--tls-cert", "c.pem", "--tls-key", "k.pem"}, "c.pem", "k.pem", "", ""},
        {{"--tls-key", "k.pem", "--tls-cert", "c.pem", "--host", ":0"}, "c.pem", "k.pem", "", ""},
        {{"--join", "https://h/#p=00", "--tls-ca", "ca.pem"}, "", "", "ca.pem", ""},
        {{"--host", "--tls-cert", "c.pem"}, "", "", "", "--tls-cert and --tls-key go together"},
        {{"--host", "--tls-key", "k.pem"}, "", "", "", "--tls-cert and --tls-key go together"},
        {{"--tls-cert", "c.pem", "--tls-key", "k.pem"}, "", "", "", "--tls-cert and --tls-key go with --host"},
        {{"--join", "u", "--tls-cert", "c.pem", "--tls-key", "k.pem"}, "", "", "", "--tls-cert and --tls-key go with --host"},
        {{"--tls-ca", "ca.pem"}, "", "", "", "--tls-ca goes with --join"},
        {{"--host", "--tls-ca", "ca.pem"}, "", "", "", "--tls-ca goes with --join"},
        {{"--host", "--tls-cert"}, "", "", "", "--tls-cert needs a FILE after it"},
        {{"--join", "u", "--tls-ca"}, "", "", "", "--tls-ca needs a FILE after it"},
    };
    for (const Case& c : cases) {
        // The whole argument list is printed, since several rows begin with --host and the first
        // argument would not tell them apart.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.error, c.error);
        if (!line.error.empty()) continue;
        EXPECT_EQ(line.tlsCert, c.cert);
        EXPECT_EQ(line.tlsKey, c.key);
        EXPECT_EQ(line.tlsCa, c.ca);
    }
}

// The options of a recorded session: a value after --record and --replay,
// and the options that only make sense beside them.
struct SessionCase {
    const char* name;
    std::vector<const char*> args;
    const char* error;
    // With these defaults a row needs to go only as far as the last member that differs; Headless
    // has to spell out false for force to reach headless.
    const char* record = "";
    const char* replay = "";
    bool force = false;
    bool headless = false;
};

class SessionOptions : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionOptions, TakeTheirFilesAndGoTogetherOnlyAsTheyShould) {
    const SessionCase& c = GetParam();
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.error, c.error);
    if (line.error.empty()) {
        EXPECT_EQ(line.record, c.record);
        EXPECT_EQ(line.replay, c.replay);
        EXPECT_EQ(line.force, c.force);
        EXPECT_EQ(line.headless, c.headless);
    }
}

// --record takes the next argument whatever it looks like, so --mute becomes a file name there,
// unlike after --host, whose address is optional. An empty file name counts as a missing one.
// --force may come before the --record it belongs to, so whether it stands alone can be judged
// only once all arguments are read.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionOptions,
    ::testing::Values(SessionCase{"Record", {"--record", "a.rdr"}, "", "a.rdr"},
                      SessionCase{"RecordOver", {"--force", "--record", "a.rdr", "--window"}, "", "a.rdr", "", true},
                      SessionCase{"FileNamedLikeAnOption", {"--record", "--mute"}, "", "--mute"},
                      SessionCase{"Replay", {"--replay", "b.rdr"}, "", "", "b.rdr"},
                      SessionCase{"Headless", {"--replay", "b.rdr", "--headless"}, "", "", "b.rdr", false, true},
                      SessionCase{"RecordWithoutFile", {"--record"}, "--record needs a FILE after it"},
                      SessionCase{"EmptyFile", {"--replay", ""}, "--replay needs a FILE after it"},
                      SessionCase{"RecordAndReplay", {"--record", "a", "--replay", "b"},
                                  "--record and --replay do not go together"},
                      SessionCase{"ForceAlone", {"--force"}, "--force goes with --record"},
                      SessionCase{"ForceWithReplay", {"--replay", "b", "--force"}, "--force goes with --record"},
                      SessionCase{"HeadlessAlone", {"--headless"}, "--headless goes with --replay"},
                      SessionCase{"HeadlessInAWindow", {"--replay", "b", "--headless", "--window"},
                                  "--headless shows nothing: it does not go with --window or --terminal"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rd
