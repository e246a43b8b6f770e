// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/digest.h"

#include "platform/rng.h"
#include "platform/text_console.h"

namespace rd::replay {

namespace {

// FNV-1a, 64 bits, folded to 32: quick, and any one changed byte changes it.
class Fnv {
  public:
    void add(std::uint8_t byte) {
        hash_ ^= byte;
        hash_ *= 0x100000001B3ULL;
    }
    void add64(std::uint64_t value) {
        // Shifting takes the lowest byte first whatever the machine's byte order, so the same
        // state gives the same digest everywhere.
        for (int i = 0; i < 8; ++i) add(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    // The upper half is mixed into the lower before the cast drops it, so all 64 bits count.
    std::uint32_t folded() const { return static_cast<std::uint32_t>(hash_ ^ (hash_ >> 32)); }

  private:
    std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

}  // namespace

std::uint32_t screenDigest(const TextConsole& console) {
    const ScreenImage& image = console.image();
    Fnv fnv;
    fnv.add(static_cast<std::uint8_t>(image.width));
    for (const std::uint8_t colour : image.palette) fnv.add(colour);
    // Rows and columns count from 1. The order of the bytes is part of the digest: another order
    // would no longer match the checkpoints in recordings already made.
    for (int row = 1; row <= kRows; ++row) {
        for (int col = 1; col <= image.width; ++col) {
            const Cell& cell = image.at(row, col);
            fnv.add(cell.ch);
            fnv.add(cell.attr);
        }
    }
    return fnv.folded();
}

std::uint32_t randomDigest(const Rng& rng) {
    Fnv fnv;
    for (const std::uint64_t word : rng.state()) fnv.add64(word);
    return fnv.folded();
}

}  // namespace rd::replay
