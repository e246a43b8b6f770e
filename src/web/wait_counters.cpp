// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/wait_counters.h"

#include "web/web_page.h"

namespace rd {

namespace {
// One tick of a round: the "p64" pause, 18 speaker units.
constexpr Pit kTickPit = unitsToPit(18);
}  // namespace

void WaitCounters::waitStep(Pit t) {
    HostWrapper::waitStep(t);
    const double returnMs = rd_web_now_ms();
    if (t - previousDeadline_ == kTickPit) {
        quietTicks_ += 1.0;
        quietMs_ += returnMs - previousReturnMs_;
    }
    previousDeadline_ = t;
    previousReturnMs_ = returnMs;
    rd_web_stats(static_cast<double>(waitCount()), quietTicks_, quietMs_);
}

}  // namespace rd
