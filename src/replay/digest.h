// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The digests a checkpoint holds: one of what the text screen shows (every
// cell's code and attribute, the palette and the width) and one of the
// random generator's state. Two runs that show and draw alike give equal
// digests; a run that departs changes one of them at once.
#include <cstdint>

namespace rd {
class Rng;
class TextConsole;
}  // namespace rd

namespace rd::replay {

std::uint32_t screenDigest(const TextConsole& console);
std::uint32_t randomDigest(const Rng& rng);

}  // namespace rd::replay
