#include "computer/mouse_tracker.h"

namespace rd::computer {

namespace {

// A guess predicted onto a cell that shows floor keeps this much: a mouse
// can stand unseen where another mouse left the cell after it came (the
// leaver repaints the floor), so a bare floor is strong evidence, not proof.
constexpr float kUnseenKeeps = 0.3f;
// Below this a guess is dropped altogether.
constexpr float kForgotten = 0.002f;

}  // namespace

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

void MouseTracker::correct(const Sight& sight) {
    float total = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        auto& here = mass_[static_cast<std::size_t>(cell)];
        const Seen seen = sight.at(cell).seen;
        if (seen == Seen::floor) {
            for (float& m : here) m *= kUnseenKeeps;
        } else if (seen == Seen::mouse) {
            float sum = here[1] + here[2] + here[3] + here[4];
            if (sum < 0.05f) {
                // A mouse nobody expected: it may run any way.
                for (int dir = 1; dir <= 4; ++dir) here[static_cast<std::size_t>(dir)] = 0.25f;
                sum = here[1] + here[2] + here[3] + here[4];
            }
            if (sum < 1.0f) {
                const float scale = 1.0f / sum;
                for (float& m : here) m *= scale;
            }
        } else if (seen == Seen::wall || seen == Seen::base) {
            here.fill(0);
        }
        total += here[1] + here[2] + here[3] + here[4];
    }
    // The side panel says how many are left; the screen alone undercounts
    // mice that share a cell.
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
    if (!started_) return start(sight);
    predict(before);
    correct(sight);
}

}  // namespace rd::computer
