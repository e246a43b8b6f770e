// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The page's counters for its tests and measurements, kept by a host that
// wraps the web host and passes everything through: how many waits the game
// made, and its round's quiet ticks (a wait whose deadline is one "p64"
// after the one before, no note played in between) with the real time they
// took. The web host itself counts nothing.
#include "platform/host_wrapper.h"

namespace rd {

class WaitCounters : public HostWrapper {
  public:
    explicit WaitCounters(Host& inner) : HostWrapper(inner) {}

  protected:
    void waitStep(Pit t) override;

  private:
    Pit previousDeadline_ = -1;
    double previousReturnMs_ = 0.0;
    double quietTicks_ = 0.0;
    double quietMs_ = 0.0;
};

}  // namespace rd
