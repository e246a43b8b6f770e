// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The options screen: every player's keys, the cat switch and its appetite.
#include "platform/machine.h"
#include "round/round_state.h"

namespace rd {

// Returns with the screen cleared.
void runOptions(Machine& machine, Settings& settings);

}  // namespace rd
