// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The texts of the options screen, English and Spanish side by side.
#include <array>
#include <string_view>

#include "text/language.h"

namespace rd::texts {

inline constexpr Bilingual kKeyboardConfiguration{"KEYBOARD  CONFIGURATION", "CONFIGURACIóN DEL TECLADO"};

inline constexpr Bilingual kOptionsHowToChange{
    "Changing a key: move the cursor, press Enter and then the new key.",
    "Para cambiar una tecla, mueva el cursor, presione Enter y luego presione"};
inline constexpr Bilingual kOptionsHowToLeave{"Press Esc when you are done.",
                                              "la nueva tecla. Al terminar de configurar presione Esc."};
inline constexpr Bilingual kOptionsCatKeys{
    "G key enables/disables the Cat. + and - change how much does it eat.",
    "La tecla G activa y desactiva el Gato. Con + y - controla cuánto come."};
inline constexpr Bilingual kOptionsNumLock{"Remember. Num Lock must be always on.",
                                           "Recuerde. Num Lock debe estar siempre activado."};
inline constexpr Bilingual kOptionsMotto{"Multiplayer mice madness for you!", "Multiplayer mice madness for you!"};

// Followed by the player's number.
inline constexpr Bilingual kPlayerHeader{"Player", "Jugador"};

// The grid's row labels, in key-map order (index 0 unused).
inline constexpr std::array<Bilingual, 6> kControlLabels{{
    {"", ""},
    {"UP", "ARRIBA"},
    {"RIGHT", "DERECHA"},
    {"DOWN", "ABAJO"},
    {"LEFT", "IZQUIERDA"},
    {"ACTION", "ACCIóN"},
}};

inline constexpr Bilingual kCatLabel{"CAT:", "GATO:"};
// Both 32 characters, ending at column 61 just left of the figure.
inline constexpr Bilingual kCatAppetiteLabel{"    Number of mice the cat eats:", "No. de Ratones que come el Gato:"};
// The two states of one language are of equal length, so each covers the other.
inline constexpr Bilingual kCatOn{"ON ", "ACTIVADO   "};
inline constexpr Bilingual kCatOff{"OFF", "DESACTIVADO"};

// Row 21: how this display shows the players, followed by its state
// (the cat's two words).
inline constexpr Bilingual kOptionsColours{"D key: colours that every player can tell apart:",
                                           "Tecla D: colores que todos los jugadores distinguen:"};

// Row 18, the computer players: the label, the count's figure at column 25,
// the level's label and name, and the keys that change them.
inline constexpr Bilingual kComputerLabel{"COMPUTER PLAYERS:", "COMPUTADORA JUEGA:"};
inline constexpr Bilingual kComputerLevelLabel{"LEVEL:", "NIVEL:"};
// The names of one language are of equal length, so each covers the others.
inline constexpr std::array<Bilingual, 4> kComputerLevels{{
    {"", ""},
    {"EASY  ", "FáCIL  "},
    {"NORMAL", "NORMAL "},
    {"HARD  ", "DIFíCIL"},
}};
inline constexpr Bilingual kComputerKeys{"(P: how many, L: level)", "(P: cuántos, L: nivel)"};

}  // namespace rd::texts
