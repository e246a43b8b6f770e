// SPDX-License-Identifier: GPL-2.0-or-later
#include "e2e/round_autopilot.h"

#include <algorithm>
#include <set>

#include "e2e/game_driver.h"

namespace rd::e2e {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char32_t kMarker = U'\u263B';
constexpr char32_t kBase = U'\u2593';
constexpr int kFirstRow = 2, kLastRow = 22, kFirstCol = 2, kLastCol = 21;
// A mouse seen on this many cells of one row or column within the window
// runs along it; mice crossing it leave at most one cell each. A mouse
// moves a cell a tick.
constexpr std::size_t kLineCells = 5;
constexpr std::size_t kWindow = 48;  // ticks: 1.5 s
// A line that was given an arrow is left alone this long: its mouse needs
// at most one bounce (some 40 ticks) to reach the arrow.
constexpr std::size_t kPatience = 130;
// How long the game may take to show what a key did, on the busiest machine.
constexpr Timeout kKeyLimit = 20s;

bool inField(Spot c) { return c.row >= kFirstRow && c.row <= kLastRow && c.col >= kFirstCol && c.col <= kLastCol; }

Spot stepFrom(Spot c, int dir) {
    switch (dir) {
        case 1: return {c.row - 1, c.col};
        case 2: return {c.row, c.col + 1};
        case 3: return {c.row + 1, c.col};
        default: return {c.row, c.col - 1};
    }
}

Colour playerColour(int p) { return p == 2 ? ega(48) : p == 3 ? ega(13) : standardColour(p); }

// The arrow's glyph for its direction (1 up, 2 right, 3 down, 4 left), and back.
char32_t arrowGlyph(int dir) { return dir == 1 ? U'\u2191' : dir == 2 ? U'\u2192' : dir == 3 ? U'\u2193' : U'\u2190'; }
int arrowDirOf(char32_t glyph) {
    switch (glyph) {
        case U'\u2191': return 1;
        case U'\u2192': return 2;
        case U'\u2193': return 3;
        case U'\u2190': return 4;
        default: return 0;
    }
}

}  // namespace

RoundAutopilot::RoundAutopilot(PtySession& game, std::array<PlayerControls, 3> controls)
    : game_(game), seated_(Clock::now()), controls_(std::move(controls)) {}

RoundAutopilot::Frame RoundAutopilot::now() const { return gameTicksIn(Clock::now() - seated_); }

bool RoundAutopilot::readBases(int players) {
    bases_.clear();
    for (int row = kFirstRow; row <= kLastRow; ++row) {
        for (int col = kFirstCol; col <= kLastCol; ++col) {
            if (gameCell(game_, row, col).glyph == kBase) bases_.push_back({row, col});
        }
    }
    return static_cast<int>(bases_.size()) == players;
}

bool RoundAutopilot::isBase(Spot c) const { return std::find(bases_.begin(), bases_.end(), c) != bases_.end(); }

int RoundAutopilot::miceLeft() const { return numberAt(game_, 19, 23).value_or(-1); }

void RoundAutopilot::observe(Frame frames) {
    const Frame end = now() + frames;
    while (now() < end) {
        game_.pump(10ms);
        const Frame frame = now();
        for (int row = kFirstRow; row <= kLastRow; ++row) {
            for (int col = kFirstCol; col <= kLastCol; ++col) {
                if (gameCell(game_, row, col).glyph == U'M') seen_.emplace_back(frame, Spot{row, col});
            }
        }
        while (!seen_.empty() && seen_.front().first + kWindow < frame) seen_.pop_front();
    }
}

std::vector<RoundAutopilot::Line> RoundAutopilot::mouseLines() const {
    std::map<Line, std::set<int>> cells;
    for (const auto& [when, c] : seen_) {
        cells[Line{true, c.col}].insert(c.row);
        cells[Line{false, c.row}].insert(c.col);
    }
    std::vector<Line> lines;
    for (const auto& [line, along] : cells) {
        if (along.size() >= kLineCells) lines.push_back(line);
    }
    return lines;
}

bool RoundAutopilot::throughBase(const Line& line) const {
    return std::any_of(bases_.begin(), bases_.end(),
                       [&](Spot b) { return line.vertical ? b.col == line.index : b.row == line.index; });
}

// From an arrow at `from` pointing `dir`: the first thing met is a base,
// not another player's arrow.
bool RoundAutopilot::pathClear(int player, Spot from, int dir) const {
    for (Spot c = stepFrom(from, dir); inField(c); c = stepFrom(c, dir)) {
        if (isBase(c)) return true;
        for (int q = 1; q <= 2; ++q) {
            if (q != player && arrows_[static_cast<std::size_t>(q)] == c) return false;
        }
    }
    return false;
}

std::vector<Spot> RoundAutopilot::route(Spot from, Spot to) const {
    std::map<Spot, Spot> cameFrom;
    std::deque<Spot> queue = {from};
    cameFrom[from] = from;
    while (!queue.empty()) {
        const Spot c = queue.front();
        queue.pop_front();
        if (c == to) break;
        for (int dir = 1; dir <= 4; ++dir) {
            const Spot n = stepFrom(c, dir);
            if (!inField(n) || isBase(n) || cameFrom.count(n) != 0) continue;
            cameFrom[n] = c;
            queue.push_back(n);
        }
    }
    std::vector<Spot> path;
    if (cameFrom.count(to) == 0) return path;
    for (Spot c = to; !(c == from); c = cameFrom[c]) path.push_back(c);
    std::reverse(path.begin(), path.end());
    return path;
}

std::optional<RoundAutopilot::Plan> RoundAutopilot::plan(const Line& line, int player) const {
    std::optional<Plan> best;
    for (const Spot base : bases_) {
        Spot target;
        int dir;
        if (line.vertical) {
            target = {base.row, line.index};
            dir = base.col > line.index ? 2 : 4;
        } else {
            target = {line.index, base.col};
            dir = base.row > line.index ? 3 : 1;
        }
        if (isBase(target) || !pathClear(player, target, dir)) continue;
        const std::size_t steps = route(players_[static_cast<std::size_t>(player)], target).size();
        if (!(players_[static_cast<std::size_t>(player)] == target) && steps == 0) continue;
        if (!best || steps < best->steps) best = Plan{player, target, dir, steps};
    }
    return best;
}

std::optional<Spot> RoundAutopilot::findMarker(int p) const {
    for (int row = kFirstRow; row <= kLastRow; ++row) {
        for (int col = kFirstCol; col <= kLastCol; ++col) {
            const ScreenCell c = gameCell(game_, row, col);
            if (c.glyph == kMarker && c.fg == playerColour(p)) return Spot{row, col};
        }
    }
    return std::nullopt;
}

void RoundAutopilot::action(int p, int presses) {
    const auto i = static_cast<std::size_t>(p);
    std::string batch;
    for (int n = 0; n < presses; ++n) {
        batch += controls_[i].action;
        if (arrows_[i] == players_[i]) {
            dirs_[i] = dirs_[i] % 4 + 1;  // standing on it: a turn
        } else {
            arrows_[i] = players_[i];  // laid here, or moved here from elsewhere
            ++placed_;
        }
    }
    game_.type(batch);
    confirmArrow(p, presses);
}

bool RoundAutopilot::keysTaken(Frame typedAt, int keys) const {
    // Read from the terminal, then taken from the keyboard three a tick.
    return game_.unreadInput() == 0 && now() >= typedAt + static_cast<Frame>(keys / 3 + 2);
}

void RoundAutopilot::confirmArrow(int p, int keys) {
    const auto i = static_cast<std::size_t>(p);
    const Frame typedAt = now();
    if (!arrows_[i]) return;
    const Spot at = *arrows_[i];
    // Player 2's marker and arrow are drawn after player 1's arrow.
    const bool hidden = p == 1 && (players_[2] == at || arrows_[2] == at);
    auto shows = [&](char32_t glyph) {
        const ScreenCell c = gameCell(game_, at.row, at.col);
        return c.glyph == glyph && c.fg == standardColour(5) && c.bg == standardColour(7);
    };
    const bool confirmed =
        game_.waitFor([&] { return keysTaken(typedAt, keys) && (hidden || shows(arrowGlyph(dirs_[i]))); }, kKeyLimit);
    if (confirmed || hidden) return;
    const int shown = arrowDirOf(gameCell(game_, at.row, at.col).glyph);
    log_ += "player " + std::to_string(p) + ": arrow at (" + std::to_string(at.row) + ", " + std::to_string(at.col) +
            ") shows direction " + std::to_string(shown) + ", not " + std::to_string(dirs_[i]) + "\n";
    if (shown != 0) dirs_[i] = shown;
}

bool RoundAutopilot::walk(int p, Spot to) {
    const auto i = static_cast<std::size_t>(p);
    for (int attempt = 0; attempt < 6 && !(players_[i] == to); ++attempt) {
        const std::vector<Spot> path = route(players_[i], to);
        if (path.empty()) return false;
        std::string batch;
        int keys = 0;
        Spot at = players_[i];
        for (std::size_t n = 0; n < path.size() && n < 6; ++n, ++keys) {
            const Spot next = path[n];
            batch += next.row < at.row ? controls_[i].up
                   : next.col > at.col ? controls_[i].right
                   : next.row > at.row ? controls_[i].down
                                       : controls_[i].left;
            at = next;
        }
        const Frame typedAt = now();
        game_.type(batch);
        // Seen there, or hidden under an arrow drawn after the marker and
        // seen nowhere else.
        const bool arrived = game_.waitFor(
            [&] {
                if (!keysTaken(typedAt, keys)) return false;
                const ScreenCell c = gameCell(game_, at.row, at.col);
                if (c.glyph == kMarker && c.fg == playerColour(p)) return true;
                return arrowDirOf(c.glyph) != 0 && !findMarker(p);
            },
            kKeyLimit);
        if (arrived) {
            players_[i] = at;
        } else if (const auto seen = findMarker(p)) {
            players_[i] = *seen;
        } else {
            players_[i] = at;
        }
    }
    return players_[i] == to;
}

void RoundAutopilot::execute(const Plan& plan) {
    const int p = plan.player;
    const auto i = static_cast<std::size_t>(p);
    log_ += "player " + std::to_string(p) + ": arrow " + std::to_string(plan.dir) + " at (" +
            std::to_string(plan.target.row) + ", " + std::to_string(plan.target.col) + ")\n";
    // Turned where the player stands, then moved onto the line already
    // pointing the right way: a mouse meeting it mid-turn would go astray.
    const int turns = (plan.dir - dirs_[i] + 4) % 4;
    if (turns > 0) {
        if (!(arrows_[i] == players_[i])) action(p);
        action(p, turns);
    }
    if (!walk(p, plan.target)) return;
    if (!(arrows_[i] == plan.target)) action(p);
}

bool RoundAutopilot::playToTheEnd(std::size_t ticks) {
    const Frame end = now() + ticks;
    while (now() < end) {
        if (miceLeft() == 0) return true;
        observe(3);
        const Frame frame = now();
        for (const Line& line : mouseLines()) {
            if (throughBase(line)) continue;
            const auto done = handled_.find(line);
            if (done != handled_.end() && frame < done->second + kPatience) continue;
            // Players take turns; the other one steps in when a turn cannot be planned.
            std::optional<Plan> chosen = plan(line, nextPlayer_);
            if (!chosen) chosen = plan(line, 3 - nextPlayer_);
            if (!chosen) continue;
            execute(*chosen);
            nextPlayer_ = 3 - chosen->player;
            handled_[line] = now();
            break;
        }
    }
    return miceLeft() == 0;
}

}  // namespace rd::e2e
