// SPDX-License-Identifier: GPL-2.0-or-later
#include "keys/key_table.h"

#include <gtest/gtest.h>

#include <string>

namespace rd {
namespace {

// Checks the two ways a key press becomes key strings. keyStringFor turns one physical key and its
// modifiers into a single string, empty when the key is to be dropped, while keyStringsForText
// turns typed text into one string for each character it can give. Both tests walk a table of
// cases and use EXPECT, so one wrong row is reported by its name or text and the rest still run.
// The helper puts a zero character before a scan code, the form the extended keys take.
std::string nul(char scan) { return std::string(1, '\0') + scan; }

// The rows fill these fields by position, so their order here matters. The name is only for the
// failure message.
struct KeyCase {
    const char* name;
    PhysicalKey key;
    KeyMods mods;
    KeyString expected;
};

constexpr KeyMods kPlain{};
// Designated initialisers leave the flags not named at their defaults, and they must follow the
// order in which KeyMods declares them: shift before numLock.
constexpr KeyMods kShift{.shift = true};
constexpr KeyMods kNumLock{.numLock = true};
constexpr KeyMods kNumLockShift{.shift = true, .numLock = true};

TEST(KeyTable, GivesThePcKeyStrings) {
    // Codes are written as letters or as numbers, whichever reads better: 'H' is 72, so up sits
    // between home at 71 and page up at 73. F1 to F10 run from 59 to 68, but F11 and F12 are 133
    // and 134, past the range of a signed char, hence the casts.
    const KeyCase cases[] = {
        {"up", PhysicalKey::up, kPlain, nul('H')},
        {"down", PhysicalKey::down, kPlain, nul('P')},
        {"left", PhysicalKey::left, kPlain, nul('K')},
        {"right", PhysicalKey::right, kPlain, nul('M')},
        {"shifted arrow", PhysicalKey::right, kShift, nul('M')},
        {"home", PhysicalKey::home, kPlain, nul(71)},
        {"end", PhysicalKey::end, kPlain, nul(79)},
        {"page up", PhysicalKey::pageUp, kPlain, nul(73)},
        {"page down", PhysicalKey::pageDown, kPlain, nul(81)},
        {"insert", PhysicalKey::insert, kPlain, nul(82)},
        {"delete", PhysicalKey::del, kPlain, nul(83)},
        {"F1", PhysicalKey::f1, kPlain, nul(59)},
        {"F10", PhysicalKey::f10, kPlain, nul(68)},
        {"F11", PhysicalKey::f11, kPlain, nul(static_cast<char>(133))},
        {"F12", PhysicalKey::f12, kPlain, nul(static_cast<char>(134))},
        {"enter", PhysicalKey::enter, kPlain, "\r"},
        {"keypad enter", PhysicalKey::kpEnter, kPlain, "\r"},
        {"keypad enter, num lock", PhysicalKey::kpEnter, kNumLock, "\r"},
        {"tab", PhysicalKey::tab, kPlain, "\t"},
        {"shift+tab", PhysicalKey::tab, kShift, nul(15)},
        {"esc", PhysicalKey::escape, kPlain, "\x1b"},
        {"backspace", PhysicalKey::backspace, kPlain, "\b"},
        // The keypad with Num Lock on: the digits player 3 plays with.
        {"keypad 8, num lock", PhysicalKey::kp8, kNumLock, "8"},
        {"keypad 6, num lock", PhysicalKey::kp6, kNumLock, "6"},
        {"keypad 2, num lock", PhysicalKey::kp2, kNumLock, "2"},
        {"keypad 4, num lock", PhysicalKey::kp4, kNumLock, "4"},
        {"keypad 0, num lock", PhysicalKey::kp0, kNumLock, "0"},
        {"keypad 5, num lock", PhysicalKey::kp5, kNumLock, "5"},
        {"keypad point, num lock", PhysicalKey::kpDecimal, kNumLock, "."},
        {"keypad plus, num lock", PhysicalKey::kpPlus, kNumLock, "+"},
        {"keypad minus, num lock", PhysicalKey::kpMinus, kNumLock, "-"},
        {"keypad times, num lock", PhysicalKey::kpMultiply, kNumLock, "*"},
        {"keypad divide, num lock", PhysicalKey::kpDivide, kNumLock, "/"},
        // With Num Lock off: the cursor keys; the signs stay signs.
        {"keypad 8", PhysicalKey::kp8, kPlain, nul('H')},
        {"keypad 6", PhysicalKey::kp6, kPlain, nul('M')},
        {"keypad 2", PhysicalKey::kp2, kPlain, nul('P')},
        {"keypad 4", PhysicalKey::kp4, kPlain, nul('K')},
        {"keypad 7", PhysicalKey::kp7, kPlain, nul(71)},
        {"keypad 9", PhysicalKey::kp9, kPlain, nul(73)},
        {"keypad 1", PhysicalKey::kp1, kPlain, nul(79)},
        {"keypad 3", PhysicalKey::kp3, kPlain, nul(81)},
        {"keypad 0", PhysicalKey::kp0, kPlain, nul(82)},
        {"keypad point", PhysicalKey::kpDecimal, kPlain, nul(83)},
        {"keypad plus", PhysicalKey::kpPlus, kPlain, "+"},
        {"keypad divide", PhysicalKey::kpDivide, kPlain, "/"},
        // Shift turns Num Lock round, as on the PC.
        {"shift+keypad 8, num lock", PhysicalKey::kp8, kNumLockShift, nul('H')},
        {"shift+keypad 8", PhysicalKey::kp8, kShift, "8"},
        // No PC meaning: dropped.
        {"keypad 5 without num lock", PhysicalKey::kp5, kPlain, ""},
        {"a key the table does not know", PhysicalKey::none, kPlain, ""},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(keyStringFor(c.key, c.mods), c.expected) << c.name;
}

TEST(KeyTable, TextBecomesCodePage437Keys) {
    // The text is UTF-8 and the expected strings are code page 437, so lengths differ: ñ is two
    // bytes going in and the single byte A4 coming out. The lone \xc3 is the first half of such a
    // pair.
    struct TextCase {
        const char* text;
        // One entry for each character that has a key, in typing order. A character without one is
        // skipped and does not stop the rest: x€y still gives x and y. Tab gives nothing as text,
        // since its string comes from the physical key in the test above.
        std::vector<KeyString> expected;
    };
    const TextCase cases[] = {
        {"a", {"a"}},
        {"W", {"W"}},
        {"8", {"8"}},
        {" ", {" "}},
        {"+~", {"+", "~"}},
        // A Spanish keyboard: the letters and signs have their code page 437 codes.
        {"ñ", {"\xa4"}},
        {"Ñ", {"\xa5"}},
        {"á", {"\xa0"}},
        {"é", {"\x82"}},
        {"í", {"\xa1"}},
        {"ó", {"\xa2"}},
        {"ú", {"\xa3"}},
        {"ü", {"\x81"}},
        {"¿¡", {"\xa8", "\xad"}},
        // No code, a control character, a stray byte: nothing.
        {"€", {}},
        {"\t", {}},
        {"\x7f", {}},
        {"\xc3", {}},
        {"☺", {}},  // a glyph of the PC (code 1), but no key types it
        {"x€y", {"x", "y"}},
    };
    for (const TextCase& c : cases) EXPECT_EQ(keyStringsForText(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace rd
