// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/timing.h"

#include "platform/game_clock.h"
#include "platform/keyboard.h"

namespace rd {

int secondsPassed(const Clock& clock, float limit, float t0) {
    float now = clock.seconds();
    // A negative difference means midnight came after t0: with t0 86390 and now 5, now becomes
    // 86405 and 15 seconds have passed.
    if (now - t0 < 0.0f) now = now + 86400.0f;
    return now - t0 > limit ? 1 : 0;
}

void flushKeyboard(Keyboard& keyboard) {
    while (!keyboard.poll().empty()) {
    }
}

}  // namespace rd
