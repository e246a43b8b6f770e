// SPDX-License-Identifier: GPL-2.0-or-later
// One physical key, one KeyString, whichever host it is pressed in: the
// terminal's decoder fed what the terminal's description (terminfo) says the
// key sends, the key table fed the page's KeyboardEvent.code and SDL's
// scancode. A row per key; every host must give the row's KeyString.
#include <SDL.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/key_table.h"
#include "platform/keyboard.h"
#include "terminal/key_decoder.h"
#include "web/web_keys.h"
#include "window/sdl_keys.h"

// Last: terminfo's header defines macros with the names of its capabilities.
#include <term.h>

namespace rd {
namespace {

// The terminals whose descriptions are read: what most users have, the
// Linux console, and the multiplexer.
constexpr const char* kTerminals[] = {"xterm-256color", "linux", "screen-256color"};

struct KeyRow {
    const char* name;
    const char* webCode;
    SDL_Scancode scancode;
    bool shift;
    // The terminfo capability for the key, or nullptr where terminfo has
    // none and every terminal sends `bytes`.
    const char* capability;
    const char* bytes;
    KeyString pc;
};

KeyString ext(unsigned char code) { return extendedKey(code); }

const std::vector<KeyRow>& rows() {
    static const std::vector<KeyRow> table = {
        {"Up", "ArrowUp", SDL_SCANCODE_UP, false, "kcuu1", nullptr, ext(scan::up)},
        {"Down", "ArrowDown", SDL_SCANCODE_DOWN, false, "kcud1", nullptr, ext(scan::down)},
        {"Left", "ArrowLeft", SDL_SCANCODE_LEFT, false, "kcub1", nullptr, ext(scan::left)},
        {"Right", "ArrowRight", SDL_SCANCODE_RIGHT, false, "kcuf1", nullptr, ext(scan::right)},
        {"Home", "Home", SDL_SCANCODE_HOME, false, "khome", nullptr, ext(scan::home)},
        {"End", "End", SDL_SCANCODE_END, false, "kend", nullptr, ext(scan::end)},
        {"PageUp", "PageUp", SDL_SCANCODE_PAGEUP, false, "kpp", nullptr, ext(scan::pageUp)},
        {"PageDown", "PageDown", SDL_SCANCODE_PAGEDOWN, false, "knp", nullptr, ext(scan::pageDown)},
        {"Insert", "Insert", SDL_SCANCODE_INSERT, false, "kich1", nullptr, ext(scan::insert)},
        {"Delete", "Delete", SDL_SCANCODE_DELETE, false, "kdch1", nullptr, ext(scan::del)},
        {"F1", "F1", SDL_SCANCODE_F1, false, "kf1", nullptr, ext(scan::f1)},
        {"F2", "F2", SDL_SCANCODE_F2, false, "kf2", nullptr, ext(scan::f2)},
        {"F3", "F3", SDL_SCANCODE_F3, false, "kf3", nullptr, ext(scan::f3)},
        {"F4", "F4", SDL_SCANCODE_F4, false, "kf4", nullptr, ext(scan::f4)},
        {"F5", "F5", SDL_SCANCODE_F5, false, "kf5", nullptr, ext(scan::f5)},
        {"F6", "F6", SDL_SCANCODE_F6, false, "kf6", nullptr, ext(scan::f6)},
        {"F7", "F7", SDL_SCANCODE_F7, false, "kf7", nullptr, ext(scan::f7)},
        {"F8", "F8", SDL_SCANCODE_F8, false, "kf8", nullptr, ext(scan::f8)},
        {"F9", "F9", SDL_SCANCODE_F9, false, "kf9", nullptr, ext(scan::f9)},
        {"F10", "F10", SDL_SCANCODE_F10, false, "kf10", nullptr, ext(scan::f10)},
        {"F11", "F11", SDL_SCANCODE_F11, false, "kf11", nullptr, ext(scan::f11)},
        {"F12", "F12", SDL_SCANCODE_F12, false, "kf12", nullptr, ext(scan::f12)},
        {"Backspace", "Backspace", SDL_SCANCODE_BACKSPACE, false, "kbs", nullptr, "\b"},
        {"ShiftTab", "Tab", SDL_SCANCODE_TAB, true, "kcbt", nullptr, ext(scan::shiftTab)},
        {"Enter", "Enter", SDL_SCANCODE_RETURN, false, nullptr, "\r", "\r"},
        {"Tab", "Tab", SDL_SCANCODE_TAB, false, nullptr, "\t", "\t"},
        {"Escape", "Escape", SDL_SCANCODE_ESCAPE, false, nullptr, "\x1b", "\x1b"},
    };
    return table;
}

// What the decoder makes of bytes typed at once, and then left alone.
std::vector<KeyString> decode(const std::string& bytes) {
    KeyDecoder decoder;
    std::vector<KeyString> keys;
    decoder.feed(bytes, 0, keys);
    decoder.flushTimeout(1'000'000'000, keys);
    return keys;
}

TEST(CrossHostKeys, EveryHostGivesTheSameKeyString) {
    for (const char* terminal : kTerminals) {
        int status = 0;
        ASSERT_EQ(setupterm(terminal, -1, &status), 0) << "no terminfo entry for " << terminal;
        for (const KeyRow& row : rows()) {
            SCOPED_TRACE(std::string(row.name) + " on " + terminal);
            std::string bytes;
            if (row.capability != nullptr) {
                char* sent = tigetstr(row.capability);
                // A key the description leaves out (the console has no Shift+Tab) is not asked of it.
                if (sent == nullptr || sent == reinterpret_cast<char*>(-1)) continue;
                bytes = sent;
            } else {
                bytes = row.bytes;
            }
            EXPECT_EQ(decode(bytes), std::vector<KeyString>{row.pc}) << "terminal";
        }
        del_curterm(cur_term);
    }
    for (const KeyRow& row : rows()) {
        SCOPED_TRACE(row.name);
        const KeyMods mods{.shift = row.shift};
        EXPECT_EQ(keyStringFor(physicalKeyForCode(row.webCode), mods), row.pc) << "page";
        EXPECT_EQ(keyStringFor(physicalKeyFor(row.scancode), mods), row.pc) << "window";
    }
}

// The keypad with Num Lock on: the digits and signs the PC keypad gives
// (player 3 steers with 8, 6, 2, 4 and +), also from a terminal left in
// application mode.
TEST(CrossHostKeys, TheKeypadGivesItsDigitsAndSigns) {
    struct Pad {
        const char* webCode;
        SDL_Scancode scancode;
        const char* applicationMode;
        KeyString pc;
    };
    const Pad pads[] = {{"Numpad8", SDL_SCANCODE_KP_8, "\x1bOx", "8"}, {"Numpad6", SDL_SCANCODE_KP_6, "\x1bOv", "6"},
                        {"Numpad2", SDL_SCANCODE_KP_2, "\x1bOr", "2"}, {"Numpad4", SDL_SCANCODE_KP_4, "\x1bOt", "4"},
                        {"NumpadAdd", SDL_SCANCODE_KP_PLUS, "\x1bOk", "+"}};
    for (const Pad& pad : pads) {
        SCOPED_TRACE(pad.webCode);
        const KeyMods numLock{.numLock = true};
        EXPECT_EQ(decode(pad.pc), std::vector<KeyString>{pad.pc}) << "terminal, numeric mode";
        EXPECT_EQ(decode(pad.applicationMode), std::vector<KeyString>{pad.pc}) << "terminal, application mode";
        EXPECT_EQ(keyStringFor(physicalKeyForCode(pad.webCode), numLock), pad.pc) << "page";
        EXPECT_EQ(keyStringFor(physicalKeyFor(pad.scancode), numLock), pad.pc) << "window";
    }
}

}  // namespace
}  // namespace rd
