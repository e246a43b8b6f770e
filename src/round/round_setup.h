// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Everything from the player and mice prompts to GO!!.
#include "platform/machine.h"
#include "round/round_state.h"

namespace rd {

void setupRound(Machine& machine, RoundState& round, const Settings& settings);

// The two prompts, each left only with Enter; they always offer 2 and 450.
int askPlayerCount(Machine& machine, const Settings& settings);
int askMiceCount(Machine& machine, const Settings& settings);

// READY / PRESS ANY KEY on row 1 until a key; the key is thrown away.
void readyBlink(Machine& machine, const Settings& settings);
// 3, 2, 1, GO!! a little more than a second apart; every key typed meanwhile is thrown away.
void countdown(Machine& machine);

}  // namespace rd
