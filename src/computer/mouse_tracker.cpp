// SPDX-License-Identifier: GPL-2.0-or-later
#include "computer/mouse_tracker.h"

#include <algorithm>
#include <cmath>

namespace rd::computer {

namespace {

// Below this a guess is dropped altogether.
constexpr float kForgotten = 0.002f;
// Fewer expected mice than this where an "M" shows: a mouse nobody
// expected, which may run any way.
constexpr float kUnexpected = 0.05f;
// How much the guesses moved from the screens before weigh beside the
// evidence of the path: the same screens shaped both, so not fully.
constexpr float kPriorWeight = 0.5f;
// The share of a cell with mice that shows floor grows with the mice per
// open cell, d: about d / (d + this).
constexpr float kUnseenHalf = 2.9f;

// The state a mouse now at `cell` going `dir` was in one tick before,
// by the movement rules run backwards; false where that cannot be told
// (an arrow turns mice from every side onto its own direction).
bool previous(const Terrain& terrain, int& cell, int& dir) {
    if (terrain.arrow[static_cast<std::size_t>(cell)] != 0) return false;
    const int behind = cell - kOffset[static_cast<std::size_t>(dir)];
    const auto b = static_cast<std::size_t>(behind);
    switch (terrain.kind[b]) {
        case Terrain::wall:
            // It turned round here.
            dir = reverseOf(dir);
            return true;
        case Terrain::base: return false;
        default: break;
    }
    if (terrain.arrow[b] != 0 && terrain.arrow[b] != dir) return false;
    cell = behind;
    return true;
}

}  // namespace

void MouseTracker::remember(const Sight& sight) {
    newest_ = (newest_ + 1) % kHistory;
    Screen& screen = history_[static_cast<std::size_t>(newest_)];
    int open = 0;
    int mice = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        const Seen seen = sight.at(cell).seen;
        Shown& shown = screen[static_cast<std::size_t>(cell)];
        shown = seen == Seen::floor ? floorShown : seen == Seen::mouse ? mouseShown : unknownShown;
        if (shown != unknownShown) ++open;
        if (shown == mouseShown) ++mice;
    }
    ++screens_;
    if (open > 0) {
        mouseShare_ = std::clamp(static_cast<float>(mice) / static_cast<float>(open), 0.02f, 0.98f);
        const float perCell = static_cast<float>(std::max(sight.miceLeft, mice)) / static_cast<float>(open);
        unseen_ = std::clamp(perCell / (perCell + kUnseenHalf), 0.02f, 0.6f);
    }
}

void MouseTracker::start(const Sight& sight) {
    for (auto& cell : mass_) cell.fill(0);
    for (int cell = 0; cell < kCells; ++cell) {
        if (sight.at(cell).seen != Seen::mouse) continue;
        for (int dir = 1; dir <= 4; ++dir) mass_[static_cast<std::size_t>(cell)][static_cast<std::size_t>(dir)] = 0.25f;
    }
    started_ = true;
}

void MouseTracker::predict(const Terrain& terrain) {
    for (auto& cell : next_) cell.fill(0);
    for (int cell = 0; cell < kCells; ++cell) {
        const auto& here = mass_[static_cast<std::size_t>(cell)];
        for (int dir = 1; dir <= 4; ++dir) {
            const float m = here[static_cast<std::size_t>(dir)];
            if (m < kForgotten) continue;
            const Move move = stepActor(terrain, cell, dir);
            if (move.captured != 0) continue;
            next_[static_cast<std::size_t>(move.cell)][static_cast<std::size_t>(move.dir)] += m;
        }
    }
    mass_.swap(next_);
}

float MouseTracker::pathEvidence(const Terrain& terrain, int cell, int dir) const {
    // Each screen on the path: a mouse shown where the guess puts one is
    // likelier if the guess is right, floor likelier if it is wrong.
    const float ifMouse = (1 - unseen_) / mouseShare_;
    const float ifFloor = unseen_ / (1 - mouseShare_);
    float evidence = 1;
    const int depth = std::min(screens_, memory_ + 1) - 1;
    for (int ago = 1; ago <= depth; ++ago) {
        if (!previous(terrain, cell, dir)) break;
        switch (screenAgo(ago)[static_cast<std::size_t>(cell)]) {
            case mouseShown: evidence *= ifMouse; break;
            case floorShown: evidence *= ifFloor; break;
            case unknownShown: break;
        }
    }
    return evidence;
}

void MouseTracker::correct(const Sight& sight, const Terrain& terrain) {
    float total = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        auto& here = mass_[static_cast<std::size_t>(cell)];
        const Seen seen = sight.at(cell).seen;
        float sum = here[1] + here[2] + here[3] + here[4];
        if (seen == Seen::floor) {
            // The expected number given floor, of mice counted as scattered
            // at random: none, or some a later leaver hid.
            if (sum > 0) {
                const float none = std::exp(-sum);
                const float scale = unseen_ / (none + unseen_ * (1 - none));
                for (float& m : here) m *= scale;
            }
        } else if (seen == Seen::mouse) {
            if (sum < kUnexpected) {
                for (int dir = 1; dir <= 4; ++dir) here[static_cast<std::size_t>(dir)] = 0.25f;
                sum = 1;
            }
            // The expected number given at least one.
            const float count = sum / (1 - std::exp(-sum));
            if (memory_ == 0) {
                for (int dir = 1; dir <= 4; ++dir) here[static_cast<std::size_t>(dir)] = count / 4;
                total += count;
                continue;
            }
            std::array<float, 5> weight{};
            float weights = 0;
            const bool keeps = memory_ == kHistory;
            for (int dir = 1; dir <= 4; ++dir) {
                const auto d = static_cast<std::size_t>(dir);
                const float prior = keeps ? std::pow(here[d] / sum + 0.01f, kPriorWeight) : 1.0f;
                weight[d] = prior * pathEvidence(terrain, cell, dir);
                weights += weight[d];
            }
            for (int dir = 1; dir <= 4; ++dir) {
                const auto d = static_cast<std::size_t>(dir);
                here[d] = count * weight[d] / weights;
            }
        } else if (seen == Seen::wall || seen == Seen::base) {
            here.fill(0);
        }
        total += here[1] + here[2] + here[3] + here[4];
    }
    if (memory_ < kHistory) {
        // What it judged before is forgotten, but where it just saw mice.
        for (int cell = 0; cell < kCells; ++cell) {
            if (memory_ > 0 && sight.at(cell).seen == Seen::mouse) continue;
            auto& here = mass_[static_cast<std::size_t>(cell)];
            const float even = (here[1] + here[2] + here[3] + here[4]) / 4;
            for (int dir = 1; dir <= 4; ++dir) here[static_cast<std::size_t>(dir)] = even;
        }
    }
    // The side panel says how many are left.
    if (sight.miceLeft > 0 && total > 0) {
        const float scale = static_cast<float>(sight.miceLeft) / total;
        for (auto& here : mass_) {
            for (float& m : here) m *= scale;
        }
        total = static_cast<float>(sight.miceLeft);
    }
    total_ = total;
}

void MouseTracker::observe(const Sight& sight, const Terrain& before) {
    if (!started_) {
        start(sight);
        remember(sight);
        return;
    }
    predict(before);
    remember(sight);
    correct(sight, before);
}

}  // namespace rd::computer
