// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The whole game on a virtual PC, played by a script that watches the
// screen. Each step waits until the game has taken every key typed so far
// and the screen shows what the step looks for, at the moment the step asks
// for (the rest of a poll loop, a wait of a paced loop, or either), and then
// types its keys. Watchers see the screen at every wait and rest.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flow/game.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "round/round_script.h"
#include "round/round_state.h"

namespace rd::test {

// --- Reading the screen ------------------------------------------------------

// Whether the screen shows this text (UTF-8, as the game's texts are written
// in the sources) from (row, col).
inline bool shows(const TextConsole& console, int row, int col, std::string_view utf8) {
    const std::string want = cp437(utf8);
    const auto from = static_cast<std::size_t>(col - 1);
    const std::string line = console.rowText(row);
    return from + want.size() <= line.size() && line.compare(from, want.size(), want) == 0;
}

// Whether `count` cells from (row, col) all have this attribute.
inline bool drawnIn(const TextConsole& console, int row, int col, int count, int attr) {
    for (int c = col; c < col + count; ++c) {
        if (console.attrAt(row, c) != attr) return false;
    }
    return true;
}

inline bool rowBlank(const TextConsole& console, int row) {
    return console.rowText(row).find_first_not_of(' ') == std::string::npos;
}

// A text as the options grid shows a key's name: padded to its 10 columns.
inline std::string nameField(std::string_view utf8) {
    std::string out = cp437(utf8);
    out.resize(10, ' ');
    return out;
}

// The mice-left figure of the side panel (row 19, digits from column 24).
inline int miceLeftShown(const TextConsole& console) {
    return static_cast<int>(std::strtol(console.rowText(19).substr(22, 6).c_str(), nullptr, 10));
}

struct Spot {
    int row = 0;
    int col = 0;
    bool operator==(const Spot&) const = default;
};

inline bool inField(Spot s) { return s.row >= 2 && s.row <= 22 && s.col >= 2 && s.col <= 21; }

// Cells of the playing field that show this glyph in this attribute.
inline std::vector<Spot> cellsShowing(const TextConsole& console, std::uint8_t glyph, int attr) {
    std::vector<Spot> found;
    for (int row = 2; row <= 22; ++row) {
        for (int col = 2; col <= 21; ++col) {
            if (console.charAt(row, col) == glyph && console.attrAt(row, col) == attr) found.push_back({row, col});
        }
    }
    return found;
}

// Whether the playing field shows the cat's "G", in any colour.
inline bool catShown(const TextConsole& console) {
    for (int row = 2; row <= 22; ++row) {
        for (int col = 2; col <= 21; ++col) {
            if (console.charAt(row, col) == 'G') return true;
        }
    }
    return false;
}

// The playing field as glyphs and attributes, to compare two rounds.
inline std::string fieldImage(const TextConsole& console) {
    std::string out;
    for (int row = 2; row <= 22; ++row) {
        for (int col = 2; col <= 21; ++col) {
            out += static_cast<char>(console.charAt(row, col));
            out += static_cast<char>(console.attrAt(row, col));
        }
    }
    return out;
}

inline constexpr int kMouseAttr = attrOf(0, 7);
inline constexpr int kCursorGlyph = 16;

// --- Player 1 herding mice from what the screen shows ------------------------

// Player 1's five keys, in key-map order.
struct Controls {
    KeyString up, right, down, left, action;
};

// Herds the mice of a one-player round on the open stage into player 1's
// base, reading only the screen. A mouse seen at (r, c) runs either along
// row r or along column c: the herder first lays its arrow where row r
// crosses the base's column, pointing at the base, and waits; if no mouse
// comes in, it tries where column c crosses the base's row. Any mouse that
// steps onto such an arrow runs straight into the base. The herder keeps
// its own account of where the player and the arrow are, from the keys it
// has pressed, since the arrow's glyph hides the player standing on it.
class ScreenHerder {
  public:
    ScreenHerder(const TextConsole& console, Controls controls) : console_(console), keys_(std::move(controls)) {}

    // The key to press now, or nothing to wait. Called at a wait of the
    // tick loop once the game has taken the previous key.
    std::optional<KeyString> next(Pit now) {
        if (base_.row == 0) {
            const std::vector<Spot> bases = cellsShowing(console_, kBase, attrOf(1, 0));
            if (bases.size() != 1) return std::nullopt;
            base_ = bases.front();
        }
        const int left = miceLeftShown(console_);
        if (left <= 0) return std::nullopt;
        if (plan_ && left < plan_->miceLeftAtStart) plan_.reset();  // one went in: look again
        if (plan_ && plan_->readySince >= 0 && now - plan_->readySince > kPatience) {
            if (plan_->alongColumn) {
                plan_.reset();
            } else {
                plan_ = planFor(plan_->origin, true, left);
            }
        }
        if (!plan_) {
            const std::vector<Spot> mice = cellsShowing(console_, 'M', kMouseAttr);
            if (mice.empty()) return std::nullopt;
            plan_ = planFor(mice[static_cast<std::size_t>(picks_++) % mice.size()], false, left);
        }
        Plan& plan = *plan_;
        if (plan.arrowNeeded) {
            if (me_ != plan.target) {
                const std::optional<int> control = firstStep(plan.target);
                if (!control) {
                    plan_.reset();
                    return std::nullopt;
                }
                me_ = neighbour(me_, *control);
                return keyFor(*control);
            }
            if (arrowAt_ != me_) {
                arrowAt_ = me_;  // laid here, pointing as it did before
                ++actionPresses_;
                return keys_.action;
            }
            if (arrowDir_ != plan.arrowDir) {
                arrowDir_ = arrowDir_ % 4 + 1;  // turned clockwise
                ++actionPresses_;
                return keys_.action;
            }
        }
        if (plan.readySince < 0) plan.readySince = now;
        return std::nullopt;
    }

    int actionPresses() const { return actionPresses_; }

  private:
    // A mouse runs a row of 20 cells there and back in about 40 ticks.
    static constexpr Pit kTickPit = 18 * kPitPerUnit;
    static constexpr Pit kPatience = 60 * kTickPit;

    struct Plan {
        Spot origin;
        bool alongColumn = false;  // the guess: the mouse runs along the origin's column
        Spot target;
        int arrowDir = 1;
        bool arrowNeeded = true;
        Pit readySince = -1;
        int miceLeftAtStart = 0;
    };

    Plan planFor(Spot origin, bool alongColumn, int miceLeft) const {
        Plan plan;
        plan.origin = origin;
        plan.alongColumn = alongColumn;
        plan.miceLeftAtStart = miceLeft;
        if (alongColumn) {
            plan.target = {base_.row, origin.col};
            plan.arrowDir = origin.col < base_.col ? 2 : 4;  // right or left, at the base
            plan.arrowNeeded = origin.col != base_.col;
        } else {
            plan.target = {origin.row, base_.col};
            plan.arrowDir = origin.row < base_.row ? 3 : 1;  // down or up, at the base
            plan.arrowNeeded = origin.row != base_.row;
        }
        return plan;
    }

    static Spot neighbour(Spot s, int control) {
        constexpr int dRow[] = {0, -1, 0, 1, 0};
        constexpr int dCol[] = {0, 0, 1, 0, -1};
        return {s.row + dRow[control], s.col + dCol[control]};
    }

    bool walkable(Spot s) const {
        if (!inField(s)) return false;
        const std::uint8_t ch = console_.charAt(s.row, s.col);
        return ch != kBlocked && ch != kBase;
    }

    // The first control of a shortest walk to `to`, by breadth-first search.
    std::optional<int> firstStep(Spot to) const {
        std::array<std::array<int, kBoardCols + 1>, kBoardRows + 1> first{};
        std::deque<Spot> queue{me_};
        first[static_cast<std::size_t>(me_.row)][static_cast<std::size_t>(me_.col)] = -1;
        while (!queue.empty()) {
            const Spot here = queue.front();
            queue.pop_front();
            const int via = first[static_cast<std::size_t>(here.row)][static_cast<std::size_t>(here.col)];
            if (here == to) return via;
            for (int control = kUp; control <= kLeft; ++control) {
                const Spot next = neighbour(here, control);
                if (!walkable(next)) continue;
                int& seen = first[static_cast<std::size_t>(next.row)][static_cast<std::size_t>(next.col)];
                if (seen != 0) continue;
                seen = via == -1 ? control : via;
                queue.push_back(next);
            }
        }
        return std::nullopt;
    }

    const KeyString& keyFor(int control) const {
        switch (control) {
            case kUp: return keys_.up;
            case kRight: return keys_.right;
            case kDown: return keys_.down;
            default: return keys_.left;
        }
    }

    const TextConsole& console_;
    Controls keys_;
    Spot base_;
    Spot me_{2, 2};  // player 1's start corner
    Spot arrowAt_;
    int arrowDir_ = 1;  // a player's first arrow points up
    std::optional<Plan> plan_;
    int picks_ = 0;
    int actionPresses_ = 0;
};

// --- The script ----------------------------------------------------------------

enum class When { rest, wait, either };

// Thrown by a step that has seen enough; the run ends there.
struct Enough {};

struct ScriptStep {
    std::string name;
    When when = When::either;
    // Runs when the step's moment comes; true when the step is done.
    std::function<bool()> attempt;
};

struct ProgramRig {
    explicit ProgramRig(double startSeconds = 36000.0) : host(startSeconds) {
        host.deadline = kPitHz * 900;
        host.onIdle = [this] { look(When::rest); };
        host.onWait = [this] { look(When::wait); };
    }

    enum class Outcome { returned, stopped, stuck };

    // Runs the whole game from its first line.
    Outcome run() {
        try {
            runGame(machine);
        } catch (const Enough&) {
            return Outcome::stopped;
        } catch (const VirtualTimeExceeded&) {
            ADD_FAILURE() << "the game never reached the step: " << pending();
            return Outcome::stuck;
        }
        EXPECT_TRUE(steps.empty()) << "runGame returned before the step: " << pending();
        return Outcome::returned;
    }

    std::string pending() const { return steps.empty() ? "(all done)" : steps.front().name; }

    // When `ready` holds, `act` (which usually types keys) and go on.
    void when(When moment, std::string name, std::function<bool()> ready, std::function<void()> act) {
        steps.push_back({std::move(name), moment, [ready = std::move(ready), act = std::move(act)] {
                             if (!ready()) return false;
                             act();
                             return true;
                         }});
    }
    // A step that keeps acting until it says it is done.
    void keepAt(When moment, std::string name, std::function<bool()> attempt) {
        steps.push_back({std::move(name), moment, std::move(attempt)});
    }

    void type(const std::vector<KeyString>& keys) {
        for (const KeyString& key : keys) host.type(key);
    }

    bool keysTaken() const { return host.keysPending() == 0 && machine.keyboard.waiting() == 0; }
    const TextConsole& screen() const { return machine.console; }

    VirtualHost host;
    RecordingSink sound;
    Machine machine{host, &sound};
    std::deque<ScriptStep> steps;
    std::vector<std::function<void()>> watchers;

  private:
    void look(When moment) {
        for (const auto& watch : watchers) watch();
        if (steps.empty() || !keysTaken()) return;
        ScriptStep& step = steps.front();
        if (step.when != When::either && step.when != moment) return;
        if (step.attempt()) steps.pop_front();
    }
};

}  // namespace rd::test
