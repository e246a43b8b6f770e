// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A host that stands between the game and another host, the inner one (a
// recording, a replay, the guests' stream): every hook goes on to the inner
// host unless the wrapper overrides it, so a wrapper states only what it
// changes, and a hook it does not mention still reaches the host below.
#include "platform/host.h"

namespace rd {

class HostWrapper : public Host {
  public:
    explicit HostWrapper(Host& inner) : inner_(inner) {}
    // Never copied: a wrapper around another wrapper is made from it as a
    // Host&, which a copy constructor would otherwise take.
    HostWrapper(const HostWrapper&) = delete;
    HostWrapper& operator=(const HostWrapper&) = delete;

    void attach(TextConsole& console, Keyboard& keyboard) override { inner_.attach(console, keyboard); }
    void detach() override { inner_.detach(); }
    Pit now() override { return inner_.now(); }
    Pit midnightOffset() const override { return inner_.midnightOffset(); }
    void idle() override { inner_.idle(); }
    void roundControls(const PlayerControls* controls, int players) override {
        inner_.roundControls(controls, players);
    }
    void prompt(Prompt kind) override { inner_.prompt(kind); }
    void computerSeats(ComputerSeats seats) override { inner_.computerSeats(seats); }
    void guestSeats(unsigned seats) override { inner_.guestSeats(seats); }
    FramePacer* pacer() override { return inner_.pacer(); }
    void farewell() override { inner_.farewell(); }
    void tickDrawn() override { inner_.tickDrawn(); }
    void setTitle(std::string_view title) override { inner_.setTitle(title); }
    void setPlayerColours(PlayerColours choice) override { inner_.setPlayerColours(choice); }
    PlayerColours playerColours() override { return inner_.playerColours(); }
    void endThroughTheGame() override { inner_.endThroughTheGame(); }

  protected:
    // The inner host's waitUntil, so that its waits are counted too.
    void waitStep(Pit t) override { inner_.waitUntil(t); }

    Host& inner() { return inner_; }
    const Host& inner() const { return inner_; }

  private:
    Host& inner_;
};

}  // namespace rd
