/*
 * Ends a program: the speaker falls silent before the width changes.
 */
#include "platform/machine.h"

namespace rd {

void endProgram(Machine& machine) {
    machine.speaker.waitUntilSilent();
    machine.console.setWidth(80);
}

}  // namespace rd
