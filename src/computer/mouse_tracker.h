// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the mice are and which way they run, as far as the screens tell.
// The screen shows an "M" where a mouse stands, never how many nor which
// way they go; and a mouse can stand unseen on floor, where a mouse drawn
// later in the tick left the cell after it came (the leaver repaints the
// floor), the more often the busier the field. But mice move by fixed
// rules, so a guess that a mouse runs some way is tested by the screens
// along its path.
//
// What is kept is an expected number of mice for every cell and direction.
// Each tick it is moved one step by the rules, and each cell's number is
// weighed against what the cell shows (more than none where an "M"
// shows, fewer where floor shows). Where an "M" shows, the share of each
// direction follows how well the screens of the last ticks agree with a
// mouse that came that way. The whole is scaled to the mice the side
// panel says are left.
#include <array>
#include <cstdint>

#include "computer/sight.h"

namespace rd::computer {

class MouseTracker {
  public:
    // A new round: nothing known.
    void reset() {
        started_ = false;
        screens_ = 0;
    }
    // The next screen of the round, the terrain as it was for the step that
    // led to it (the arrows of the screen before).
    void observe(const Sight& sight, const Terrain& before);
    // How many of the last screens tell it which way a mouse runs: none
    // (it sees only where mice are, as if each could run any way), a few
    // (it judges each mouse's way afresh from them), or kHistory (it also
    // keeps what it judged before).
    void setMemory(int screens) { memory_ = screens < 0 ? 0 : screens > kHistory ? kHistory : screens; }
    static constexpr int kHistory = 8;
    // The expected number of mice at `cell` going `dir` (1..4).
    float mass(int cell, int dir) const { return mass_[static_cast<std::size_t>(cell)][static_cast<std::size_t>(dir)]; }
    float total() const { return total_; }

  private:
    // What the tracker keeps of a screen: per cell, floor, a mouse, or
    // nothing to tell (a wall, a base, a marker, an arrow or the cat on it).
    enum Shown : std::uint8_t { floorShown, mouseShown, unknownShown };
    using Screen = std::array<Shown, kCells>;

    void start(const Sight& sight);
    void remember(const Sight& sight);
    void predict(const Terrain& terrain);
    void correct(const Sight& sight, const Terrain& terrain);
    // How much likelier the screens of the last ticks are if a mouse now at
    // `cell` going `dir` came along its path than if it did not.
    float pathEvidence(const Terrain& terrain, int cell, int dir) const;
    const Screen& screenAgo(int ticks) const {
        return history_[static_cast<std::size_t>((newest_ + kHistory - ticks) % kHistory)];
    }

    using Masses = std::array<std::array<float, 5>, kCells>;
    Masses mass_{};
    Masses next_{};
    std::array<Screen, kHistory> history_{};
    int newest_ = 0;
    int screens_ = 0;
    float total_ = 0;
    // Of a cell with a mouse, the share that shows floor; and of the open
    // cells, the share that shows a mouse.
    float unseen_ = 0.1f;
    float mouseShare_ = 0.5f;
    int memory_ = kHistory;
    bool started_ = false;
};

}  // namespace rd::computer
