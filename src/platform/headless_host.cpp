// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/headless_host.h"

namespace rd {

void HeadlessHost::waitStep(Pit t) {
    time_.sleepUntil(t);
}

// Same inputs as Clock::nextTickAt, so a polling loop wakes when seconds() can change.
void HeadlessHost::idle() { time_.sleepUntil(nextClockTickAt(time_.midnightOffset(), time_.now())); }

}  // namespace rd
