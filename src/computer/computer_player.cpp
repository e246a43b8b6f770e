// SPDX-License-Identifier: GPL-2.0-or-later
#include "computer/computer_player.h"

#include <algorithm>
#include <cmath>

namespace rd::computer {

namespace {

// Controls in key-map order.
constexpr int kUp = 1, kRight = 2, kDown = 3, kLeft = 4, kAction = 5;
// The step each movement control takes, on the padded grid.
constexpr std::array<int, 5> kControlOffset = {0, -kStride, 1, kStride, -1};
// One tick of a round without captures: its "p64" pause, 18 speaker units.
constexpr Pit kTickPit = 18 * kPitPerUnit;
constexpr int kFar = 1 << 24;

// A guess at a mouse is followed only while it is worth this much.
constexpr float kWorthFollowing = 0.02f;
// A place where an arrow would turn fewer mice than this is not weighed.
constexpr float kWorthWeighing = 0.3f;
// A plan must win at least this many mice; one that only takes the arrow
// off mice it holds from better ends, this many.
constexpr double kLeastGain = 1.0;
constexpr double kLeastRelease = 0.2;
// What a press of the walk costs, in mice: a near place beats a far one of
// the same worth.
constexpr double kPressCost = 0.02;
// A new plan replaces the running one only when it is clearly better, and
// not before the walk it took had time to get there: two places whose
// worth rises and falls as the mice pass would otherwise take turns.
constexpr double kSwitchShare = 0.1;
constexpr int kLeastPlanTicks = 24;
// Screens it watches before its first plan.
constexpr int kSettleScreens = 6;
// Presses come at most at the level's rate, sometimes a little later.
constexpr double kPaceSpread = 0.3;
// How far the path of the mice an arrow sends is followed to a base.
constexpr int kFateSteps = 160;
// How far ahead the cat's path is read.
constexpr int kCatSight = 10;
// A base with this many mice is worth a turn of the arrow to keep the cat out.
constexpr int kWorthGuarding = 3;
// Endgame: an endgame plan must move at least this many mice on their way home.
constexpr double kLeastEndgame = 0.4;
// A mouse herded onto another loop counts this much of what it is worth
// there: it takes another walk and another arrow.
constexpr double kHerdShare = 0.8;
// The worth of the loops is found in at most this many rounds, and only
// changes above this count.
constexpr int kMostHerdRounds = 64;
constexpr float kLeastChange = 1e-6f;
// The longest an endgame arrow is held where it lies, in ticks.
constexpr int kLongestHold = 240;
// When its score has not risen for this long, an arrow that lay a while
// where it lies is in a barren place, which no plan takes for a while: the
// screen can mislead (a crowd of mice shows the same whichever way they
// run), and two such places would otherwise take turns for good.
constexpr int kBarrenTicks = 128;
constexpr int kBarrenWhile = 32;
constexpr int kBarrenFor = 480;
// In the endgame a level that judges mice by where they stand watches
// which way each runs once no more than a share (1 / this) of the mice
// are left, or once nobody has caught a mouse for this many times its wait.
constexpr int kFewMice = 4;
constexpr int kLongStale = 3;
// After this many ticks without a mouse caught, the rest of the round is
// played for its end: another's base is worth this much a mouse.
constexpr int kTruceTicks = 640;
constexpr double kTruceWorth = 0.25;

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
    Style style;
    switch (level) {
        case Level::easy:
            // Slow, near-sighted, with clumsy steps, thinking again only
            // now and then, and seeing where mice are rather than where
            // they run; it leaves its arrow where it lays it a long while.
            style.pressesPerSecond = 4;
            style.reach = 10;
            style.readyCap = 48;
            style.horizon = 96;
            style.halfLife = 64;
            style.stayHalfLife = 128;
            style.thinkTicks = 120;
            style.slips = 0.15;
            style.memory = 0;
            style.endgameThinkTicks = 48;
            style.endgameAfter = 240;
            style.loopsWhenIdle = false;
            style.endgameMemory = 4;
            return style;
        case Level::normal:
            style.pressesPerSecond = 7;
            style.thinkTicks = 8;
            style.memory = 0;
            style.endgameAfter = 160;
            style.loopsWhenIdle = false;
            style.endgameMemory = 6;
            style.endgameThinkTicks = 32;
            return style;
        case Level::hard: break;
    }
    style.pressesPerSecond = 10;
    style.watchesCat = true;
    return style;
}

ComputerPlayer::ComputerPlayer(int seat, const Style& style, std::uint64_t seed)
    : seat_(seat),
      style_(style),
      random_(seed),
      interval_(pressInterval(style.pressesPerSecond)),
      pressTicks_(static_cast<double>(interval_) * (1 + kPaceSpread / 2) / static_cast<double>(kTickPit)) {
    auto fill = [](std::array<float, 1024>& table, double halfLife) {
        const double each = std::exp2(-1.0 / halfLife);
        double d = 1;
        for (float& x : table) {
            x = static_cast<float>(d);
            d *= each;
        }
    };
    fill(discount_, style.halfLife);
    fill(stays_, style.stayHalfLife);
    keepGathered_.assign(static_cast<std::size_t>(style.horizon + 2), 0.0);
    keepForgone_.assign(static_cast<std::size_t>(style.horizon + 2), 0.0);
    roundStarts(2);
}

void ComputerPlayer::roundStarts(int players) {
    mice_.setMemory(style_.memory);
    started_ = false;
    players_ = std::max(players, 1);
    // Against one other player a mouse of theirs counts as much as one of
    // its own; against more, each other takes only a part of the lead.
    othersWeight_ = players_ <= 2 ? 1.0 : players_ == 3 ? 0.75 : 0.6;
    mice_.reset();
    pos_ = 0;
    lostStep_ = 0;
    arrowCell_ = 0;
    arrowDir_ = 1;
    plan_.reset();
    endgamePlan_ = false;
    holdUntil_ = 0;
    lastLeft_ = 0;
    firstLeft_ = 0;
    sinceCaught_ = 0;
    engaged_ = false;
    watchesWays_ = false;
    truce_ = false;
    barrenUntil_.fill(0);
    arrowSince_ = 0;
    lastCatch_ = 0;
    screens_ = 0;
    sincePlan_ = 1 << 20;
    sinceEndgame_ = 1 << 20;
    nextPress_ = 0;
    lastPress_ = -(Pit{1} << 40);
    catCell_ = 0;
    catDir_ = 0;
}

std::optional<ComputerPlayer::Plan> ComputerPlayer::towardsBase() const {
    int best = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        const auto c = static_cast<std::size_t>(cell);
        if (terrain_.kind[c] != Terrain::base || terrain_.owner[c] != seat_) continue;
        for (int dir = 1; dir <= 4; ++dir) {
            const int next = cell + kOffset[static_cast<std::size_t>(dir)];
            const auto n = static_cast<std::size_t>(next);
            if (dist_[n] != kFar && (best == 0 || dist_[n] < dist_[static_cast<std::size_t>(best)])) best = next;
        }
    }
    // Only the walk: the arrow waits for a plan.
    if (best == 0 || best == pos_) return std::nullopt;
    return Plan{best, 0};
}

void ComputerPlayer::see(const Sight& sight) {
    ++screens_;
    if (!started_) {
        terrain_.learn(sight);
        mice_.observe(sight, terrain_);
        started_ = true;
    } else {
        // The mice moved before the tick's keys changed any arrow.
        mice_.observe(sight, terrain_);
        terrain_.seeArrows(sight);
    }
    if (sight.score[static_cast<std::size_t>(seat_)] > myScore_) lastCatch_ = screens_;
    myScore_ = sight.score[static_cast<std::size_t>(seat_)];
    if (sight.miceLeft != lastLeft_) sinceCaught_ = 0;
    else ++sinceCaught_;
    lastLeft_ = sight.miceLeft;
    if (sinceCaught_ >= kTruceTicks) truce_ = true;
    if (firstLeft_ == 0) firstLeft_ = sight.miceLeft;
    if (engaged_ && !watchesWays_ &&
        (lastLeft_ * kFewMice <= firstLeft_ || sinceCaught_ >= kLongStale * style_.endgameAfter)) {
        // The mice still running are few and far between, or what it
        // judged of them has not worked for long: it watches which way
        // each of them runs.
        watchesWays_ = true;
        mice_.setMemory(std::max(style_.memory, style_.endgameMemory));
    }
    int seen = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        const Look& look = sight.at(cell);
        if (look.seen == Seen::marker && look.owner == seat_) seen = cell;
    }
    if (seen != 0 && pos_ == 0 && lostStep_ != 0) {
        // It stepped off where it stood unseen: most likely under its own arrow.
        const int left = seen - kControlOffset[static_cast<std::size_t>(lostStep_)];
        if (sight.at(left).seen == Seen::arrow) {
            arrowCell_ = left;
            arrowDir_ = sight.at(left).dir;
        }
    }
    if (seen != 0) {
        pos_ = seen;
        lostStep_ = 0;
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
    // A finger that slips takes a step the wrong way, never the action.
    if (control != kAction && random_.unit() < style_.slips) return kUp + random_.below(4);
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

double ComputerPlayer::worthOf(int owner) const {
    if (owner == seat_) return 1.0;
    if (owner == 0) return 0.0;
    // Once nobody has caught a mouse for long, a mouse in anyone's base is
    // better than one that runs round for good: the round is to end.
    return truce_ ? kTruceWorth : -othersWeight_;
}

void ComputerPlayer::gather() {
    // The board without this player's arrow: every place is weighed as if
    // the arrow lay there alone.
    Terrain board = terrain_;
    if (arrowCell_ != 0) board.arrow[static_cast<std::size_t>(arrowCell_)] = 0;
    flows_.build(board);

    for (int cell = 0; cell < kCells; ++cell) {
        const auto i = static_cast<std::size_t>(cell);
        // A place farther off than the level's readiness cap is judged as
        // if the arrow were there by then: the mice's lanes come round again.
        readyAt_[i] = dist_[i] == kFar ? kFar : std::min(ticksFor(dist_[i] + 1), style_.readyCap);
    }
    if (arrowCell_ != 0) readyAt_[static_cast<std::size_t>(arrowCell_)] = ticksFor(1);

    gathered_.fill(0);
    forgone_.fill(0);
    std::fill(keepGathered_.begin(), keepGathered_.end(), 0.0);
    std::fill(keepForgone_.begin(), keepForgone_.end(), 0.0);
    const int horizon = style_.horizon;
    int keepSeen = 0;
    for (int start = 0; start < kStates; ++start) {
        const float mass = mice_.mass(cellOfState(start), dirOfState(start));
        if (mass < kWorthFollowing) continue;
        const Fate ends = flows_.fate(start);
        const auto worth = static_cast<float>(mass * worthOf(ends.owner) * discount(ends.steps));
        ++stamp_;
        int at = start;
        for (int step = 1; step <= horizon; ++step) {
            const int next = flows_.next(at);
            if (next < 0) break;
            const int cell = cellOfState(next);
            if (cell != cellOfState(at)) {
                const auto c = static_cast<std::size_t>(cell);
                const auto t = static_cast<std::size_t>(step);
                // An arrow turns a mouse that steps onto its cell, the first
                // time it does once the arrow is there; and it counts as
                // much as the arrow is likely to lie there still.
                if (cell == arrowCell_ && keepSeen != stamp_) {
                    keepSeen = stamp_;
                    keepGathered_[t] += mass * discount_[t] * stays_[t];
                    keepForgone_[t] += worth * stays_[t];
                }
                if (seen_[c] != stamp_ && step >= readyAt_[c]) {
                    seen_[c] = stamp_;
                    const float still = stays_[t - static_cast<std::size_t>(readyAt_[c])];
                    gathered_[c] += mass * discount_[t] * still;
                    forgone_[c] += worth * still;
                }
            }
            at = next;
        }
    }
    // From tick t on: what the arrow as it lies still turns.
    for (std::size_t t = keepGathered_.size() - 1; t-- > 0;) {
        keepGathered_[t] += keepGathered_[t + 1];
        keepForgone_[t] += keepForgone_[t + 1];
    }
    keepCost_ = 0;
    trapWorth_ = 0;
    if (arrowCell_ != 0) {
        const Fate kept = flows_.arrowFate(arrowCell_, arrowDir_, kFateSteps);
        keepWorth_ = worthOf(kept.owner) * discount(kept.steps);
        keepCost_ = keepForgone_[0] - keepGathered_[0] * keepWorth_;
        // An arrow whose mice come back onto it holds them for good: they
        // run on where it sends them only once it is taken up, however
        // late that is.
        if (kept.owner == 0) {
            trapWorth_ = worthOf(flows_.fate(stateOf(arrowCell_, arrowDir_)).owner);
            keepCost_ = std::max(keepCost_, keepGathered_[0] * trapWorth_);
        }
    }
}

ComputerPlayer::Gain ComputerPlayer::gain(int cell, int dir) const {
    const auto c = static_cast<std::size_t>(cell);
    const Fate sent = flows_.arrowFate(cell, dir, kFateSteps);
    const int walk = dist_[c];
    const int turns = turnsBetween(arrowDir_, dir);
    const int ready = ticksFor(cell == arrowCell_ ? 1 : walk + 1);
    // The turns and the walk beyond what the level looks at delay it all.
    const int late = ticksFor(turns) + std::max(0, ready - style_.readyCap);
    const double laid = (gathered_[c] * worthOf(sent.owner) * discount(sent.steps) - forgone_[c]) * discount(late);
    // The arrow as it lies works until it is taken up or turned.
    double kept = 0;
    if (arrowCell_ != 0 && !barren(arrowCell_, arrowDir_)) {
        const auto from = static_cast<std::size_t>(std::min(ready, static_cast<int>(keepGathered_.size()) - 1));
        kept = (keepGathered_[from] * keepWorth_ - keepForgone_[from]) / stays_[from];
    }
    if (trapWorth_ > 0) kept = std::min(kept, -keepGathered_[0] * trapWorth_);
    const int presses = walk + (cell == arrowCell_ ? 0 : 1) + turns;
    const double net = laid - kept - kPressCost * presses;
    // Mice a tick, over the walk and the time the arrow is likely to stay.
    return {net, net / (ready + ticksFor(turns) + 1.44 * style_.stayHalfLife), laid - kept};
}

std::optional<ComputerPlayer::Plan> ComputerPlayer::plan() {
    searchWalks();
    gather();
    std::optional<Plan> best;
    Gain bestGain;
    // An arrow that keeps mice from where they would be worth more (a loop
    // of its own that holds them off its base) is worth moving anywhere.
    const bool releasing = keepCost_ >= kLeastEndgame;
    const double least = releasing ? kLeastRelease : kLeastGain;
    for (int cell = 0; cell < kCells; ++cell) {
        const auto c = static_cast<std::size_t>(cell);
        if (dist_[c] > style_.reach || (gathered_[c] < kWorthWeighing && !releasing) || othersArrow(cell)) continue;
        for (int dir = 1; dir <= 4; ++dir) {
            if ((cell == arrowCell_ && dir == arrowDir_) || barren(cell, dir)) continue;
            const Gain value = gain(cell, dir);
            if (value.net < least) continue;
            if (!best || value.rate > bestGain.rate) {
                best = Plan{cell, dir};
                bestGain = value;
            }
        }
    }
    // The running plan holds unless beaten clearly.
    const bool running = plan_ && plan_->dir != 0 && dist_[static_cast<std::size_t>(plan_->cell)] != kFar &&
                         !barren(plan_->cell, plan_->dir) && !othersArrow(plan_->cell);
    if (!running) return best;
    const Gain incumbent = gain(plan_->cell, plan_->dir);
    // While its walk lasts, a plan holds as long as it is worth anything.
    const bool young = planAge_ < planTicks_;
    if (incumbent.net < (young ? 0.0 : least)) return best;
    if (!best || young || bestGain.rate <= incumbent.rate * (1 + kSwitchShare)) return plan_;
    return best;
}

double ComputerPlayer::sentWorth(int cell, int dir, const std::vector<float>& values) const {
    const Sent& sent = sent_[static_cast<std::size_t>(cell)][static_cast<std::size_t>(dir)];
    if (sent.owner != 0) return worthOf(sent.owner);
    // The arrow holds them on a loop of its own; once it is taken up they
    // run on from where it sent them.
    if (sent.after != 0) return worthOf(sent.after);
    if (sent.loop < 0) return 0;
    return values[static_cast<std::size_t>(sent.loop)];
}

std::optional<ComputerPlayer::Plan> ComputerPlayer::endgame() {
    // The walks and the flows are those plan() has just found.
    const auto loops = static_cast<std::size_t>(flows_.loops());
    loopMass_.assign(loops, 0);
    float stuck = 0;
    for (int state = 0; state < kStates; ++state) {
        const int loop = flows_.loopOf(state);
        if (loop < 0) continue;
        const float mass = mice_.mass(cellOfState(state), dirOfState(state));
        if (mass < kWorthFollowing) continue;
        loopMass_[static_cast<std::size_t>(loop)] += mass;
        stuck += mass;
    }
    if (stuck < kLeastEndgame) return std::nullopt;
    engaged_ = true;

    for (int cell = 0; cell < kCells; ++cell) {
        if (dist_[static_cast<std::size_t>(cell)] == kFar || !inField(rowOf(cell), colOf(cell))) continue;
        for (int dir = 1; dir <= 4; ++dir) {
            const Fate sent = flows_.arrowFate(cell, dir, kFateSteps);
            const Fate after = flows_.fate(stateOf(cell, dir));
            Sent& here = sent_[static_cast<std::size_t>(cell)][static_cast<std::size_t>(dir)];
            here.owner = static_cast<std::uint8_t>(sent.owner);
            here.after = static_cast<std::uint8_t>(sent.owner != 0 ? 0 : after.owner);
            here.loop = static_cast<std::int16_t>(after.owner != 0 ? -1 : flows_.loopOf(stateOf(cell, dir)));
        }
    }
    // What a mouse on each loop is worth: home with one arrow, or herded
    // onto a loop worth something, and so on, each arrow more on the way
    // home taking a share off.
    loopValue_.assign(loops, 0);
    for (int round = 0; round < kMostHerdRounds; ++round) {
        bool changed = false;
        for (int state = 0; state < kStates; ++state) {
            if (flows_.loopOf(state) < 0 || !flows_.onLoop(state)) continue;
            const int cell = cellOfState(state);
            if (dist_[static_cast<std::size_t>(cell)] == kFar || othersArrow(cell)) continue;
            const auto loop = static_cast<std::size_t>(flows_.loopOf(state));
            for (int dir = 1; dir <= 4; ++dir) {
                const auto sent = static_cast<float>(kHerdShare * sentWorth(cell, dir, loopValue_));
                if (sent > loopValue_[loop] + kLeastChange) {
                    loopValue_[loop] = sent;
                    changed = true;
                }
            }
        }
        if (!changed) break;
    }

    std::optional<Plan> best;
    double bestRate = 0;
    int bestHold = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        const auto c = static_cast<std::size_t>(cell);
        if (dist_[c] == kFar || !inField(rowOf(cell), colOf(cell)) || othersArrow(cell)) continue;
        // The loops with mice that pass here.
        std::array<int, 4> through{};
        int count = 0;
        for (int dir = 1; dir <= 4; ++dir) {
            const int state = stateOf(cell, dir);
            const int loop = flows_.loopOf(state);
            if (loop < 0 || !flows_.onLoop(state) || loopMass_[static_cast<std::size_t>(loop)] < kWorthFollowing)
                continue;
            if (std::find(through.begin(), through.begin() + count, loop) == through.begin() + count)
                through[static_cast<std::size_t>(count++)] = loop;
        }
        if (count == 0) continue;
        for (int dir = 1; dir <= 4; ++dir) {
            if ((cell == arrowCell_ && dir == arrowDir_) || barren(cell, dir)) continue;
            double worth = 0;
            double moved = 0;
            int longest = 0;
            for (int i = 0; i < count; ++i) {
                const auto loop = static_cast<std::size_t>(through[static_cast<std::size_t>(i)]);
                // A mouse is worth what it is worth where it is sent over
                // what it is worth where it runs (a herd onto a loop
                // farther from home is worth less than nothing), counted
                // so that a mouse taken one arrow nearer home counts one,
                // however far home is.
                const double sent = sentWorth(cell, dir, loopValue_);
                const double each = (sent - loopValue_[loop]) /
                                    ((1 - kHerdShare) * std::max({sent, 1.0 * loopValue_[loop], 1.0 * kLeastChange}));
                worth += loopMass_[loop] * each;
                if (each <= 0) continue;
                // Every mouse of the loop comes by within a round of it.
                moved += loopMass_[loop];
                longest = std::max(longest, flows_.loopLength(static_cast<int>(loop)));
            }
            // What the arrow would take from the mice running elsewhere meanwhile.
            worth += std::min(0.0, gain(cell, dir).mice);
            if (moved < kLeastEndgame || worth <= 0) continue;
            const int ready = ticksFor(cell == arrowCell_ ? 1 : dist_[c] + 1) + ticksFor(turnsBetween(arrowDir_, dir));
            const double rate = worth / (ready + 0.5 * longest + 1);
            if (rate > bestRate) {
                best = Plan{cell, dir};
                bestRate = rate;
                bestHold = longest;
            }
        }
    }
    holdTicks_ = std::min(bestHold + 4, kLongestHold);
    return best;
}

int ComputerPlayer::stepOfPlan() {
    if (!plan_) return 0;
    // Another player laid an arrow there first.
    if (othersArrow(plan_->cell)) {
        plan_.reset();
        endgamePlan_ = false;
        return 0;
    }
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
    if (plan_->dir != 0 && (arrowCell_ != plan_->cell || arrowDir_ != plan_->dir)) return kAction;
    // An endgame arrow stays until the mice of its loops came by.
    if (endgamePlan_) holdUntil_ = screens_ + holdTicks_;
    endgamePlan_ = false;
    plan_.reset();
    return 0;
}

int ComputerPlayer::want(const Sight& sight, Pit now) {
    see(sight);
    ++sincePlan_;
    ++sinceEndgame_;
    ++planAge_;
    // Its key goes in at one of the tick's waits, within a tick of now.
    if (now + kTickPit < nextPress_) return 0;
    if (pos_ == 0) {
        // Its marker hides under an arrow or the cat (it took the seat over
        // from someone mid-round): a step off shows where it is.
        lostStep_ = kUp + random_.below(4);
        return lostStep_;
    }
    // A plan whose arrow is being laid and turned is seen through.
    const bool finishing = plan_ && pos_ == plan_->cell;
    if (arrowCell_ != 0 && screens_ - lastCatch_ >= kBarrenTicks && screens_ - arrowSince_ >= kBarrenWhile &&
        screens_ >= holdUntil_ && !barren(arrowCell_, arrowDir_)) {
        barrenUntil_[static_cast<std::size_t>(arrowCell_ * 5 + arrowDir_)] = screens_ + kBarrenFor;
    }
    if (screens_ < kSettleScreens) {
        // The first screens tell little of which way the mice run: it
        // heads for its base meanwhile, where most of its mice will pass.
        searchWalks();
        plan_ = towardsBase();
    } else if (!finishing && screens_ >= holdUntil_ &&
               sincePlan_ >= (engaged_ ? std::min(style_.thinkTicks, style_.endgameThinkTicks) : style_.thinkTicks)) {
        sincePlan_ = 0;
        // The endgame goes after the mice that run round loops: first of
        // all once nobody has caught a mouse for a while (what it plans in
        // reach is not working), or when nothing is worth doing in reach.
        const bool stale = sinceCaught_ >= style_.endgameAfter;
        const bool keepsEndgame = endgamePlan_ && plan_ && sinceEndgame_ < style_.endgameThinkTicks;
        std::optional<Plan> next;
        bool fromEndgame = false;
        if (stale && keepsEndgame) {
            next = plan_;
            fromEndgame = true;
        } else {
            next = plan();
            if (!next && keepsEndgame) {
                next = plan_;
                fromEndgame = true;
            } else if (stale || (!next && (engaged_ || style_.loopsWhenIdle))) {
                if (std::optional<Plan> loops = endgame()) {
                    next = loops;
                    fromEndgame = true;
                }
                sinceEndgame_ = 0;
            }
        }
        if (!next || !plan_ || next->cell != plan_->cell || next->dir != plan_->dir) {
            planAge_ = 0;
            planTicks_ =
                next ? std::max(kLeastPlanTicks, ticksFor(dist_[static_cast<std::size_t>(next->cell)] + 1)) : 0;
        }
        plan_ = next;
        endgamePlan_ = fromEndgame;
        // Nothing at all: it goes nearer its base, where lanes that reach it run.
        if (!plan_ && arrowCell_ == 0) plan_ = towardsBase();
    } else {
        // The walk is searched again from where the marker stands now.
        searchWalks();
    }
    int control = stepOfPlan();
    if (style_.watchesCat) {
        const int heading = catHeadsFor();
        if (heading == seat_ && myScore_ >= kWorthGuarding && (arrowCell_ == pos_ || control == kAction)) {
            // Any action press sends the cat off in a new direction; on its
            // own arrow the press only turns it, which a later plan undoes.
            control = kAction;
            holdUntil_ = 0;
        } else if (heading != 0 && heading != seat_ && control == kAction) {
            // Let it go where it goes: a press now could turn it away.
            return 0;
        }
    }
    if (control == 0) return 0;
    return slip(control);
}

void ComputerPlayer::pressed(int control, Pit now) {
    lastPress_ = now;
    nextPress_ = now + interval_ + static_cast<Pit>(static_cast<double>(interval_) * kPaceSpread * random_.unit());
    // Where an unseen marker went, the next screen tells.
    if (pos_ == 0) return;
    if (control >= kUp && control <= kLeft) {
        const int target = pos_ + kControlOffset[static_cast<std::size_t>(control)];
        if (terrain_.walkable(target)) pos_ = target;
        return;
    }
    if (control != kAction) return;
    if (arrowCell_ == pos_) arrowDir_ = turnedOnce(arrowDir_);
    else arrowCell_ = pos_;
    arrowSince_ = screens_;
}

}  // namespace rd::computer
