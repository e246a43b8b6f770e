// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/colour_vision.h"

#include <gtest/gtest.h>

namespace rd::vision {
namespace {

// The round's olive and red, whose collapse under red-green blindness the
// colour choice exists for: 69 apart in normal vision, 12 and 8 for the
// protanope and the deuteranope; and the endpoints of CIELAB's lightness.
TEST(ColourVision, DistancesOfKnownPairsInEveryVision) {
    struct Case {
        const char* what;
        Rgb a, b;
        double expected[4];  // normal, protanopia, deuteranopia, tritanopia
    };
    const Case cases[] = {
        {"olive and red", {0x55, 0x55, 0x00}, {0xAA, 0x00, 0x00}, {69.1, 11.9, 8.5, 74.6}},
        {"black and white", {0, 0, 0}, {255, 255, 255}, {100.0, 100.0, 100.0, 100.0}},
        {"a colour and itself", {0xAA, 0xFF, 0x00}, {0xAA, 0xFF, 0x00}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (std::size_t v = 0; v < kVisions.size(); ++v) {
            EXPECT_NEAR(distance(c.a, c.b, kVisions[v]), c.expected[v], 0.05) << c.what << ", " << nameOf(kVisions[v]);
            EXPECT_DOUBLE_EQ(distance(c.a, c.b, kVisions[v]), distance(c.b, c.a, kVisions[v])) << c.what;
        }
    }
}

}  // namespace
}  // namespace rd::vision
