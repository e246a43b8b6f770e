// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The maker's splash, once per run after the language question.
#include "platform/machine.h"

namespace rd {

void showSplash(Machine& machine);

}  // namespace rd
