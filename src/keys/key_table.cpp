// SPDX-License-Identifier: GPL-2.0-or-later
#include "keys/key_table.h"

#include <array>

#include "platform/cp437.h"

namespace rd {

namespace {

// What a key gives: a character, a scan code, or, for the keypad, one of
// each depending on Num Lock.
struct KeyMeaning {
    PhysicalKey key;
    char character;      // 0: none
    unsigned char scan;  // 0: none
    bool keypad;         // character with Num Lock on, scan code with it off
};

// The table. Keys not in it have no meaning of their own here.
constexpr std::array kTable = {
    KeyMeaning{PhysicalKey::escape, '\x1b', 0, false},
    KeyMeaning{PhysicalKey::enter, '\r', 0, false},
    KeyMeaning{PhysicalKey::tab, '\t', 0, false},
    KeyMeaning{PhysicalKey::backspace, '\b', 0, false},
    KeyMeaning{PhysicalKey::up, 0, scan::up, false},
    KeyMeaning{PhysicalKey::down, 0, scan::down, false},
    KeyMeaning{PhysicalKey::left, 0, scan::left, false},
    KeyMeaning{PhysicalKey::right, 0, scan::right, false},
    KeyMeaning{PhysicalKey::home, 0, scan::home, false},
    KeyMeaning{PhysicalKey::end, 0, scan::end, false},
    KeyMeaning{PhysicalKey::pageUp, 0, scan::pageUp, false},
    KeyMeaning{PhysicalKey::pageDown, 0, scan::pageDown, false},
    KeyMeaning{PhysicalKey::insert, 0, scan::insert, false},
    KeyMeaning{PhysicalKey::del, 0, scan::del, false},
    KeyMeaning{PhysicalKey::f1, 0, scan::f1 + 0, false},
    KeyMeaning{PhysicalKey::f2, 0, scan::f1 + 1, false},
    KeyMeaning{PhysicalKey::f3, 0, scan::f1 + 2, false},
    KeyMeaning{PhysicalKey::f4, 0, scan::f1 + 3, false},
    KeyMeaning{PhysicalKey::f5, 0, scan::f1 + 4, false},
    KeyMeaning{PhysicalKey::f6, 0, scan::f1 + 5, false},
    KeyMeaning{PhysicalKey::f7, 0, scan::f1 + 6, false},
    KeyMeaning{PhysicalKey::f8, 0, scan::f1 + 7, false},
    KeyMeaning{PhysicalKey::f9, 0, scan::f1 + 8, false},
    KeyMeaning{PhysicalKey::f10, 0, scan::f1 + 9, false},
    KeyMeaning{PhysicalKey::f11, 0, scan::f11, false},
    KeyMeaning{PhysicalKey::f12, 0, scan::f12, false},
    KeyMeaning{PhysicalKey::kp0, '0', scan::insert, true},
    KeyMeaning{PhysicalKey::kp1, '1', scan::end, true},
    KeyMeaning{PhysicalKey::kp2, '2', scan::down, true},
    KeyMeaning{PhysicalKey::kp3, '3', scan::pageDown, true},
    KeyMeaning{PhysicalKey::kp4, '4', scan::left, true},
    KeyMeaning{PhysicalKey::kp5, '5', 0, true},
    KeyMeaning{PhysicalKey::kp6, '6', scan::right, true},
    KeyMeaning{PhysicalKey::kp7, '7', scan::home, true},
    KeyMeaning{PhysicalKey::kp8, '8', scan::up, true},
    KeyMeaning{PhysicalKey::kp9, '9', scan::pageUp, true},
    KeyMeaning{PhysicalKey::kpDecimal, '.', scan::del, true},
    KeyMeaning{PhysicalKey::kpPlus, '+', 0, false},
    KeyMeaning{PhysicalKey::kpMinus, '-', 0, false},
    KeyMeaning{PhysicalKey::kpMultiply, '*', 0, false},
    KeyMeaning{PhysicalKey::kpDivide, '/', 0, false},
    KeyMeaning{PhysicalKey::kpEnter, '\r', 0, false},
};

}  // namespace

// Gives the key's meaning from the first row of the table that matches. Of the modifiers only
// Shift and Num Lock count; Ctrl and Alt change nothing here.
KeyString keyStringFor(PhysicalKey key, KeyMods mods) {
    // Must come before the table, whose row for Tab gives the plain character whatever Shift says.
    if (key == PhysicalKey::tab && mods.shift) return extendedKey(scan::shiftTab);
    for (const KeyMeaning& meaning : kTable) {
        if (meaning.key != key) continue;
        // For the keypad, Shift reverses Num Lock: with Num Lock on, kp7 is '7' and Shift+kp7 is
        // Home; with it off, kp7 is Home and Shift+kp7 is '7'. Other rows give their character
        // whenever they have one.
        const bool character = meaning.keypad ? mods.numLock != mods.shift : meaning.character != 0;
        if (character) return KeyString(1, meaning.character);
        if (meaning.scan != 0) return extendedKey(meaning.scan);
        // Reached by kp5 when its character is off, as its row has no scan code.
        return {};
    }
    return {};
}

// Decodes the UTF-8 by hand, so that malformed input costs only the bad bytes and the text after
// them still comes through.
std::vector<KeyString> keyStringsForText(std::string_view utf8) {
    std::vector<KeyString> keys;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The number of continuation bytes the lead byte announces: 0xC3 gives 1, 0xE2 gives 2. A
        // byte that cannot start a character, such as 0x80, gives -1.
        int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        // i + extra is the index of the sequence's last byte, so this check keeps the reads below
        // inside the text. The test for -1 comes first, before the cast to an unsigned type.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) {
            ++i;  // a stray or truncated byte: no character
            continue;
        }
        // Keeps the lead byte's payload: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3 continuation
        // bytes.
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) valid = false;
            // Each continuation byte adds six bits. For ñ (C3 B1) the lead leaves 3, and 3 * 64 +
            // 0x31 is 241, U+00F1.
            cp = (cp << 6) | (next & 0x3F);
        }
        // After a broken sequence only the lead byte is skipped, since the next one may start a
        // character: C3 41 drops the C3 and still types "A".
        i += valid ? static_cast<std::size_t>(extra) + 1 : 1;
        if (!valid) continue;
        if (cp >= 0x20 && cp <= 0x7E) {
            keys.emplace_back(1, static_cast<char>(cp));
            continue;
        }
        // Above ASCII only the letters and signs: the PC's glyphs for codes
        // 1..31 and 127 are pictures, not something a key types.
        const int code = cp >= 0xA0 ? unicodeToCp437(cp) : -1;
        // Drops both the -1 of a character without a key and codes below 128. ñ, code 164, passes.
        if (code >= 128) keys.emplace_back(1, static_cast<char>(code));
    }
    return keys;
}

}  // namespace rd
