// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Softened flashes, for players whom flashing light harms (`--calm` in the
// window and the terminal, the calm switch or the system's reduced-motion
// setting on the page). The game remaps palette registers to flash: the menu's whole
// screen black and white many times a second, a captured mouse's base, the
// winner's banner. Shown through this, the palette as a whole changes at
// most three times a second: each palette shown is held for a third of a
// second; the first one the game set meanwhile is shown next, so a short
// flash comes late and lasts longer, but always comes, and in the end the
// game's own palette shows. Only what is shown changes: the game's palette, its timing and its
// sound stay as they are.
#include <optional>

#include "platform/pit_time.h"
#include "platform/text_console.h"

namespace rd {

class CalmPalette {
  public:
    // How long a palette stays on the screen at least.
    static constexpr Pit kHold = kPitHz / 3 + 1;

    // The image to show at host time now: the game's image in the palette
    // (and border) shown last while the hold lasts, else in its own.
    const ScreenImage& shown(const ScreenImage& image, Pit now);
    // Whether the palette shown lags the game's, and when it may follow.
    bool behind() const { return pending_.has_value(); }
    std::optional<Pit> due() const;

  private:
    ScreenImage shown_{};
    Palette palette_ = kDefaultPalette;
    std::uint8_t border_ = 0;
    bool started_ = false;
    Pit changedAt_ = 0;
    struct Pending {
        Palette palette;
        std::uint8_t border;
    };
    std::optional<Pending> pending_;
};

}  // namespace rd
