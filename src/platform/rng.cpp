// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/rng.h"

#include <cstring>

namespace rd {

namespace {
// Spreads the bits of a double over four state words, then steps them once a draw. Equal bit
// patterns give equal sequences; splitMix advances x itself, so each word gets a different input.
std::uint64_t splitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void Rng::seed(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (auto& word : state_) word = splitMix(bits);
}

double Rng::next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    // The top 53 bits fill a double exactly; the largest result is 1 - 2^-53, so 1 is never
    // returned.
    return static_cast<double>(result >> 11) * 0x1.0p-53;
}

}  // namespace rd
