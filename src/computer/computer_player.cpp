#include "computer/computer_player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>

namespace rd::computer {

namespace {

// Controls in key-map order.
constexpr int kUp = 1, kRight = 2, kDown = 3, kLeft = 4, kAction = 5;
// The step each movement control takes, on the padded grid.
constexpr std::array<int, 5> kControlOffset = {0, -kStride, 1, kStride, -1};
// One tick of a round without captures: its "p64" pause, 18 speaker units.
constexpr Pit kTickPit = 18 * kPitPerUnit;
constexpr int kFar = std::numeric_limits<int>::max() / 4;

// A guess at a mouse is followed only while it is worth this much.
constexpr float kWorthFollowing = 0.02f;
// A mouse sent to another player's base counts against this much of one
// sent home: what matters is holding more than the others.
constexpr double kOthersWeight = 0.6;
// What a press of the walk costs, in mice: a near place beats a far one of
// the same worth.
constexpr double kPressCost = 0.15;
// A new plan replaces the running one only when it is clearly better.
constexpr double kSwitchMargin = 1.5;
constexpr double kSwitchShare = 0.15;
// Presses come at most at the level's rate, sometimes a little later.
constexpr double kPaceSpread = 0.3;
// The longest walk to an arrow's place that lengthens the paths followed, in ticks.
constexpr int kLongestWalk = 64;
// How far ahead the cat's path is read.
constexpr int kCatSight = 10;
// A base with this many mice is worth a turn of the arrow to keep the cat out.
constexpr int kWorthGuarding = 5;

// Clockwise, as the action key turns an arrow: up, right, down, left.
constexpr int clockwiseIndex(int dir) {
    switch (dir) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        default: return 3;
    }
}
constexpr int turnedOnce(int dir) {
    switch (dir) {
        case 1: return 2;
        case 2: return 4;
        case 4: return 3;
        default: return 1;
    }
}
constexpr int turnsBetween(int from, int to) { return (clockwiseIndex(to) - clockwiseIndex(from) + 4) % 4; }

}  // namespace

Style styleOf(Level level) {
    switch (level) {
        case Level::easy: return Style{4, 16, 24, 20, 0.15, false};
        case Level::hard: return Style{10, 96, 500, 3, 0.0, true};
        case Level::normal: break;
    }
    return Style{7, 48, 24, 6, 0.03, false};
}

ComputerPlayer::ComputerPlayer(int seat, const Style& style, std::uint64_t seed)
    : seat_(seat), style_(style), random_(seed), interval_(pressInterval(style.pressesPerSecond)),
      ticksPerPress_(static_cast<int>((interval_ + kTickPit - 1) / kTickPit)) {}

void ComputerPlayer::roundStarts(int /*players*/) {
    started_ = false;
    mice_.reset();
    pos_ = 0;
    arrowCell_ = 0;
    arrowDir_ = 1;
    plan_.reset();
    keepValue_ = 0;
    sincePlan_ = 1 << 20;
    nextPress_ = 0;
    catCell_ = 0;
    catDir_ = 0;
}

void ComputerPlayer::see(const Sight& sight) {
    if (!started_) {
        terrain_.learn(sight);
        mice_.observe(sight, terrain_);
        started_ = true;
    } else {
        // The mice moved before the tick's keys changed any arrow.
        mice_.observe(sight, terrain_);
        terrain_.seeArrows(sight);
    }
    myScore_ = sight.score[static_cast<std::size_t>(seat_)];
    for (int cell = 0; cell < kCells; ++cell) {
        const Look& look = sight.at(cell);
        if (look.seen == Seen::marker && look.owner == seat_) pos_ = cell;
    }
    if (arrowCell_ != 0 && sight.at(arrowCell_).seen == Seen::arrow) arrowDir_ = sight.at(arrowCell_).dir;
    watchCat(sight);
}

void ComputerPlayer::watchCat(const Sight& sight) {
    int seen = 0;
    for (int cell = 0; cell < kCells && seen == 0; ++cell) {
        if (sight.at(cell).seen == Seen::cat) seen = cell;
    }
    if (seen == 0) {
        catCell_ = 0;
        catDir_ = 0;
        return;
    }
    int dir = 0;
    if (catCell_ != 0) {
        for (int d = 1; d <= 4; ++d) {
            if (catCell_ + kOffset[static_cast<std::size_t>(d)] == seen) dir = d;
        }
        // Still in place: it turned round at a wall.
        if (seen == catCell_ && catDir_ != 0) dir = reverseOf(catDir_);
    }
    catCell_ = seen;
    catDir_ = dir;
}

int ComputerPlayer::catHeadsFor() const {
    if (catCell_ == 0 || catDir_ == 0) return 0;
    int cell = catCell_;
    int dir = catDir_;
    for (int step = 0; step < kCatSight; ++step) {
        const Move move = stepActor(terrain_, cell, dir);
        if (move.captured != 0) return move.captured;
        cell = move.cell;
        dir = move.dir;
    }
    return 0;
}

int ComputerPlayer::slip(int control) {
    if (random_.unit() < style_.slips) return 1 + random_.below(5);
    return control;
}

void ComputerPlayer::searchWalks() {
    // The walk to every cell.
    dist_.fill(kFar);
    std::array<int, kCells> queue{};
    int head = 0, tail = 0;
    dist_[static_cast<std::size_t>(pos_)] = 0;
    parent_[static_cast<std::size_t>(pos_)] = pos_;
    queue[static_cast<std::size_t>(tail++)] = pos_;
    while (head < tail) {
        const int cell = queue[static_cast<std::size_t>(head++)];
        for (int control = kUp; control <= kLeft; ++control) {
            const int next = cell + kControlOffset[static_cast<std::size_t>(control)];
            const auto n = static_cast<std::size_t>(next);
            if (!terrain_.walkable(next) || dist_[n] != kFar) continue;
            dist_[n] = dist_[static_cast<std::size_t>(cell)] + 1;
            parent_[n] = cell;
            queue[static_cast<std::size_t>(tail++)] = next;
        }
    }
}

std::optional<ComputerPlayer::Plan> ComputerPlayer::plan() {
    // The board without this player's arrow: every place is weighed as if
    // the arrow lay there alone.
    Terrain board = terrain_;
    if (arrowCell_ != 0) board.arrow[static_cast<std::size_t>(arrowCell_)] = 0;

    searchWalks();
    for (int cell = 0; cell < kCells; ++cell) {
        const auto i = static_cast<std::size_t>(cell);
        // A place farther than the paths followed is judged as if the arrow
        // were there at their end: the mice's lanes come round again.
        readyAt_[i] = dist_[i] == kFar ? kFar : std::min(ticksPerPress_ * (dist_[i] + 1), kLongestWalk);
    }
    if (arrowCell_ != 0) readyAt_[static_cast<std::size_t>(arrowCell_)] = 0;

    // Every mouse guess followed along its path: which cells it runs over
    // once an arrow could be there, and where it ends.
    toMine_.fill(0);
    toOther_.fill(0);
    through_.fill(0);
    // Each path is followed for the look-ahead after the arrow could be in
    // place, so that a far place is not judged on the mice of a moment.
    std::array<int, 256> visited{};
    const int lookAhead =
        std::min(style_.lookAhead + kLongestWalk, static_cast<int>(visited.size()));
    for (int start = 0; start < kCells; ++start) {
        for (int startDir = 1; startDir <= 4; ++startDir) {
            const float mass = mice_.mass(start, startDir);
            if (mass < kWorthFollowing) continue;
            ++stamp_;
            int count = 0;
            int cell = start;
            int dir = startDir;
            int fate = 0;
            for (int step = 1; step <= lookAhead; ++step) {
                const Move move = stepActor(board, cell, dir);
                if (move.captured != 0) {
                    fate = move.captured;
                    break;
                }
                if (move.cell != cell) {
                    const auto m = static_cast<std::size_t>(move.cell);
                    lastVisit_[m] = step;
                    if (visitStamp_[m] != stamp_) {
                        visitStamp_[m] = stamp_;
                        visited[static_cast<std::size_t>(count++)] = move.cell;
                    }
                }
                cell = move.cell;
                dir = move.dir;
            }
            for (int i = 0; i < count; ++i) {
                const auto x = static_cast<std::size_t>(visited[static_cast<std::size_t>(i)]);
                if (lastVisit_[x] < readyAt_[x]) continue;
                through_[x] += mass;
                if (fate == seat_) toMine_[x] += mass;
                else if (fate != 0) toOther_[x] += mass;
            }
        }
    }

    // Where the mice go from an arrow at `cell` giving `dir`.
    const int fateSteps = lookAhead + 20;
    auto fateFrom = [&board, fateSteps](int cell, int dir) {
        const auto c = static_cast<std::size_t>(cell);
        const std::uint8_t saved = board.arrow[c];
        board.arrow[c] = static_cast<std::uint8_t>(dir);
        int at = cell;
        int going = dir;
        int owner = 0;
        for (int step = 0; step < fateSteps; ++step) {
            const Move move = stepActor(board, at, going);
            if (move.captured != 0) {
                owner = move.captured;
                break;
            }
            at = move.cell;
            going = move.dir;
        }
        board.arrow[c] = saved;
        return owner;
    };
    auto worth = [&](int cell, int dir) {
        const auto c = static_cast<std::size_t>(cell);
        const int fate = fateFrom(cell, dir);
        const double each = fate == seat_ ? 1.0 : fate == 0 ? 0.0 : -kOthersWeight;
        return through_[c] * each - toMine_[c] + kOthersWeight * toOther_[c];
    };
    auto presses = [&](int cell, int dir) {
        const int walk = dist_[static_cast<std::size_t>(cell)];
        return walk + (cell == arrowCell_ ? 0 : 1) + turnsBetween(arrowDir_, dir);
    };

    keepValue_ = arrowCell_ != 0 ? worth(arrowCell_, arrowDir_) : 0.0;
    std::optional<Plan> best;
    double bestScore = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        const auto c = static_cast<std::size_t>(cell);
        if (dist_[c] > style_.reach || through_[c] < 0.5f) continue;
        for (int dir = 1; dir <= 4; ++dir) {
            if (cell == arrowCell_ && dir == arrowDir_) continue;
            const double value = worth(cell, dir);
            const double score = value - kPressCost * presses(cell, dir);
            if (!best || score > bestScore) {
                best = Plan{cell, dir, value};
                bestScore = score;
            }
        }
    }
    if (!best) return std::nullopt;
    // The running plan, or the arrow as it lies, holds unless beaten clearly.
    double incumbent = keepValue_;
    if (plan_) incumbent = worth(plan_->cell, plan_->dir) - kPressCost * presses(plan_->cell, plan_->dir);
    if (arrowCell_ == 0 && !plan_) incumbent = 0;
    if (bestScore <= incumbent + kSwitchMargin + kSwitchShare * std::abs(incumbent)) return plan_;
    best->value = bestScore;
    return best;
}

int ComputerPlayer::stepOfPlan() {
    if (!plan_) return 0;
    if (pos_ != plan_->cell) {
        // The first step of the shortest walk, found back from the goal.
        const auto goal = static_cast<std::size_t>(plan_->cell);
        if (dist_[goal] == kFar || parent_[static_cast<std::size_t>(pos_)] != pos_) {
            plan_.reset();
            return 0;
        }
        int cell = plan_->cell;
        while (parent_[static_cast<std::size_t>(cell)] != pos_) {
            cell = parent_[static_cast<std::size_t>(cell)];
            if (cell == pos_) break;
        }
        for (int control = kUp; control <= kLeft; ++control) {
            if (pos_ + kControlOffset[static_cast<std::size_t>(control)] == cell) return control;
        }
        plan_.reset();
        return 0;
    }
    if (arrowCell_ != plan_->cell || arrowDir_ != plan_->dir) return kAction;
    plan_.reset();
    return 0;
}

int ComputerPlayer::want(const Sight& sight, Pit now) {
    see(sight);
    ++sincePlan_;
    if (now < nextPress_ || pos_ == 0) return 0;
    if (!plan_ || sincePlan_ >= style_.replanTicks) {
        plan_ = plan();
        sincePlan_ = 0;
    } else {
        // The walk is searched again from where the marker stands now.
        searchWalks();
    }
    int control = stepOfPlan();
    if (style_.watchesCat) {
        const int heading = catHeadsFor();
        if (heading == seat_ && myScore_ >= kWorthGuarding && arrowCell_ == pos_ && control == 0) {
            // Any action press sends the cat off in a new direction.
            control = kAction;
        } else if (heading != 0 && heading != seat_ && control == kAction) {
            // Let it go where it goes: a press now could turn it away.
            return 0;
        }
    }
    if (control == 0) return 0;
    return slip(control);
}

void ComputerPlayer::pressed(int control, Pit now) {
    nextPress_ = now + interval_ + static_cast<Pit>(static_cast<double>(interval_) * kPaceSpread * random_.unit());
    if (control >= kUp && control <= kLeft) {
        const int target = pos_ + kControlOffset[static_cast<std::size_t>(control)];
        if (terrain_.walkable(target)) pos_ = target;
        return;
    }
    if (control != kAction) return;
    if (arrowCell_ == pos_) arrowDir_ = turnedOnce(arrowDir_);
    else arrowCell_ = pos_;
}

}  // namespace rd::computer
