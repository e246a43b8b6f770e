// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The round's ticks from the first after the countdown to the last capture or a quit.
#include "platform/machine.h"
#include "round/round_state.h"

namespace rd {

enum class RoundResult { finished, quit };

// What one tick leaves: the round goes on, the last mouse is in, or a player quit.
enum class TickResult { running, finished, quit };

RoundResult playRound(Machine& machine, RoundState& round, const Settings& settings);
// One tick, its "p64" pause included.
TickResult playTick(Machine& machine, RoundState& round, const Settings& settings);
// The quit question on row 1: true when the players confirm.
bool quitDialog(Machine& machine, const Settings& settings);

}  // namespace rd
