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
    // An option with a value: its name in the usage ("" for none), whether
    // it may be left out (then apply runs instead), and what it sets.
    std::string_view valueName = "";
    bool valueOptional = false;
    void (*applyValue)(CommandLine&, std::string_view) = nullptr;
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
    {"--host", "", true, "remote",
     "share the game with guests (browser, phone, --join)",
     [](CommandLine& l) { l.host = ""; }, "[ADDRESS][:PORT]", true,
     [](CommandLine& l, std::string_view v) { l.host = std::string(v); }},
    {"--spectators", "", true, "", "with --host: how many may watch at once (32)", nullptr, "N", false,
     [](CommandLine& l, std::string_view v) {
         unsigned n = 0;
         for (const char c : v) n = (c >= '0' && c <= '9' && n < 100000) ? n * 10 + static_cast<unsigned>(c - '0') : 100001;
         if (v.empty() || n > 100000) {
             if (l.error.empty()) l.error = "--spectators wants a number, not '" + std::string(v) + "'";
             return;
         }
         l.spectators = n;
     }},
    {"--join", "", true, "remote", "play in a seat of a game hosted elsewhere (URL: the link it shows)",
     nullptr, "URL", false, [](CommandLine& l, std::string_view v) { l.join = std::string(v); }},
    {"--help", "-h", false, "", "show this help", [](CommandLine& l) { answer(l, CommandLine::Action::help); }},
    {"--version", "", false, "", "show the version", [](CommandLine& l) { answer(l, CommandLine::Action::version); }},
};

constexpr std::string_view kAbout =
    "RATTLEDASH: steer mice into your base with arrows, for one to four players.\n"
    "It plays in the terminal it is started from (at least 80 x 25), or in a\n"
    "window showing the VGA text screen (started from a desktop, it opens one).\n";

constexpr std::string_view kKeys =
    "Keys (change them in Options):\n"
    "  player 1: arrow keys, Enter        player 2: W D X A, Tab\n"
    "  player 3: keypad 8 6 2 4, +        player 4: U K M H, Space\n"
    "Esc in a round asks whether to quit. In the window, game controllers play\n"
    "too: in a round controller n moves player n (d-pad or left stick, A for the\n"
    "action key); in the menus controller 1 is the arrow keys, A Enter, B Esc.\n"
    "See rattledash(6).\n";

constexpr std::size_t kHelpColumn = 12;  // where the help lines start, after "  "

const Option* find(std::string_view arg) {
    for (const Option& option : kOptions) {
        if (arg == option.name || (!option.alias.empty() && arg == option.alias)) return &option;
    }
    return nullptr;
}

std::string withValue(const Option& option) {
    return std::string(option.name) + (option.valueName.empty() ? "" : " " + std::string(option.valueName));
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
        for (const Option* earlier : given) {
            if (!option->group.empty() && earlier->group == option->group && earlier != option && line.error.empty()) {
                line.error = std::string(earlier->name) + " and " + std::string(option->name) + " do not go together";
            }
        }
        given.push_back(option);
        if (option->valueName.empty()) {
            option->apply(line);
            continue;
        }
        // The next argument is the value, unless it is an option and the value may be left out.
        const bool next = i + 1 < args.size() && !(option->valueOptional && args[i + 1][0] == '-');
        if (next) {
            option->applyValue(line, args[++i]);
        } else if (option->valueOptional) {
            option->apply(line);
        } else if (line.error.empty()) {
            line.error = std::string(option->name) + " wants " + std::string(option->valueName);
        }
    }
    if (line.error.empty() && line.spectators && !line.host) line.error = "--spectators goes with --host";
    return line;
}

std::string usageText() {
    // The choices that play, each "[...]", on lines of at most 79 columns.
    std::vector<std::string> choices;
    std::string answers = "       rattledash";
    bool firstAnswer = true;
    for (const Option& option : kOptions) {
        if (option.plays && option.group.empty()) {
            choices.push_back("[" + withValue(option) + "]");
        } else if (option.plays) {
            // A group is shown once, where its first option stands.
            if (&option != std::find_if(std::begin(kOptions), std::end(kOptions),
                                        [&](const Option& o) { return o.group == option.group; })) {
                continue;
            }
            std::string names;
            for (const Option& member : kOptions) {
                if (member.group == option.group) names += (names.empty() ? "" : " | ") + withValue(member);
            }
            choices.push_back("[" + names + "]");
        } else {
            answers += firstAnswer ? " " : " | ";
            answers += option.name;
            firstAnswer = false;
        }
    }
    const std::string start = "usage: rattledash";
    std::string plays = start;
    std::size_t lineStart = 0;
    for (const std::string& choice : choices) {
        if (plays.size() - lineStart + 1 + choice.size() > 79) {
            plays += "\n" + std::string(start.size(), ' ');
            lineStart = plays.size() - start.size();
        }
        plays += " " + choice;
    }
    return plays + "\n" + answers + "\n";
}

std::string helpText() {
    std::string text = usageText() + "\n" + std::string(kAbout) + "\n";
    for (const Option& option : kOptions) {
        std::string name = withValue(option);
        // A name with its value too long for the column has its help two
        // blanks after it, or on the next line when the line would be too long.
        if (name.size() < kHelpColumn) name.resize(kHelpColumn, ' ');
        else if (2 + name.size() + 2 + option.help.size() <= 79) name += "  ";
        else name += "\n" + std::string(2 + kHelpColumn, ' ');
        text += "  " + name + std::string(option.help) + "\n";
    }
    return text + "\n" + std::string(kKeys);
}

}  // namespace rd
