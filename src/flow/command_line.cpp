#include "flow/command_line.h"

#include <algorithm>
#include <string_view>

namespace rd {

namespace {

struct Option {
    std::string_view name;
    std::string_view alias;  // "" when none
    // Plays (shown as [name] in the usage), or answers and ends (help, version).
    bool plays;
    std::string_view help;
    void (*apply)(CommandLine&);
};

void answer(CommandLine& line, CommandLine::Action action) {
    if (line.action == CommandLine::Action::play) line.action = action;
}

// Add an option here: its name, its help line, what it sets.
constexpr Option kOptions[] = {
    {"--mute", "", true, "play in silence (the game keeps the same pace)", [](CommandLine& l) { l.mute = true; }},
    {"--help", "-h", false, "show this help", [](CommandLine& l) { answer(l, CommandLine::Action::help); }},
    {"--version", "", false, "show the version", [](CommandLine& l) { answer(l, CommandLine::Action::version); }},
};

constexpr std::string_view kAbout =
    "RATTLEDASH: steer mice into your base with arrows, for one to four players\n"
    "on one keyboard. Needs a terminal of at least 80 x 25.\n";

constexpr std::string_view kKeys =
    "Keys (change them in Options):\n"
    "  player 1: arrow keys, Enter        player 2: W D X A, Tab\n"
    "  player 3: keypad 8 6 2 4, +        player 4: U K M H, Space\n"
    "Esc in a round asks whether to quit. See rattledash(6).\n";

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
    for (const char* arg : args) {
        if (const Option* option = find(arg)) {
            option->apply(line);
        } else if (line.error.empty()) {
            line.error = "unknown argument '" + std::string(arg) + "'";
        }
    }
    return line;
}

std::string usageText() {
    std::string plays = "usage: rattledash";
    std::string answers = "       rattledash";
    bool firstAnswer = true;
    for (const Option& option : kOptions) {
        if (option.plays) {
            plays += " [" + std::string(option.name) + "]";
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
