// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The title screen and main menu with its rules page.
#include "platform/machine.h"
#include "round/round_state.h"

namespace rd {

enum class MenuChoice { start, exit };

// Returns start when the players choose Start. On Exit it says goodbye,
// waits for the last note (endProgram) and returns exit; the caller then
// ends the program.
MenuChoice runMainMenu(Machine& machine, Settings& settings);

}  // namespace rd
