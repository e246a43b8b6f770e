// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The 16 stages as data, their drawing, and the stage select of round setup.
#include "platform/machine.h"
#include "round/round_state.h"

namespace rd {

inline constexpr int kStageCount = 16;

// Whether the playing-field cell (row 2..22, col 2..21) is a wall in stage n.
bool stageBlocks(int stage, int row, int col);
int stageBlockedCount(int stage);

void drawStage(Machine& machine, int stage);
void selectStage(Machine& machine, const Settings& settings);

}  // namespace rd
