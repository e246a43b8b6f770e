#pragma once
// The page's counters for its tests and measurements, kept by a host that
// wraps the web host and passes everything through: how many waits the game
// made, and its round's quiet ticks (a wait whose deadline is one "p64"
// after the one before, no note played in between) with the real time they
// took. The web host itself counts nothing.
#include "platform/host.h"

namespace rd {

class WaitCounters : public Host {
  public:
    explicit WaitCounters(Host& inner) : inner_(inner) {}

    void attach(TextConsole& console, Keyboard& keyboard) override { inner_.attach(console, keyboard); }
    void detach() override { inner_.detach(); }
    Pit now() override { return inner_.now(); }
    Pit midnightOffset() const override { return inner_.midnightOffset(); }
    void deliverInput() override { inner_.deliverInput(); }
    void idle() override { inner_.idle(); }
    void roundControls(const PlayerControls* controls, int players) override { inner_.roundControls(controls, players); }
    void prompt(Prompt kind) override { inner_.prompt(kind); }
    FramePacer* pacer() override { return inner_.pacer(); }

  protected:
    void waitStep(Pit t) override;

  private:
    Host& inner_;
    Pit previousDeadline_ = -1;
    double previousReturnMs_ = 0.0;
    double quietTicks_ = 0.0;
    double quietMs_ = 0.0;
};

}  // namespace rd
