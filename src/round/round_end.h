// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The winner's banner, the red band and the play-again question.
#include "platform/machine.h"
#include "round/round_state.h"

namespace rd {

enum class EndChoice { playAgain, mainMenu };

inline constexpr int kTie = 5;

// 1..4 for the winning player, kTie for a tie.
int winnerOf(const RoundState& round);
void decideWinner(Machine& machine, const RoundState& round);
void showWinner(Machine& machine, int result);
EndChoice endRound(Machine& machine, RoundState& round, const Settings& settings);

}  // namespace rd
