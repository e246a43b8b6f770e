// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How far apart two colours look, in normal colour vision and in the three
// dichromacies: the CIELAB distance (CIE 1976 ΔE*ab, D65 white) of the two
// sRGB colours as seen, each simulated at full severity with the model of
// Machado, Oliveira and Fernandes (2009), applied to linear RGB. For the
// colour check (scripts/check-colours); not part of the game.
#include <array>
#include <string_view>

#include "platform/ega_colour.h"

namespace rd::vision {

enum class Vision { normal, protanopia, deuteranopia, tritanopia };
inline constexpr std::array<Vision, 4> kVisions = {Vision::normal, Vision::protanopia, Vision::deuteranopia,
                                                   Vision::tritanopia};
std::string_view nameOf(Vision vision);

// The CIELAB distance between a and b as `vision` sees them.
double distance(Rgb a, Rgb b, Vision vision);

}  // namespace rd::vision
