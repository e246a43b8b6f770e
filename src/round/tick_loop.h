#pragma once
// The round's ticks from the first after the countdown to the last capture or a quit.
#include "platform/machine.h"
#include "round/round_state.h"

namespace rd {

enum class RoundResult { finished, quit };

RoundResult playRound(Machine& machine, RoundState& round, const Settings& settings);
// The quit question on row 1: true when the players confirm.
bool quitDialog(Machine& machine, const Settings& settings);

}  // namespace rd
