// SPDX-License-Identifier: GPL-2.0-or-later
#include "screens/logo.h"

#include <string_view>

#include "platform/cp437.h"

namespace rd {

namespace {

// "RAT", shown twice with the dash between: RAT-RAT, the rattle of the title.
constexpr std::array<std::string_view, 4> kSmallLogo{{
    "██▀▀█▄ ▄█▀▀█▄ ▀▀██▀▀",
    "██▄▄█▀ ██▄▄██   ██  ",
    "██ ▀█▄ ██  ██   ██  ",
    "██  ██ ██  ██   ██  ",
}};

// RATTLEDASH in outlined letters.
constexpr std::array<std::string_view, 8> kLargeLogo{{
    "╔═══╗ ╔═══╗ ╔════╗ ╔════╗ ╔╗   ╔═══╗ ╔══╗  ╔═══╗ ╔═══╗ ╔╗ ╔╗",
    "║╔═╗║ ║╔═╗║ ╚═╗╔═╝ ╚═╗╔═╝ ║║   ║╔══╝ ║╔╗╚╗ ║╔═╗║ ║╔══╝ ║║ ║║",
    "║║ ║║ ║║ ║║   ║║     ║║   ║║   ║║    ║║╚╗║ ║║ ║║ ║║    ║║ ║║",
    "║╚═╝║ ║╚═╝║   ║║     ║║   ║║   ║╚═╗  ║║ ║║ ║╚═╝║ ║╚══╗ ║╚═╝║",
    "║╔╗╔╝ ║╔═╗║   ║║     ║║   ║║   ║╔═╝  ║║ ║║ ║╔═╗║ ╚══╗║ ║╔═╗║",
    "║║║╚╗ ║║ ║║   ║║     ║║   ║║   ║║    ║║╔╝║ ║║ ║║    ║║ ║║ ║║",
    "║║╚╗║ ║║ ║║   ║║     ║║   ║╚═╗ ║╚══╗ ║╚╝╔╝ ║║ ║║ ╔══╝║ ║║ ║║",
    "╚╝ ╚╝ ╚╝ ╚╝   ╚╝     ╚╝   ╚══╝ ╚═══╝ ╚══╝  ╚╝ ╚╝ ╚═══╝ ╚╝ ╚╝",
}};

// The large logo's top two rows are three columns wider than the others:
// they end in blanks, which the build-up prints like any other cell.
constexpr std::array<int, 8> kLargeLogoWidths{63, 63, 60, 60, 60, 60, 60, 60};

constexpr int kSmallLogoWidth = 20;
constexpr int kDashWidth = 4;
constexpr char kLowerHalfBlock = '\xdc';  // code 220
constexpr char kUpperHalfBlock = '\xdf';  // code 223

std::string padded(std::string text, int width) {
    if (static_cast<int>(text.size()) < width) text.append(static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

}  // namespace

LogoRows logoRows() {
    LogoRows rows;
    for (std::size_t i = 0; i < kSmallLogo.size(); ++i) rows[1 + i] = cp437(kSmallLogo[i]);
    rows[5] = std::string(kSmallLogoWidth, ' ');
    for (std::size_t i = 0; i < kLargeLogo.size(); ++i) rows[6 + i] = padded(cp437(kLargeLogo[i]), kLargeLogoWidths[i]);
    rows[14] = std::string(kDashWidth, kLowerHalfBlock);
    rows[15] = std::string(kDashWidth, kUpperHalfBlock);
    return rows;
}

}  // namespace rd
