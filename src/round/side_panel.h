// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The text right of the board: title, a label and a score per player, and
// the mice still running.
#include "platform/machine.h"
#include "round/round_state.h"

namespace rd {

void drawSidePanel(Machine& machine, const RoundState& round, const Settings& settings);
void showScore(Machine& machine, const RoundState& round, int player);
void showMiceLeft(Machine& machine, const RoundState& round);

}  // namespace rd
