// SPDX-License-Identifier: GPL-2.0-or-later
#include "flow/command_line.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace rd {

namespace {

// One row of the table. The two members with defaults stand last, so a row for an option without a
// value can stop after its function.
struct Option {
    std::string_view name;
    std::string_view alias;  // "" when none
    // Plays (shown as [name] in the usage), or answers and ends (help, version).
    bool plays;
    // Options of one group exclude each other (shown as [a | b]); "" for none.
    std::string_view group;
    std::string_view help;
    // A plain function pointer, so the lambdas in the table can capture nothing. It runs at each
    // occurrence of the option, and a later value replaces an earlier one.
    void (*apply)(CommandLine&, std::string_view value);
    // The name of the value that follows the option ("" when none).
    std::string_view value = "";
    // The value may be left out (the next argument is then an option, or
    // nothing): apply gets "".
    bool valueOptional = false;
};

// The first request for an answer wins: after --version --help the action is still version,
// because it is no longer play.
void answer(CommandLine& line, CommandLine::Action action) {
    if (line.action == CommandLine::Action::play) line.action = action;
}

// Add an option here: its name, its help line, what it sets.
constexpr Option kOptions[] = {
    {"--window", "", true, "host", "play in a window (Alt+Enter: full screen and back)",
     [](CommandLine& l, std::string_view) { l.window = true; }},
    {"--terminal", "", true, "host", "play in the terminal, even without one (it says why not)",
     [](CommandLine& l, std::string_view) { l.terminal = true; }},
    {"--mute", "", true, "", "play in silence (the game keeps the same pace)", [](CommandLine& l, std::string_view) { l.mute = true; }},
    {"--calm", "", true, "", "soften the flashes: at most three colour changes a second",
     [](CommandLine& l, std::string_view) { l.calm = true; }},
    {"--distinct-colours", "", true, "", "four colours every player tells apart, colour-blind or not",
     [](CommandLine& l, std::string_view) { l.distinctColours = true; }},
    {"--record", "", true, "session", "record the whole session into FILE, to replay it later",
     [](CommandLine& l, std::string_view file) { l.record = file; }, "FILE"},
    {"--force", "", true, "", "let --record replace a FILE that exists",
     [](CommandLine& l, std::string_view) { l.force = true; }},
    {"--replay", "", true, "session", "play a recorded session (Space: pause; Right, Left: speed)",
     [](CommandLine& l, std::string_view file) { l.replay = file; }, "FILE"},
    {"--headless", "", true, "", "with --replay: at full speed, unseen; check every checkpoint",
     [](CommandLine& l, std::string_view) { l.headless = true; }},
    {"--host", "", true, "remote", "share the game with guests (browser, phone, --join); 127.0.0.1:8765 unless told",
     [](CommandLine& l, std::string_view address) { l.host = std::string(address); }, "[ADDRESS][:PORT]", true},
    {"--spectators", "", true, "", "with --host: how many may watch at once (32 unless told)",
     [](CommandLine& l, std::string_view v) {
         unsigned n = 0;
         for (const char c : v) n = (c >= '0' && c <= '9' && n < 100000) ? n * 10 + static_cast<unsigned>(c - '0') : 100001;
         if (n > 100000) {
             if (l.error.empty()) l.error = "--spectators wants a number, not '" + std::string(v) + "'";
             return;
         }
         l.spectators = n;
     },
     "N"},
    {"--tls-cert", "", true, "", "with --host: serve https and wss with this PEM certificate",
     [](CommandLine& l, std::string_view file) { l.tlsCert = file; }, "FILE"},
    {"--tls-key", "", true, "", "with --tls-cert: the certificate's PEM private key",
     [](CommandLine& l, std::string_view file) { l.tlsKey = file; }, "FILE"},
    {"--join", "", true, "remote", "play in a game hosted elsewhere (URL: the link it shows)",
     [](CommandLine& l, std::string_view url) { l.join = std::string(url); }, "URL"},
    {"--tls-ca", "", true, "", "with --join https://...: trust FILE's certificates instead",
     [](CommandLine& l, std::string_view file) { l.tlsCa = file; }, "FILE"},
    {"--computer-players", "", true, "", "the computer plays the last N seats of a round (0-4)",
     [](CommandLine& l, std::string_view v) {
         if (v.size() == 1 && v[0] >= '0' && v[0] <= '4') l.computerPlayers = v[0] - '0';
         else if (l.error.empty()) l.error = "--computer-players wants 0, 1, 2, 3 or 4, not '" + std::string(v) + "'";
     },
     "N"},
    {"--computer-level", "", true, "", "how well it plays: easy, normal (unless told) or hard",
     [](CommandLine& l, std::string_view v) {
         if (v == "easy") l.computerLevel = 1;
         else if (v == "normal") l.computerLevel = 2;
         else if (v == "hard") l.computerLevel = 3;
         else if (l.error.empty()) l.error = "--computer-level wants easy, normal or hard, not '" + std::string(v) + "'";
     },
     "LEVEL"},
    {"--help", "-h", false, "", "show this help", [](CommandLine& l, std::string_view) { answer(l, CommandLine::Action::help); }},
    {"--version", "", false, "", "show the version", [](CommandLine& l, std::string_view) { answer(l, CommandLine::Action::version); }},
};

// Wrapped by hand, as the help prints it unchanged.
constexpr std::string_view kAbout =
    "RATTLEDASH: steer mice into your base with arrows, for one to four players\n"
    "on one keyboard. It plays in the terminal it is started from (at least\n"
    "80 x 25), or in a window of its own that shows the VGA text screen pixel\n"
    "for pixel; started from a desktop without a terminal, it opens the window.\n";

constexpr std::string_view kKeys =
    "Keys (change them in Options):\n"
    "  player 1: arrow keys, Enter        player 2: W D X A, Tab\n"
    "  player 3: keypad 8 6 2 4, +        player 4: U K M H, Space\n"
    "Esc in a round asks whether to quit. In the window, game controllers play\n"
    "too: in a round controller n moves player n (d-pad or left stick, A for the\n"
    "action key, Start for Esc); in the menus controller 1 is the arrow keys,\n"
    "A Enter, B Esc; any controller answers the questions (the d-pad for the\n"
    "language, A yes and B no).\n"
    "See rattledash(6).\n";

// Every line fits a terminal of 80 columns without touching its last one.
constexpr std::size_t kUsageWidth = 79;
// Where every option's description starts: two spaces after the longest
// short option; a longer option stands on a line of its own above it.
constexpr std::size_t kHelpColumn = 19;
// The length of "usage: rattledash " with its final space; it has to change with that text.
constexpr std::size_t kUsageIndent = 18;  // under the first option, after "usage: rattledash "

// The option as the usage and help show it: with the name of its value.
std::string spelled(const Option& option) {
    return std::string(option.name) + (option.value.empty() ? "" : " " + std::string(option.value));
}

// Only an exact match counts, so "--record=FILE" is not found. The test for an empty alias keeps
// an empty argument from matching the options that have none. The pointer leads into the table, so
// two finds of one option compare equal.
const Option* find(std::string_view arg) {
    for (const Option& option : kOptions) {
        if (arg == option.name || (!option.alias.empty() && arg == option.alias)) return &option;
    }
    return nullptr;
}

}  // namespace

CommandLine parseCommandLine(std::span<const char* const> args) {
    CommandLine line;
    std::vector<const Option*> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const char* arg = args[i];
        const Option* option = find(arg);
        if (option == nullptr) {
            if (line.error.empty()) line.error = "unknown argument '" + std::string(arg) + "'";
            continue;
        }
        std::string_view value;
        const bool valueLeftOut = i + 1 >= args.size() || std::string_view(args[i + 1]).empty() || args[i + 1][0] == '-';
        if (!option->value.empty() && option->valueOptional && valueLeftOut) {
            // as given without its value
        } else if (!option->value.empty()) {
            if (i + 1 >= args.size() || std::string_view(args[i + 1]).empty()) {
                if (line.error.empty()) {
                    line.error = std::string(option->name) + " needs a " + std::string(option->value) + " after it";
                }
                continue;
            }
            value = args[++i];
        }
        for (const Option* earlier : given) {
            if (!option->group.empty() && earlier->group == option->group && earlier != option && line.error.empty()) {
                line.error = std::string(earlier->name) + " and " + std::string(option->name) + " do not go together";
            }
        }
        given.push_back(option);
        option->apply(line, value);
    }
    if (line.error.empty() && line.force && line.record.empty()) line.error = "--force goes with --record";
    if (line.error.empty() && line.headless && line.replay.empty()) line.error = "--headless goes with --replay";
    if (line.error.empty() && line.spectators && !line.host) line.error = "--spectators goes with --host";
    if (line.error.empty() && line.tlsCert.empty() != line.tlsKey.empty()) {
        line.error = "--tls-cert and --tls-key go together";
    }
    if (line.error.empty() && !line.tlsCert.empty() && !line.host) line.error = "--tls-cert and --tls-key go with --host";
    if (line.error.empty() && !line.tlsCa.empty() && !line.join) line.error = "--tls-ca goes with --join";
    // A hosted game may be recorded on its host, and a replay shown to
    // guests. A guest runs no game of its own, only shows the host's: there
    // is nothing of it to record that a replay could play, and a replay
    // plays here, not from a host.
    if (line.error.empty() && line.join && !line.record.empty()) {
        line.error = "--join shows a game played on another machine: record it there (--host --record FILE)";
    }
    if (line.error.empty() && line.join && !line.replay.empty()) {
        line.error = "--join shows a game hosted elsewhere: it does not go with --replay";
    }
    // The computer plays seats of a game played here, and a replay plays the
    // computer players it recorded, at their levels: neither how many nor
    // how well means anything to a guest or a replay.
    for (const std::string_view computer : {"--computer-players", "--computer-level"}) {
        const bool asked = std::any_of(given.begin(), given.end(), [&](const Option* o) { return o->name == computer; });
        const bool noneAsked = computer == "--computer-players" && line.computerPlayers == 0;
        if (!line.error.empty() || !asked || noneAsked) continue;
        if (line.join) line.error = "--join plays a seat of a game hosted elsewhere: it does not go with " + std::string(computer);
        else if (!line.replay.empty()) line.error = "--replay plays the computer players it recorded: it does not go with " + std::string(computer);
    }
    if (line.error.empty() && line.host && line.headless) {
        line.error = "--headless shows nothing: it does not go with --host";
    }
    if (line.error.empty() && line.headless && (line.window || line.terminal)) {
        line.error = "--headless shows nothing: it does not go with --window or --terminal";
    }
    return line;
}

// Fills both usage lines in one pass over the table, so the options appear in table order.
std::string usageText() {
    std::string plays = "usage: rattledash";
    std::string answers = "       rattledash";
    bool firstAnswer = true;
    // The playing options wrap before a terminal's 80 columns, under the first.
    std::size_t lineStart = 0;
    auto addPlaying = [&](const std::string& item) {
        // The 1 is the space before the item. A line of exactly 79 characters still fits.
        if (plays.size() - lineStart + 1 + item.size() > kUsageWidth) {
            // Taken before the newline is appended; the 1 steps over it, so the indent counts
            // towards the new line's width.
            lineStart = plays.size() + 1;
            plays += "\n" + std::string(kUsageIndent, ' ') + item;
        } else {
            plays += " " + item;
        }
    };
    for (const Option& option : kOptions) {
        if (option.plays && option.group.empty()) {
            addPlaying("[" + spelled(option) + "]");
        } else if (option.plays) {
            // A group is shown once, where its first option stands.
            if (&option != std::find_if(std::begin(kOptions), std::end(kOptions),
                                        [&](const Option& o) { return o.group == option.group; })) {
                continue;
            }
            std::string names;
            // Searches the whole table because members need not be neighbours: --force stands
            // between --record and --replay, yet they show as [--record FILE | --replay FILE].
            for (const Option& member : kOptions) {
                if (member.group == option.group) names += (names.empty() ? "" : " | ") + spelled(member);
            }
            // Added as one item, so a line never breaks inside a group.
            addPlaying("[" + names + "]");
        } else {
            answers += firstAnswer ? " " : " | ";
            answers += option.name;
            firstAnswer = false;
        }
    }
    return plays + "\n" + answers + "\n";
}

std::string helpText() {
    std::string text = usageText() + "\n" + std::string(kAbout) + "\n";
    for (const Option& option : kOptions) {
        std::string line = "  " + spelled(option);
        if (line.size() + 2 > kHelpColumn) {
            text += line + "\n";
            line.clear();
        }
        line.resize(kHelpColumn, ' ');
        // The description's words, wrapped under its first.
        std::string_view rest = option.help;
        bool first = true;
        while (!rest.empty()) {
            const std::size_t end = rest.find(' ');
            const std::string_view word = rest.substr(0, end);
            if (!first && line.size() + 1 + word.size() > kUsageWidth) {
                text += line + "\n";
                line.assign(kHelpColumn, ' ');
                first = true;
            }
            line += (first ? "" : " ") + std::string(word);
            first = false;
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        text += line + "\n";
    }
    return text + "\n" + std::string(kKeys);
}

}  // namespace rd
