// SPDX-License-Identifier: GPL-2.0-or-later
#include "screens/key_names.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace rd {
namespace {

KeyString ext(unsigned char scan) { return extendedKey(scan); }

TEST(KeyName, NamesTheKeysWithoutAPrintableFormInBothLanguages) {
    struct Case {
        KeyString key;
        std::string english, spanish;  // UTF-8
    };
    const Case cases[] = {
        {"\r", "Enter", "Enter"},
        {"\b", "Backspace", "Backspace"},
        {"\t", "Tab", "Tab"},
        {ext(72), "Up", "Arriba"},
        {ext(77), "Right", "Derecha"},
        {ext(80), "Down", "Abajo"},
        {ext(75), "Left", "Izquierda"},
        {ext(82), "Insert", "Insert"},
        {ext(83), "Delete", "Delete"},
        {ext(71), "Home", "Inicio"},
        {ext(79), "End", "Fin"},
        {ext(73), "Page Up", "Re Pág."},
        {ext(81), "Page Down", "Av Pág."},
        {ext(59), "F1", "F1"},
        {ext(64), "F6", "F6"},
        {ext(68), "F10", "F10"},
        {ext(133), "F11", "F11"},
        {ext(134), "F12", "F12"},
        {ext(143), "F12", "F12"},  // F12 as the key map stores it, upper-cased
        {" ", "Spacebar", "Barra"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyName(c.key, Language::english), cp437(c.english)) << c.english;
        EXPECT_EQ(keyName(c.key, Language::spanish), cp437(c.spanish)) << c.spanish;
        EXPECT_LE(keyName(c.key, Language::spanish).size(), 9u);
    }
    // "Pág." is written with the code page's a acute.
    EXPECT_EQ(keyName(ext(73), Language::spanish), "Re P\xa0g.");
}

TEST(KeyName, EveryOtherKeyComesBackAsItIs) {
    const KeyString cases[] = {
        "G",  // not Home: a one-character key never matches an extended row
        "H",  // not Up
        "P", "A", "W", "8", "+", "-", "\xa5",
        "g",  // a key the caller did not upper-case is not upper-cased here
        std::string("\0\x0f", 2),  // Shift+Tab: not in the table
        ext(134 + 1),
        std::string("\0", 1),  // a bare NUL is no extended key either
        std::string("\0HH", 3),
    };
    for (const KeyString& key : cases) {
        EXPECT_EQ(keyName(key, Language::english), key);
        EXPECT_EQ(keyName(key, Language::spanish), key);
    }
}

}  // namespace
}  // namespace rd
