// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What one key does for one player: walk the marker, lay, move or turn the arrow.
#include "platform/machine.h"
#include "round/round_state.h"

namespace rd {

// True when the (upper-cased) key is one of the player's five controls,
// even when the move it asks for is blocked.
bool handlePlayerKey(Machine& machine, RoundState& round, const Settings& settings, int player, const KeyString& key);
void drawArrow(Machine& machine, const RoundState& round, int player);

}  // namespace rd
