#pragma once
// Plays round setup the way people at the keyboard would: the players' keys
// of the standard key map, and a fixture that answers the prompts, picks a
// stage and ends the READY blink, each key typed when the game is ready for it.
#include <deque>
#include <functional>
#include <vector>

#include "round/round_fixture.h"
#include "round/round_setup.h"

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

// The keys that take the mice prompt from its 450 to `mice` (1..900) without a wrap.
inline std::vector<KeyString> miceKeys(int mice) {
    std::vector<KeyString> keys;
    const int tens = (mice - 450) / 10;
    const int ones = (mice - 450) % 10;
    for (int i = 0; i < (tens < 0 ? -tens : tens); ++i) keys.push_back(tens < 0 ? downKey() : upKey());
    for (int i = 0; i < (ones < 0 ? -ones : ones); ++i) keys.push_back(ones < 0 ? leftKey() : rightKey());
    return keys;
}

// The keys that answer the prompts with these numbers and take this stage.
inline std::vector<KeyString> setupKeys(int players, int mice, int stage) {
    std::vector<KeyString> keys;
    for (int n = 2; n != players; n = n % 4 + 1) keys.push_back(rightKey());
    keys.push_back(kEnter);
    const std::vector<KeyString> toMice = miceKeys(mice);
    keys.insert(keys.end(), toMice.begin(), toMice.end());
    keys.push_back(kEnter);
    for (int s = 1; s < stage; ++s) keys.push_back(rightKey());
    keys.push_back(kEnter);
    return keys;
}

struct ScriptedRound : RoundFixture {
    // Typed one at a time whenever the game polls with nothing to do: the
    // prompts and the stage select.
    std::deque<KeyString> promptKeys;
    // Typed during the READY blink's first flash.
    bool blinkKeyDue = false;
    // Further hooks of the test, run after the script's own.
    std::function<void()> onWait;
    std::function<void()> onIdle;

    ScriptedRound() {
        settings = standardSettings();
        host.onIdle = [this] {
            if (!promptKeys.empty() && machine.keyboard.waiting() == 0 && host.keysPending() == 0) {
                host.type(promptKeys.front());
                promptKeys.pop_front();
            }
            if (onIdle) onIdle();
        };
        host.onWait = [this] {
            if (blinkKeyDue && promptKeys.empty() && flashing()) {
                host.type("x");
                blinkKeyDue = false;
            }
            if (onWait) onWait();
        };
    }

    bool flashing() const {
        for (int attribute = 1; attribute <= 4; ++attribute) {
            if (machine.console.palette(attribute) == 63) return true;
        }
        return false;
    }

    void setup(int players, int mice, int stage) {
        const std::vector<KeyString> keys = setupKeys(players, mice, stage);
        promptKeys.assign(keys.begin(), keys.end());
        blinkKeyDue = true;
        setupRound(machine, round, settings);
    }
};

}  // namespace rd::test
