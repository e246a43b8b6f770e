// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The names the options screen shows for keys that have no printable form,
// English and Spanish side by side. Extended keys are NUL followed by the
// scan-code character.
#include <array>
#include <string_view>

#include "text/language.h"

namespace rd::texts {

using namespace std::string_view_literals;

struct KeyNameRow {
    std::string_view key;  // a KeyString as the keyboard delivers it
    Bilingual name;
};

// No name is longer than 9 characters: each fits the 10-column name field.
inline constexpr std::array<KeyNameRow, 26> kKeyNameTable{{
    {"\r"sv, {"Enter", "Enter"}},
    {"\b"sv, {"Backspace", "Backspace"}},
    {"\t"sv, {"Tab", "Tab"}},
    {"\0H"sv, {"Up", "Arriba"}},
    {"\0P"sv, {"Down", "Abajo"}},
    {"\0K"sv, {"Left", "Izquierda"}},
    {"\0M"sv, {"Right", "Derecha"}},
    {"\0R"sv, {"Insert", "Insert"}},
    {"\0S"sv, {"Delete", "Delete"}},
    {"\0G"sv, {"Home", "Inicio"}},
    {"\0O"sv, {"End", "Fin"}},
    {"\0I"sv, {"Page Up", "Re Pág."}},
    {"\0Q"sv, {"Page Down", "Av Pág."}},
    {"\0;"sv, {"F1", "F1"}},
    {"\0<"sv, {"F2", "F2"}},
    {"\0="sv, {"F3", "F3"}},
    {"\0>"sv, {"F4", "F4"}},
    {"\0?"sv, {"F5", "F5"}},
    {"\0@"sv, {"F6", "F6"}},
    {"\0A"sv, {"F7", "F7"}},
    {"\0B"sv, {"F8", "F8"}},
    {"\0C"sv, {"F9", "F9"}},
    {"\0D"sv, {"F10", "F10"}},
    {"\0\x85"sv, {"F11", "F11"}},
    {"\0\x86"sv, {"F12", "F12"}},  // stored upper-cased as NUL + code 143
    {" "sv, {"Spacebar", "Barra"}},
}};

}  // namespace rd::texts
