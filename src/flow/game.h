// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The whole program on a Machine: the opening lines and the language
// question, the splash, then the main menu and rounds until Exit.
#include "platform/machine.h"
#include "round/round_state.h"

namespace rd {

// Prints the opening lines and waits for "1" or "2".
Language askLanguage(Machine& machine);

// Runs the game until the players choose Exit; the computer plays as many
// seats as `computer` says until Options changes it.
void runGame(Machine& machine, ComputerSeats computer = {});

}  // namespace rd
