// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One step of a mouse or the cat, with all the scoring at a base.
#include "platform/machine.h"
#include "round/round_state.h"

namespace rd {

void moveActor(Machine& machine, RoundState& round, const Settings& settings, int m, int dy, int dx);

}  // namespace rd
