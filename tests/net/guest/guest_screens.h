// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The screens the guest page's tests show: every code in every pair of
// colours at both widths, the rules page in both languages, palette and
// border changes, the line-drawing codes beside others. Each is drawn
// through the game's own TextConsole.
#include <string>
#include <utility>
#include <vector>

#include "platform/text_console.h"

namespace rd::guest_test {

// In the order the tests send them; a name ending in "-diff" is meant to
// follow the screen before it as a difference. The last, "players-40",
// shows the four players of a round, for the colours switch.
std::vector<std::pair<std::string, ScreenImage>> referenceScreens();

}  // namespace rd::guest_test
