// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one table from the keys of a modern keyboard to the KeyStrings of the
// PC keyboard, shared by every host that gets key events rather than bytes
// (the window, the web page). Keys that type a character (letters, digits,
// signs, the space bar) come through the system's text input instead, so
// that the user's layout decides what they give: keyStringsForText turns
// that text into code page 437 keys.
//
// A host maps its own key codes (SDL scancodes, KeyboardEvent.code) to a
// PhysicalKey and then asks keyStringFor. When that gives a KeyString, the
// key is delivered as that and any text the same key press produces is not
// (the keypad with Num Lock on gives text on most systems too); otherwise
// the key's text, if any, is the key.
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace rd {

enum class PhysicalKey {
    none,
    escape, enter, tab, backspace,
    up, down, left, right, home, end, pageUp, pageDown, insert, del,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    kp0, kp1, kp2, kp3, kp4, kp5, kp6, kp7, kp8, kp9, kpDecimal,
    kpPlus, kpMinus, kpMultiply, kpDivide, kpEnter,
};

struct KeyMods {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool numLock = false;
};

// The KeyString of a key press: NUL + scan code for the cursor and function
// keys, the character for Enter (13, both), Tab (9; Shift+Tab is NUL + 15),
// Esc (27) and Backspace (8). The keypad gives digits, "." and Enter with
// Num Lock on and the cursor keys with it off (Shift turns it round, as on
// the PC); "+", "-", "*", "/" are the same in both states. Empty for a key
// that gives its character through text input, or that has no PC meaning
// (the keypad's 5 with Num Lock off).
KeyString keyStringFor(PhysicalKey key, KeyMods mods);

// Text typed in the user's layout, as code page 437 keys, one per
// character: ASCII from the space to "~", and the letters and signs code
// page 437 has (ñ, á, é, í, ó, ú, ü, ¿, ¡ ...). Characters without a code
// and control characters are dropped.
std::vector<KeyString> keyStringsForText(std::string_view utf8);

}  // namespace rd
