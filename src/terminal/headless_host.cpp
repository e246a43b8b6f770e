/*
 * Both waits sleep on time_, but only waitUntil counts as one.
 */
#include "terminal/headless_host.h"

namespace rd {

void HeadlessHost::waitUntil(Pit t) {
    countWait();
    time_.sleepUntil(t);
}

void HeadlessHost::idle() { time_.sleepUntil(time_.nextClockTick(time_.now())); }

}  // namespace rd
