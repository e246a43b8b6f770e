// Makes the golden replays in tests/replays/: the real game, recording, in
// a pseudo-terminal, played the way the end-to-end tests play it. Not a
// test: run it by hand (rd_make_golden_replays OUTPUT_DIR) when the game
// changes on purpose, and commit what it writes.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "e2e/game_driver.h"
#include "e2e/round_autopilot.h"

namespace {

using namespace rd::e2e;

std::unique_ptr<PtySession> recording(const std::string& file, const std::vector<std::string>& more = {}) {
    std::remove(file.c_str());
    GameOptions options;
    options.args = {"--mute", "--record", file};
    options.args.insert(options.args.end(), more.begin(), more.end());
    return startGame(options);
}

bool exitFromMenu(PtySession& g, int language) {
    if (!waitForMenu(g, language, 18, 20s)) return false;
    g.type(keys::up);
    if (!waitForMenu(g, language, 21, 4s)) return false;
    g.type(keys::enter);
    const std::optional<int> status = g.waitExit(20s);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Spanish; Options: player 1's action becomes J, the cat goes off and eats
// more; the rules page; Exit.
bool spanishOptions(const std::string& file) {
    auto g = recording(file);
    if (!answerLanguage(*g, 2) || !skipSplash(*g) || !waitForMenu(*g, 2)) return false;
    g->type(keys::down);
    if (!waitForMenu(*g, 2, 19, 4s)) return false;
    g->type(keys::enter);
    if (!g->waitForText("CONFIGURACI", 0, 10s)) return false;
    for (int i = 0; i < 4; ++i) g->type(keys::down);
    g->type(keys::enter);
    if (!g->waitFor([&] { return textAt(*g, 15, 17, 1) == "_"; }, 10s)) return false;
    g->type("j");
    if (!g->waitFor([&] { return textAt(*g, 15, 17, 10) == "J         "; }, 10s)) return false;
    g->type("g");
    if (!g->waitForText("DESACTIVADO", 17, 10s)) return false;
    g->type("+");
    g->type("+");
    if (!g->waitFor([&] { return textAt(*g, 17, 62, 3) == " 7 "; }, 10s)) return false;
    g->type(keys::esc);
    if (!waitForMenu(*g, 2, 18, 10s)) return false;
    g->type(keys::down);
    g->type(keys::down);
    if (!waitForMenu(*g, 2, 20, 4s)) return false;
    g->type(keys::enter);
    g->pump(3s);  // the rules page
    g->type(" ");
    return exitFromMenu(*g, 2);
}

// Spanish, with the distinct colours; Options: player 1's action becomes J,
// the cat goes off and eats more, D gives the game's colours back (the
// recording holds the terminal's answer: distinct); the rules page; Exit.
bool spanishOptionsColours(const std::string& file) {
    auto g = recording(file, {"--distinct-colours"});
    if (!answerLanguage(*g, 2) || !skipSplash(*g) || !waitForMenu(*g, 2)) return false;
    g->type(keys::down);
    if (!waitForMenu(*g, 2, 19, 4s)) return false;
    g->type(keys::enter);
    if (!g->waitForText("CONFIGURACI", 0, 10s)) return false;
    for (int i = 0; i < 4; ++i) g->type(keys::down);
    g->type(keys::enter);
    if (!g->waitFor([&] { return textAt(*g, 15, 17, 1) == "_"; }, 10s)) return false;
    g->type("j");
    if (!g->waitFor([&] { return textAt(*g, 15, 17, 10) == "J         "; }, 10s)) return false;
    g->type("g");
    if (!g->waitForText("DESACTIVADO", 17, 10s)) return false;
    g->type("+");
    g->type("+");
    if (!g->waitFor([&] { return textAt(*g, 17, 62, 3) == " 7 "; }, 10s)) return false;
    if (!g->waitFor([&] { return textAt(*g, 21, 56, 11) == "ACTIVADO   "; }, 10s)) return false;
    g->type("d");
    if (!g->waitFor([&] { return textAt(*g, 21, 56, 11) == "DESACTIVADO"; }, 10s)) return false;
    g->type(keys::esc);
    if (!waitForMenu(*g, 2, 18, 10s)) return false;
    g->type(keys::down);
    g->type(keys::down);
    if (!waitForMenu(*g, 2, 20, 4s)) return false;
    g->type(keys::enter);
    g->pump(3s);  // the rules page
    g->type(" ");
    return exitFromMenu(*g, 2);
}

// Four players and the cat, 4 mice on stage 1, herded home by players 1
// and 2; then No to play again, and Exit.
bool fourPlayersWithTheCat(const std::string& file) {
    auto g = recording(file);
    if (!reachMenu(*g) || !startRound(*g, 4, 4)) return false;
    RoundAutopilot pilot(*g, {PlayerControls{},
                              PlayerControls{std::string(keys::up), std::string(keys::right), std::string(keys::down),
                                             std::string(keys::left), std::string(keys::enter)},
                              PlayerControls{"w", "d", "x", "a", "\t"}});
    if (!pilot.readBases(4)) return false;
    // Players 3 and 4 take a few steps of their own.
    g->type("2");
    g->type("m");
    g->type("+");
    g->type(" ");
    if (!pilot.playToTheEnd(9000)) {
        std::fprintf(stderr, "%s\n%s", pilot.log().c_str(), g->screenDump().c_str());
        return false;
    }
    // The winner's banner cycles its colours until a key.
    g->pump(2s);
    g->type(" ");
    if (!g->waitFor([&] { return gameRow(*g, 13).find("Play again? [Y/N]") != std::string::npos; }, 30s)) return false;
    g->type("n");
    return exitFromMenu(*g, 1);
}

// Two players walk and lay arrows among 450 mice; Esc and Y; Exit.
bool roundQuit(const std::string& file) {
    auto g = recording(file);
    if (!reachMenu(*g) || !startRound(*g, 2, 450)) return false;
    const char* steps[] = {"\x1b[C", "\x1b[C", "\x1b[B", "\r", "x", "x", "a", "\t", "\x1b[B", "\r", "d", "\t"};
    for (const char* key : steps) {
        g->type(key);
        g->pump(250ms);
    }
    g->pump(2s);
    g->type(keys::esc);
    if (!g->waitFor([&] { return gameRow(*g, 1).find("QUIT GAME? [Y/N]") != std::string::npos; }, 10s)) return false;
    g->type("y");
    return exitFromMenu(*g, 1);
}

// A round ended from outside by SIGTERM.
bool endedBySigterm(const std::string& file) {
    auto g = recording(file);
    if (!reachMenu(*g) || !startRound(*g, 3, 200)) return false;
    for (const char* key : {"\x1b[B", "\x1b[B", "\r", "x", "d", "\t", "8", "4", "+"}) {
        g->type(key);
        g->pump(300ms);
    }
    g->pump(2s);
    g->sendSignal(SIGTERM);
    const std::optional<int> status = g->waitExit(10s);
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rd_make_golden_replays OUTPUT_DIR [NAME...] (RD_BUILD_DIR names the build)\n");
        return 2;
    }
    const std::vector<std::string> only(argv + 2, argv + argc);
    const std::string dir = argv[1];
    struct Golden {
        const char* name;
        std::function<bool(const std::string&)> make;
    };
    const Golden goldens[] = {
        {"spanish_options.rdr", spanishOptions},
        {"spanish_options_colours.rdr", spanishOptionsColours},
        {"four_players_cat.rdr", fourPlayersWithTheCat},
        {"round_quit.rdr", roundQuit},
        {"sigterm.rdr", endedBySigterm},
    };
    int failures = 0;
    for (const Golden& golden : goldens) {
        if (!only.empty() && std::find(only.begin(), only.end(), golden.name) == only.end()) continue;
        const bool made = golden.make(dir + "/" + golden.name);
        std::printf("%s: %s\n", golden.name, made ? "made" : "FAILED");
        std::fflush(stdout);
        failures += made ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
