// SPDX-License-Identifier: GPL-2.0-or-later
// The page's key codes (KeyboardEvent.code) through the shared key table to
// the KeyStrings the game reads.
#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "web/web_keys.h"

namespace rd {
namespace {

struct CodeCase {
    const char* code;
    KeyMods mods;
    KeyString expected;  // "" for a key that gives its character as text, or none
};

TEST(WebKeys, CodesGiveThePcKeys) {
    const KeyMods none{};
    const KeyMods shift{.shift = true};
    const KeyMods numLock{.numLock = true};
    const CodeCase cases[] = {
        {"ArrowUp", none, extendedKey(72)},     {"ArrowRight", none, extendedKey(77)},
        {"ArrowDown", none, extendedKey(80)},   {"ArrowLeft", none, extendedKey(75)},
        {"Home", none, extendedKey(71)},        {"End", none, extendedKey(79)},
        {"PageUp", none, extendedKey(73)},      {"PageDown", none, extendedKey(81)},
        {"Insert", none, extendedKey(82)},      {"Delete", none, extendedKey(83)},
        {"F1", none, extendedKey(59)},          {"F10", none, extendedKey(68)},
        {"F11", none, extendedKey(133)},        {"F12", none, extendedKey(134)},
        {"Enter", none, "\r"},                  {"NumpadEnter", none, "\r"},
        {"Tab", none, "\t"},                    {"Tab", shift, extendedKey(15)},
        {"Escape", none, "\x1b"},               {"Backspace", none, "\b"},
        // The keypad: digits with Num Lock on, the cursor keys with it off;
        // its signs the same either way (player 3's action is "+").
        {"Numpad8", numLock, "8"},              {"Numpad8", none, extendedKey(72)},
        {"Numpad6", numLock, "6"},              {"Numpad2", none, extendedKey(80)},
        {"NumpadAdd", numLock, "+"},            {"NumpadAdd", none, "+"},
        {"NumpadSubtract", none, "-"},          {"NumpadMultiply", none, "*"},
        {"NumpadDivide", none, "/"},
        // Letters, digits and the space bar come as text in the user's layout.
        {"KeyA", none, ""},                     {"Digit1", none, ""},
        {"Space", none, ""},
        // Keys the PC has no meaning for.
        {"MetaLeft", none, ""},                 {"Lang1", none, ""},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(keyStringFor(physicalKeyForCode(c.code), c.mods), c.expected);
    }
}

TEST(WebKeys, UnknownCodesAreNoKey) {
    EXPECT_EQ(physicalKeyForCode(""), PhysicalKey::none);
    EXPECT_EQ(physicalKeyForCode("arrowup"), PhysicalKey::none);  // codes are case-sensitive
    EXPECT_EQ(physicalKeyForCode("ArrowUpX"), PhysicalKey::none);
}

}  // namespace
}  // namespace rd
