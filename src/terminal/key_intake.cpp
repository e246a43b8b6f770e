// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/key_intake.h"

namespace rd {

void KeyIntake::enter(const KeyString& key, Keyboard& keyboard) {
    if (keyboard.push(key) && key == kKeyEsc) escAt_ = keyboard.keysIn();
}

void KeyIntake::arrive(const std::vector<KeyString>& keys, Keyboard& keyboard) {
    // The game has taken the Esc and waits: what came behind it goes in, up
    // to the next Esc.
    while (!held_.empty() && !escWaiting(keyboard)) {
        enter(held_.front(), keyboard);
        held_.pop_front();
    }
    for (const KeyString& key : keys) {
        if (!held_.empty() || escWaiting(keyboard)) {
            if (held_.size() + keyboard.waiting() < kKeyBufferSize) held_.push_back(key);
        } else {
            enter(key, keyboard);
        }
    }
    keyboard.holdBack(held_.size());
}

}  // namespace rd
