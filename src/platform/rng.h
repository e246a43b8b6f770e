// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Uniform random numbers in [0, 1). The game forms k..k+n-1 as
// k + int(n * next()). The sequence is the game's own (xoshiro256**), seeded once.
#include <array>
#include <cstdint>

namespace rd {

class Rng {
  public:
    Rng() { seed(0.0); }
    void seed(double value);
    double next();
    // k + int(n * next()): the game's way of drawing a whole number.
    int draw(int k, int n) { return k + static_cast<int>(n * next()); }
    // The generator's whole state, for replays to check that two runs drew alike.
    const std::array<std::uint64_t, 4>& state() const { return state_; }

  private:
    std::array<std::uint64_t, 4> state_{};
};

}  // namespace rd
