// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SDL's game controllers as GamepadKeys' controllers 1..4: each controller
// takes the lowest free number when it is plugged in (before or during the
// game) and gives it up when it is pulled out. Needs SDL's game controller
// subsystem.
#include <array>

#include <SDL.h>

#include "keys/gamepad_keys.h"

namespace rd {

class SdlPads {
  public:
    explicit SdlPads(GamepadKeys& keys) : keys_(keys) {}
    ~SdlPads();
    SdlPads(const SdlPads&) = delete;
    SdlPads& operator=(const SdlPads&) = delete;

    // Closes every controller (before SDL's game controller subsystem goes).
    void closeAll();
    // Takes a controller event; false for any other event.
    bool handle(const SDL_Event& event, Pit now);
    int connected() const;

  private:
    struct Slot {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
    };
    int slotOf(SDL_JoystickID id) const;
    void open(int deviceIndex);
    void close(SDL_JoystickID id);

    GamepadKeys& keys_;
    std::array<Slot, kMaxPads + 1> slots_{};  // index 0 unused, as the players are counted
};

}  // namespace rd
