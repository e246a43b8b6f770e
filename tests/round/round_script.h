// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Plays round setup the way people at the keyboard would: the players' keys
// of the standard key map, and a fixture that answers the prompts, picks a
// stage and ends the READY blink, each key typed when the game is ready for it.
#include <deque>
#include <functional>
#include <vector>

#include "round/round_fixture.h"
#include "round/round_setup.h"
#include "round/scripted_setup.h"

namespace rd::test {

inline KeyString upKey() { return extendedKey(72); }
inline KeyString rightKey() { return extendedKey(77); }
inline KeyString downKey() { return extendedKey(80); }
inline KeyString leftKey() { return extendedKey(75); }
inline const KeyString kEnter = "\r";
inline const KeyString kEscape = "\x1b";

inline Settings standardSettings(Language language = Language::english) { return defaultSettings(language); }

// Player p's key for control 1..5.
inline KeyString keyOf(const Settings& settings, int player, int control) {
    return settings.keyMap[static_cast<std::size_t>(player)][static_cast<std::size_t>(control)];
}

using rd::miceKeys;
using rd::setupKeys;

struct ScriptedRound : RoundFixture {
    SetupScript script{host, machine};
    // Typed one at a time whenever the game polls with nothing to do: the
    // prompts and the stage select.
    std::deque<KeyString>& promptKeys = script.keys;
    // Typed during the READY blink's first flash.
    bool& blinkKeyDue = script.blinkKeyDue;
    // Further hooks of the test, run after the script's own.
    std::function<void()> onWait;
    std::function<void()> onIdle;

    ScriptedRound() {
        settings = standardSettings();
        host.onIdle = [this] {
            script.idle();
            if (onIdle) onIdle();
        };
        host.onWait = [this] {
            script.wait();
            if (onWait) onWait();
        };
    }

    bool flashing() const { return script.flashing(); }

    void setup(int players, int mice, int stage) {
        const std::vector<KeyString> keys = setupKeys(players, mice, stage);
        promptKeys.assign(keys.begin(), keys.end());
        blinkKeyDue = true;
        setupRound(machine, round, settings);
    }
};

}  // namespace rd::test
