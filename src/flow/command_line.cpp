#include "flow/command_line.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace rd {

namespace {

struct Option {
    std::string_view name;
    std::string_view alias;  // "" when none
    // Plays (shown as [name] in the usage), or answers and ends (help, version).
    bool plays;
    // Options of one group exclude each other (shown as [a | b]); "" for none.
    std::string_view group;
    std::string_view help;
    void (*apply)(CommandLine&);
};

void answer(CommandLine& line, CommandLine::Action action) {
    if (line.action == CommandLine::Action::play) line.action = action;
}

// Add an option here: its name, its help line, what it sets.
constexpr Option kOptions[] = {
    {"--window", "", true, "host", "play in a window (Alt+Enter: full screen and back)",
     [](CommandLine& l) { l.window = true; }},
    {"--terminal", "", true, "host", "play in the terminal, even without one (then it says why not)",
     [](CommandLine& l) { l.terminal = true; }},
    {"--mute", "", true, "", "play in silence (the game keeps the same pace)", [](CommandLine& l) { l.mute = true; }},
    {"--calm", "", true, "", "soften the flashes: the colours change at most three times a second",
     [](CommandLine& l) { l.calm = true; }},
    {"--help", "-h", false, "", "show this help", [](CommandLine& l) { answer(l, CommandLine::Action::help); }},
    {"--version", "", false, "", "show the version", [](CommandLine& l) { answer(l, CommandLine::Action::version); }},
};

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

constexpr std::size_t kHelpColumn = 12;  // where the help lines start, after "  "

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
    for (const char* arg : args) {
        const Option* option = find(arg);
        if (option == nullptr) {
            if (line.error.empty()) line.error = "unknown argument '" + std::string(arg) + "'";
            continue;
        }
        for (const Option* earlier : given) {
            if (!option->group.empty() && earlier->group == option->group && earlier != option && line.error.empty()) {
                line.error = std::string(earlier->name) + " and " + std::string(option->name) + " do not go together";
            }
        }
        given.push_back(option);
        option->apply(line);
    }
    return line;
}

std::string usageText() {
    std::string plays = "usage: rattledash";
    std::string answers = "       rattledash";
    bool firstAnswer = true;
    for (const Option& option : kOptions) {
        if (option.plays && option.group.empty()) {
            plays += " [" + std::string(option.name) + "]";
        } else if (option.plays) {
            // A group is shown once, where its first option stands.
            if (&option != std::find_if(std::begin(kOptions), std::end(kOptions),
                                        [&](const Option& o) { return o.group == option.group; })) {
                continue;
            }
            std::string names;
            for (const Option& member : kOptions) {
                if (member.group == option.group) names += (names.empty() ? "" : " | ") + std::string(member.name);
            }
            plays += " [" + names + "]";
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
        std::string name(option.name);
        name.resize(std::max(name.size() + 1, kHelpColumn), ' ');
        text += "  " + name + std::string(option.help) + "\n";
    }
    return text + "\n" + std::string(kKeys);
}

}  // namespace rd
