// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/machine.h"

namespace rd {

void endProgram(Machine& machine) {
    machine.speaker.waitUntilSilent();
    machine.console.setWidth(80);
}

}  // namespace rd
