// The command line: what each option sets, a bad argument refused whatever
// comes with it, and the usage and help made from the same table.
#include "flow/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rd {
namespace {

CommandLine parse(const std::vector<const char*>& args) { return parseCommandLine(args); }

struct ParseCase {
    const char* name;
    std::vector<const char*> args;
    CommandLine::Action action;
    bool mute;
    const char* error;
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

TEST(CommandLineParse, RemoteOptionsTakeTheirValues) {
    struct Case {
        std::vector<const char*> args;
        std::optional<std::string> host, join;
        std::optional<unsigned> spectators;
        bool mute;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{"--host"}, "", {}, {}, false, ""},
        {{"--host", "--mute"}, "", {}, {}, true, ""},  // the address may be left out
        {{"--host", "0.0.0.0:9000", "--spectators", "5"}, "0.0.0.0:9000", {}, 5u, false, ""},
        {{"--spectators", "0", "--host", ":8000"}, ":8000", {}, 0u, false, ""},
        {{"--join", "http://10.0.0.2:8765/#p=00"}, {}, "http://10.0.0.2:8765/#p=00", {}, false, ""},
        {{"--join"}, {}, {}, {}, false, "--join wants URL"},
        {{"--spectators"}, {}, {}, {}, false, "--spectators wants N"},
        {{"--spectators", "12"}, {}, {}, {}, false, "--spectators goes with --host"},
        {{"--host", "--spectators", "x1"}, {}, {}, {}, false, "--spectators wants a number, not 'x1'"},
        {{"--host", "--join", "u"}, {}, {}, {}, false, "--host and --join do not go together"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.error, c.error);
        if (!line.error.empty()) continue;
        EXPECT_EQ(line.host, c.host);
        EXPECT_EQ(line.join, c.join);
        EXPECT_EQ(line.spectators, c.spectators);
        EXPECT_EQ(line.mute, c.mute);
    }
}

TEST(CommandLineText, UsageAndHelpListEveryOption) {
    EXPECT_EQ(usageText(),
              "usage: rattledash [--window | --terminal] [--mute]\n"
              "                  [--host [ADDRESS][:PORT] | --join URL] [--spectators N]\n"
              "       rattledash --help | --version\n");
    const std::string help = helpText();
    EXPECT_EQ(help.rfind(usageText() + "\n", 0), 0u) << help;
    for (const char* line : {"  --window    play in a window (Alt+Enter: full screen and back)\n",
                             "  --mute      play in silence (the game keeps the same pace)\n",
                             "  --help      show this help\n", "  --version   show the version\n",
                             "  --host [ADDRESS][:PORT]  share the game with guests (browser, phone, --join)\n",
                             "See rattledash(6).\n"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
    }
}

}  // namespace
}  // namespace rd
