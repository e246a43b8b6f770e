// SPDX-License-Identifier: GPL-2.0-or-later
#include "window/sdl_keys.h"

#include <array>
#include <utility>

namespace rd {

namespace {

// Turns SDL's keyboard values into the key table's own terms by two stateless lookups. A scancode
// is searched for in a fixed list of pairs, and a modifier mask is reduced to four flags. The
// window's key handler passes both results to keyStringFor; a key that yields no string there is
// left to SDL's text input.
constexpr std::array kScancodes = {
    std::pair{SDL_SCANCODE_ESCAPE, PhysicalKey::escape},
    std::pair{SDL_SCANCODE_RETURN, PhysicalKey::enter},
    std::pair{SDL_SCANCODE_RETURN2, PhysicalKey::enter},
    std::pair{SDL_SCANCODE_TAB, PhysicalKey::tab},
    std::pair{SDL_SCANCODE_BACKSPACE, PhysicalKey::backspace},
    std::pair{SDL_SCANCODE_UP, PhysicalKey::up},
    std::pair{SDL_SCANCODE_DOWN, PhysicalKey::down},
    std::pair{SDL_SCANCODE_LEFT, PhysicalKey::left},
    std::pair{SDL_SCANCODE_RIGHT, PhysicalKey::right},
    std::pair{SDL_SCANCODE_HOME, PhysicalKey::home},
    std::pair{SDL_SCANCODE_END, PhysicalKey::end},
    std::pair{SDL_SCANCODE_PAGEUP, PhysicalKey::pageUp},
    std::pair{SDL_SCANCODE_PAGEDOWN, PhysicalKey::pageDown},
    std::pair{SDL_SCANCODE_INSERT, PhysicalKey::insert},
    std::pair{SDL_SCANCODE_DELETE, PhysicalKey::del},
    std::pair{SDL_SCANCODE_F1, PhysicalKey::f1},
    std::pair{SDL_SCANCODE_F2, PhysicalKey::f2},
    std::pair{SDL_SCANCODE_F3, PhysicalKey::f3},
    std::pair{SDL_SCANCODE_F4, PhysicalKey::f4},
    std::pair{SDL_SCANCODE_F5, PhysicalKey::f5},
    std::pair{SDL_SCANCODE_F6, PhysicalKey::f6},
    std::pair{SDL_SCANCODE_F7, PhysicalKey::f7},
    std::pair{SDL_SCANCODE_F8, PhysicalKey::f8},
    std::pair{SDL_SCANCODE_F9, PhysicalKey::f9},
    std::pair{SDL_SCANCODE_F10, PhysicalKey::f10},
    std::pair{SDL_SCANCODE_F11, PhysicalKey::f11},
    std::pair{SDL_SCANCODE_F12, PhysicalKey::f12},
    std::pair{SDL_SCANCODE_KP_0, PhysicalKey::kp0},
    std::pair{SDL_SCANCODE_KP_1, PhysicalKey::kp1},
    std::pair{SDL_SCANCODE_KP_2, PhysicalKey::kp2},
    std::pair{SDL_SCANCODE_KP_3, PhysicalKey::kp3},
    std::pair{SDL_SCANCODE_KP_4, PhysicalKey::kp4},
    std::pair{SDL_SCANCODE_KP_5, PhysicalKey::kp5},
    std::pair{SDL_SCANCODE_KP_6, PhysicalKey::kp6},
    std::pair{SDL_SCANCODE_KP_7, PhysicalKey::kp7},
    std::pair{SDL_SCANCODE_KP_8, PhysicalKey::kp8},
    std::pair{SDL_SCANCODE_KP_9, PhysicalKey::kp9},
    std::pair{SDL_SCANCODE_KP_PERIOD, PhysicalKey::kpDecimal},
    std::pair{SDL_SCANCODE_KP_PLUS, PhysicalKey::kpPlus},
    std::pair{SDL_SCANCODE_KP_MINUS, PhysicalKey::kpMinus},
    std::pair{SDL_SCANCODE_KP_MULTIPLY, PhysicalKey::kpMultiply},
    std::pair{SDL_SCANCODE_KP_DIVIDE, PhysicalKey::kpDivide},
    std::pair{SDL_SCANCODE_KP_ENTER, PhysicalKey::kpEnter},
};

}  // namespace

PhysicalKey physicalKeyFor(SDL_Scancode scancode) {
    // A linear search returns the first match, so a scancode listed twice would only ever give its
    // earlier entry. Several scancodes may share one key, as both Return codes give enter, while
    // the keypad's Enter stays a key of its own.
    for (const auto& [sdl, key] : kScancodes) {
        if (sdl == scancode) return key;
    }
    // Letters, digits of the main row and other unlisted keys end here; none is an ordinary
    // result, not an error.
    return PhysicalKey::none;
}

KeyMods keyModsFor(Uint16 sdlMods) {
    // Each KMOD mask joins the left and right key, so a test for nonzero accepts either side:
    // right Shift alone is 0x0002, and 0x0002 & 0x0003 is 2, hence true. Comparing with the whole
    // mask would demand both keys at once. Caps Lock is not passed on.
    return KeyMods{.shift = (sdlMods & KMOD_SHIFT) != 0,
                   .ctrl = (sdlMods & KMOD_CTRL) != 0,
                   .alt = (sdlMods & KMOD_ALT) != 0,
                   .numLock = (sdlMods & KMOD_NUM) != 0};
}

}  // namespace rd
