// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_keys.h"

#include <array>
#include <utility>

namespace rd {

namespace {

// Only the names are compared, so the order of the entries is free as long as each name is there
// once. The size must equal the number of entries: too small does not compile, too large adds
// entries with an empty name. Two codes may share a key, as NumpadDecimal and NumpadComma do,
// while Enter and NumpadEnter stay apart.
constexpr std::array<std::pair<std::string_view, PhysicalKey>, 43> kCodes{{
    {"Escape", PhysicalKey::escape},       {"Enter", PhysicalKey::enter},
    {"Tab", PhysicalKey::tab},             {"Backspace", PhysicalKey::backspace},
    {"ArrowUp", PhysicalKey::up},          {"ArrowDown", PhysicalKey::down},
    {"ArrowLeft", PhysicalKey::left},      {"ArrowRight", PhysicalKey::right},
    {"Home", PhysicalKey::home},           {"End", PhysicalKey::end},
    {"PageUp", PhysicalKey::pageUp},       {"PageDown", PhysicalKey::pageDown},
    {"Insert", PhysicalKey::insert},       {"Delete", PhysicalKey::del},
    {"F1", PhysicalKey::f1},               {"F2", PhysicalKey::f2},
    {"F3", PhysicalKey::f3},               {"F4", PhysicalKey::f4},
    {"F5", PhysicalKey::f5},               {"F6", PhysicalKey::f6},
    {"F7", PhysicalKey::f7},               {"F8", PhysicalKey::f8},
    {"F9", PhysicalKey::f9},               {"F10", PhysicalKey::f10},
    {"F11", PhysicalKey::f11},             {"F12", PhysicalKey::f12},
    {"Numpad0", PhysicalKey::kp0},         {"Numpad1", PhysicalKey::kp1},
    {"Numpad2", PhysicalKey::kp2},         {"Numpad3", PhysicalKey::kp3},
    {"Numpad4", PhysicalKey::kp4},         {"Numpad5", PhysicalKey::kp5},
    {"Numpad6", PhysicalKey::kp6},         {"Numpad7", PhysicalKey::kp7},
    {"Numpad8", PhysicalKey::kp8},         {"Numpad9", PhysicalKey::kp9},
    {"NumpadDecimal", PhysicalKey::kpDecimal}, {"NumpadAdd", PhysicalKey::kpPlus},
    {"NumpadSubtract", PhysicalKey::kpMinus},  {"NumpadMultiply", PhysicalKey::kpMultiply},
    {"NumpadDivide", PhysicalKey::kpDivide},   {"NumpadEnter", PhysicalKey::kpEnter},
    {"NumpadComma", PhysicalKey::kpDecimal},
}};

}  // namespace

// A plain search from the front, quick enough for one key press at a time. The match is exact and
// case counts: "ArrowUp" gives PhysicalKey::up, "arrowup" gives none, and so does "KeyA", a key
// that types a character.
PhysicalKey physicalKeyForCode(std::string_view code) {
    for (const auto& [name, key] : kCodes)
        if (name == code) return key;
    return PhysicalKey::none;
}

}  // namespace rd
