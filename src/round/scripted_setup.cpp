// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/scripted_setup.h"

#include "round/round_setup.h"

namespace rd {

// Sets up a round by feeding keys to the real prompts. setupKeys builds the whole key list with
// miceKeys in the middle, setupRoundByKeys hands it to a SetupScript, and the host's hooks then
// release the keys one at a time while setupRound runs. miceKeys relies on division truncating
// toward zero: 437 gives tens -1 and ones -3, so one Down and three Left.
std::vector<KeyString> miceKeys(int mice) {
    std::vector<KeyString> keys;
    const int tens = (mice - 450) / 10;
    const int ones = (mice - 450) % 10;
    for (int i = 0; i < (tens < 0 ? -tens : tens); ++i) keys.push_back(extendedKey(tens < 0 ? scan::down : scan::up));
    for (int i = 0; i < (ones < 0 ? -ones : ones); ++i) keys.push_back(extendedKey(ones < 0 ? scan::left : scan::right));
    return keys;
}

std::vector<KeyString> setupKeys(int players, int mice, int stage) {
    std::vector<KeyString> keys;
    // Follows the prompt's own wrap, 2, 3, 4, 1, so one player takes three Rights; players must be
    // 1..4 for the loop to end.
    for (int n = 2; n != players; n = n % 4 + 1) keys.push_back(extendedKey(scan::right));
    keys.emplace_back(kKeyEnter);
    const std::vector<KeyString> toMice = miceKeys(mice);
    keys.insert(keys.end(), toMice.begin(), toMice.end());
    keys.emplace_back(kKeyEnter);
    for (int s = 1; s < stage; ++s) keys.push_back(extendedKey(scan::right));
    keys.emplace_back(kKeyEnter);
    return keys;
}

bool SetupScript::flashing() const {
    for (int attribute = 1; attribute <= kMaxPlayers; ++attribute) {
        if (machine.console.palette(attribute) == 63) return true;
    }
    return false;
}

void SetupScript::idle() {
    // One key at a time: the game flushes the keyboard after drawing a stage, which would swallow
    // keys typed ahead.
    if (!keys.empty() && machine.keyboard.waiting() == 0 && host.keysPending() == 0) {
        host.type(keys.front());
        keys.pop_front();
    }
}

void SetupScript::wait() {
    // setupRound flushes just before the blink, so this key has to wait until a flash shows that
    // the blink is running.
    if (blinkKeyDue && keys.empty() && flashing()) {
        host.type("x");
        blinkKeyDue = false;
    }
}

void setupRoundByKeys(VirtualHost& host, Machine& machine, RoundState& round, const Settings& settings,
                      int players, int mice, int stage) {
    SetupScript script(host, machine);
    const std::vector<KeyString> keys = setupKeys(players, mice, stage);
    script.keys.assign(keys.begin(), keys.end());
    script.blinkKeyDue = true;
    host.onIdle = [&script] { script.idle(); };
    host.onWait = [&script] { script.wait(); };
    machine.console.setWidth(40);
    setRoundPalette(machine.console);
    setupRound(machine, round, settings);
    // The hooks hold a reference to the local script and must be gone before it is.
    host.onIdle = nullptr;
    host.onWait = nullptr;
}

// Tick 5 gives player 2, control 2, which is D in the default map; the pattern repeats after 20
// ticks.
KeyString playerKey(const Settings& settings, std::uint64_t tick) {
    const int player = 1 + static_cast<int>(tick % 4);
    const int control = 1 + static_cast<int>((tick / 4) % 5);
    return settings.keyMap[static_cast<std::size_t>(player)][static_cast<std::size_t>(control)];
}

}  // namespace rd
