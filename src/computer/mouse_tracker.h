#pragma once
// Where the mice are and which way they run, as far as the screens tell.
// The screen shows an "M" where at least one mouse stands, never how many
// nor which way they go; but mice move by fixed rules, so a guess that a
// mouse runs some way is tested by the next screen: where it predicts a
// mouse the screen shows floor, the guess fades. What is kept is an
// expected number of mice for every cell and direction, moved one step
// each tick by the same rules the mice follow, brought back to at least one
// mouse wherever an "M" shows, and scaled to the mice the side panel says
// are left.
#include <array>

#include "computer/sight.h"

namespace rd::computer {

class MouseTracker {
  public:
    // A new round: nothing known.
    void reset() { started_ = false; }
    // The next screen of the round, the terrain as it was for the step that
    // led to it (the arrows of the screen before).
    void observe(const Sight& sight, const Terrain& before);
    // The expected number of mice at `cell` going `dir` (1..4).
    float mass(int cell, int dir) const { return mass_[static_cast<std::size_t>(cell)][static_cast<std::size_t>(dir)]; }
    float total() const { return total_; }

  private:
    void start(const Sight& sight);
    void predict(const Terrain& terrain);
    void correct(const Sight& sight);

    using Masses = std::array<std::array<float, 5>, kCells>;
    Masses mass_{};
    Masses next_{};
    float total_ = 0;
    bool started_ = false;
};

}  // namespace rd::computer
