// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Texts of the side panel and the stage select, English and Spanish side by side.
#include <array>

#include "text/language.h"

namespace rd {

inline constexpr Bilingual kPanelTitle1{"GLYPHORA", "GLYPHORA"};
inline constexpr Bilingual kPanelTitle2{"RATTLEDASH!", "RATTLEDASH!"};
// Index 0 unused, as players count from 1.
inline constexpr std::array<Bilingual, 5> kPlayerLabel{{
    {"", ""},
    {"PLAYER 1", "JUGADOR 1"},
    {"PLAYER 2", "JUGADOR 2"},
    {"PLAYER 3", "JUGADOR 3"},
    {"PLAYER 4", "JUGADOR 4"},
}};
// Both six characters long, so either covers the other.
inline constexpr Bilingual kMiceLeftLabel{"LEFT  ", "QUEDAN"};

// Both 28 characters long: the stage number's digits start at column 29.
inline constexpr Bilingual kStagePrompt{"STAGE SELECT (Left/Right): 1", "ELIJA ESCENA (Izq./Der.):  1"};

}  // namespace rd
