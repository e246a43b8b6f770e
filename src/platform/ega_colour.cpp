// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/ega_colour.h"

#include "platform/fatal.h"

namespace rd {

// Each channel adds 0xAA for its low bit and 0x55 for its high one: 20 (binary 010100) gives red
// 0xAA, green 0x55, blue 0.
Rgb egaToRgb(int colour) {
    if (colour < 0 || colour > 63) fatalRange("egaToRgb", "colour", colour, "0..63");
    const auto level = [colour](int twoThirdsBit, int oneThirdBit) {
        return static_cast<std::uint8_t>(((colour >> twoThirdsBit) & 1) * 0xAA + ((colour >> oneThirdBit) & 1) * 0x55);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

}  // namespace rd
