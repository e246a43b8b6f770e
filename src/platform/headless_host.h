// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A host with real time and nothing else: no screen, no keys. For tools and
// benchmarks that measure how the game's pacing holds on a real clock.
#include "platform/host.h"
#include "platform/real_time.h"

namespace rd {

class HeadlessHost : public Host {
  public:
    void attach(TextConsole&, Keyboard&) override {}
    Pit now() override { return time_.now(); }
    Pit midnightOffset() const override { return time_.midnightOffset(); }
    // No key can come: sleeps to the next clock tick.
    void idle() override;

  protected:
    void waitStep(Pit t) override;

  private:
    RealTime time_;
};

}  // namespace rd
