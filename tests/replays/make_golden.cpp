// SPDX-License-Identifier: GPL-2.0-or-later
// Makes the golden replays in tests/replays/: the real game, recording, in
// a pseudo-terminal, played the way the end-to-end tests play it (one, where
// players walk to a cell by the board they see, on the virtual host). Not a
// test: run it by hand (rd_make_golden_replays OUTPUT_DIR) when the game
// changes on purpose, and commit what it writes.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "e2e/game_driver.h"
#include "e2e/round_autopilot.h"
#include "flow/game.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "replay/recording_host.h"
#include "replay/replay_file.h"
#include "round/scripted_setup.h"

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
// more (with the distinct colours asked for, D then gives the game's colours
// back: the recording holds the terminal's answer, distinct); the rules
// page; Exit.
bool spanishOptionsSession(const std::string& file, bool distinctColours) {
    auto g = distinctColours ? recording(file, {"--distinct-colours"}) : recording(file);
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
    if (distinctColours) {
        if (!g->waitFor([&] { return textAt(*g, 21, 56, 11) == "ACTIVADO   "; }, 10s)) return false;
        g->type("d");
        if (!g->waitFor([&] { return textAt(*g, 21, 56, 11) == "DESACTIVADO"; }, 10s)) return false;
    }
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

bool spanishOptions(const std::string& file) { return spanishOptionsSession(file, false); }
bool spanishOptionsColours(const std::string& file) { return spanishOptionsSession(file, true); }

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

// Three players stack their arrows on one cell among 450 mice, each
// pointing its own way (1 right, 2 down, 3 left, laid in that order, so 3's
// is on top); then player 1 lays theirs elsewhere and the cell takes player
// 2's, the first other arrow still lying there, which the mice running over
// it follow for ten seconds; Esc and Y; Exit. Played on the virtual host,
// which lets the players walk to the cell by the board they see without a
// clock to race, and recorded as any session is.
class StackedArrows {
  public:
    explicit StackedArrows(rd::VirtualHost& host) : host_(host) {
        host_.deadline = rd::kPitHz * 900;
        host_.onIdle = [this] { look(); };
        host_.onWait = [this] { look(); };
    }
    void attach(rd::Machine& machine) { machine_ = &machine; }
    void detach() { machine_ = nullptr; }
    bool done() const { return phase_ == Phase::done; }
    const std::string& failure() const { return failure_; }

  private:
    enum class Phase { language, menu, setup, ready, go, stack, share, follow, quit, exit, done };
    struct Cell {
        int row, col;
    };

    const rd::TextConsole& screen() const { return machine_->console; }
    bool shows(int row, int col, std::string_view utf8) const {
        const std::string want = rd::cp437(utf8);
        return screen().rowText(row).compare(static_cast<std::size_t>(col - 1), want.size(), want) == 0;
    }
    bool menu() const { return screen().width() == 80 && screen().palette(0) == 63 && screen().charAt(18, 34) == 16; }
    bool playing() const {
        return screen().width() == 40 && shows(5, 23, "PLAYER 1") &&
               screen().rowText(1).find_first_not_of(' ') == std::string::npos;
    }
    // Floor, an arrow, a marker, a mouse or the cat: anything but a wall or a base.
    bool walkable(int row, int col) const {
        if (row < 2 || row > 22 || col < 2 || col > 21) return false;
        const std::uint8_t ch = screen().charAt(row, col);
        return ch != rd::kBlocked && ch != rd::kBase;
    }
    // The moves (controls 1..4) from `from` to `to` over walkable cells, shortest first.
    std::vector<int> path(Cell from, Cell to) const {
        static constexpr int kDy[] = {0, -1, 0, 1, 0};
        static constexpr int kDx[] = {0, 0, 1, 0, -1};
        std::map<std::pair<int, int>, std::pair<std::pair<int, int>, int>> came;  // cell -> (previous, move)
        std::deque<std::pair<int, int>> open = {{from.row, from.col}};
        came[{from.row, from.col}] = {{0, 0}, 0};
        while (!open.empty()) {
            const auto [row, col] = open.front();
            open.pop_front();
            if (row == to.row && col == to.col) break;
            for (int move = 1; move <= 4; ++move) {
                const std::pair<int, int> next{row + kDy[move], col + kDx[move]};
                if (!walkable(next.first, next.second) || came.count(next) != 0) continue;
                came[next] = {{row, col}, move};
                open.push_back(next);
            }
        }
        std::vector<int> moves;
        if (came.count({to.row, to.col}) == 0) return moves;
        for (std::pair<int, int> at{to.row, to.col}; at != std::pair<int, int>{from.row, from.col};) {
            const auto& [previous, move] = came[at];
            moves.insert(moves.begin(), move);
            at = previous;
        }
        return moves;
    }
    rd::KeyString key(int player, int control) const {
        static const char* const kKeys[4][6] = {{"", "", "", "", "", ""},
                                                {"", "\0H", "\0M", "\0P", "\0K", "\r"},
                                                {"", "w", "d", "x", "a", "\t"},
                                                {"", "8", "6", "2", "4", "+"}};
        const char* k = kKeys[player][control];
        return k[0] == '\0' && control != 5 ? rd::KeyString(k, 2) : rd::KeyString(k);
    }
    // Walks player p to `to` and presses the action key `presses` times there.
    bool walkAndAct(int p, Cell to, int presses) {
        const std::vector<int> moves = path(at_[p], to);
        if (moves.empty() && (at_[p].row != to.row || at_[p].col != to.col)) {
            failure_ = "player " + std::to_string(p) + " finds no way to the cell";
            return false;
        }
        for (const int move : moves) typing_.push_back(key(p, move));
        for (int i = 0; i < presses; ++i) typing_.push_back(key(p, 5));
        at_[p] = to;
        return true;
    }
    // The walkable cell nearest the middle of the field that every player can reach.
    std::optional<Cell> meetingCell() const {
        std::optional<Cell> best;
        int bestDistance = 1000;
        for (int row = 2; row <= 22; ++row) {
            for (int col = 2; col <= 21; ++col) {
                const int distance = std::abs(row - 12) + std::abs(col - 11);
                if (!walkable(row, col) || screen().charAt(row, col) == 2 || distance >= bestDistance) continue;
                bool all = true;
                for (int p = 1; p <= 3 && all; ++p) all = !path(at_[p], {row, col}).empty();
                if (all) {
                    best = Cell{row, col};
                    bestDistance = distance;
                }
            }
        }
        return best;
    }

    void look() {
        if (machine_ == nullptr) return;
        if (!typing_.empty()) {
            if (machine_->keyboard.waiting() == 0 && host_.keysPending() == 0) {
                host_.type(typing_.front());
                typing_.pop_front();
            }
            return;
        }
        if (machine_->keyboard.waiting() != 0 || host_.keysPending() != 0) return;
        switch (phase_) {
            case Phase::language:
                if (shows(8, 1, "2 = Español")) {
                    typing_.push_back("1");
                    phase_ = Phase::menu;
                }
                break;
            case Phase::menu:
                if (menu()) {
                    typing_.push_back("\r");
                    phase_ = Phase::setup;
                }
                break;
            case Phase::setup:
                if (screen().width() == 40 && shows(1, 1, "How many players?")) {
                    const std::vector<rd::KeyString> keys = rd::setupKeys(3, 450, 1);
                    typing_.assign(keys.begin(), keys.end());
                    phase_ = Phase::ready;
                }
                break;
            case Phase::ready:
                if (shows(1, 12, " R  E  A  D  Y  ? ")) {
                    typing_.push_back("x");
                    phase_ = Phase::go;
                }
                break;
            case Phase::go:
                // Keys typed before the countdown ends are never read.
                if (shows(1, 18, "GO!!")) phase_ = Phase::stack;
                break;
            case Phase::stack:
                if (playing()) {
                    const std::optional<Cell> cell = meetingCell();
                    if (!cell) {
                        failure_ = "no cell that all three players can reach";
                        phase_ = Phase::done;
                        return;
                    }
                    cell_ = *cell;
                    // Laid, then turned: 1 right, 2 down, 3 left.
                    for (int p = 1; p <= 3; ++p) {
                        if (!walkAndAct(p, cell_, 1 + p)) phase_ = Phase::done;
                    }
                    if (phase_ != Phase::done) phase_ = Phase::share;
                }
                break;
            case Phase::share: {
                // Player 1 steps off the cell and lays their arrow there.
                for (const Cell next : {Cell{cell_.row, cell_.col + 1}, Cell{cell_.row, cell_.col - 1},
                                        Cell{cell_.row + 1, cell_.col}, Cell{cell_.row - 1, cell_.col}}) {
                    if (walkable(next.row, next.col) && screen().charAt(next.row, next.col) != 2) {
                        walkAndAct(1, next, 1);
                        followUntil_ = host_.now() + 10 * rd::kPitHz;
                        phase_ = Phase::follow;
                        return;
                    }
                }
                failure_ = "player 1 cannot step off the cell";
                phase_ = Phase::done;
                break;
            }
            case Phase::follow:
                if (host_.now() >= followUntil_) {
                    typing_.push_back("\x1b");
                    phase_ = Phase::quit;
                }
                break;
            case Phase::quit:
                if (shows(1, 2, "QUIT GAME? [Y/N]")) {
                    typing_.push_back("y");
                    phase_ = Phase::exit;
                }
                break;
            case Phase::exit:
                if (menu()) {
                    typing_.push_back(rd::KeyString("\0H", 2));
                    typing_.push_back("\r");
                    phase_ = Phase::done;
                }
                break;
            case Phase::done: break;
        }
    }

    rd::VirtualHost& host_;
    rd::Machine* machine_ = nullptr;
    Phase phase_ = Phase::language;
    std::deque<rd::KeyString> typing_;
    std::array<Cell, 4> at_ = {Cell{0, 0}, Cell{2, 2}, Cell{2, 21}, Cell{22, 2}};
    Cell cell_{0, 0};
    rd::Pit followUntil_ = 0;
    std::string failure_;
};

bool stackedArrows(const std::string& file) {
    std::string why;
    rd::replay::FileOutput::Refusal refusal{};
    const auto output = rd::replay::FileOutput::create(file, true, why, refusal);
    if (!output) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return false;
    }
    rd::VirtualHost host(50000.0);
    StackedArrows players(host);
    rd::replay::RecordingHost recorder(host, *output, "virtual");
    try {
        rd::Machine machine(recorder, nullptr);
        recorder.watchRandom(machine.rng);
        players.attach(machine);
        rd::runGame(machine);
        players.detach();
    } catch (const rd::VirtualTimeExceeded&) {
        std::fprintf(stderr, "the session never came to its end\n");
        return false;
    }
    recorder.finish();
    if (!players.failure().empty()) std::fprintf(stderr, "%s\n", players.failure().c_str());
    return players.done() && players.failure().empty() && recorder.failure().empty();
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
        {"stacked_arrows.rdr", stackedArrows},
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
