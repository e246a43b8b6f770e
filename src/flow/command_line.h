// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's command line: a table of options, each with its help line
// and what it sets, read in one pass. Any argument the table does not know
// makes the whole command line bad, whatever else comes with it, so that
// `--version --bogus` is refused rather than half obeyed; so do two options
// of one group (`--window --terminal`), which exclude each other.
#include <optional>
#include <span>
#include <string>

namespace rd {

struct CommandLine {
    enum class Action { play, help, version };
    // The first of --help and --version given wins; play otherwise.
    Action action = Action::play;
    bool mute = false;
    bool calm = false;
    // --distinct-colours: the players in colours that every player tells apart.
    bool distinctColours = false;
    // Where to play, when asked: --window or --terminal, never both.
    bool window = false;
    bool terminal = false;
    // --record FILE: record the session into FILE; --force lets it replace
    // a file that exists.
    std::string record;
    bool force = false;
    // --replay FILE: play a recorded session; --headless: as fast as the
    // machine can, showing nothing, and say whether it matched.
    std::string replay;
    bool headless = false;
    // --host [ADDRESS][:PORT]: share the game with guests ("" for the default address).
    std::optional<std::string> host;
    // --spectators N with --host: how many may watch at once.
    std::optional<unsigned> spectators;
    // --join URL: play in a seat of a game hosted elsewhere.
    std::optional<std::string> join;
    // --tls-cert FILE --tls-key FILE with --host: serve https and wss with them.
    std::string tlsCert;
    std::string tlsKey;
    // --tls-ca FILE with --join: trust the host's certificate if it leads to one in FILE.
    std::string tlsCa;
    // --computer-players N (0..4): how many of a round's players the
    // computer plays, the last seats; --computer-level easy|normal|hard.
    // Options can change both later.
    int computerPlayers = 0;
    int computerLevel = 2;
    // Not empty when the command line is bad: one line saying why.
    std::string error;
};

// args: the arguments after the program's name.
CommandLine parseCommandLine(std::span<const char* const> args);

// "usage: ..." lines, each ending in a newline.
std::string usageText();
// The usage, a blank line, then what --help shows.
std::string helpText();

}  // namespace rd
