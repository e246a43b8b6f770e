#pragma once
// Everything from the player and mice prompts to GO!!.
#include "platform/machine.h"
#include "round/round_state.h"

namespace rd {

void setupRound(Machine& machine, RoundState& round, const Settings& settings);
void readyBlink(Machine& machine, const Settings& settings);
void countdown(Machine& machine);

}  // namespace rd
