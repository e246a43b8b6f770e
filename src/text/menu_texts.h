// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The texts of the main menu, its rules page and goodbye, and of the maker's
// splash; English and Spanish side by side.
#include <array>
#include <string_view>

#include "text/language.h"

namespace rd::texts {

// The menu items on rows 18..21: Start, Options, Help, Exit.
inline constexpr std::array<Bilingual, 4> kMenuItems{{
    {"Start", "Empezar"},
    {"Options", "Opciones"},
    {"Help", "Ayuda"},
    {"Exit", "Salir"},
}};

// The English credit line was left empty.
inline constexpr Bilingual kMenuCredit{"", "Septiembre 2000, Dorvalle. Un juego de Trumbleweft!!!"};

// The same in both languages.
inline constexpr std::string_view kMenuMaker = "GLYPHORA";
inline constexpr std::string_view kMenuPowerLine = "Screen 0 power released!";
inline constexpr std::string_view kMenuMotto = "Mice! Gotta catch 'em all!";

inline constexpr Bilingual kGoodbye{"Thanks for playing!", "¡Gracias por jugar!"};

// The rules page, one line a row from the top. ☻ is the player's marker,
// M a mouse, G the cat and ▓ a base, as they look in a round.
inline constexpr std::string_view kRulesRule = "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~";  // 34 of them

inline constexpr std::array<std::string_view, 21> kRulesEnglish{{
    "GLYPHORA RATTLEDASH GAME RULES:",
    kRulesRule,
    " Player moves the ☻ character. The goal is to send the most M mice",
    "to the ▓ bases. Each player must send the mice to their own base.",
    "Your base is the one with the same color as your character.",
    "",
    " Use arrow keys to move your character. Press action key to place an arrow",
    "at your current location. The mice will change direction as soon as they",
    "walk into the arrow.",
    "",
    " Players can place just one arrow at a time. If you press the action key",
    "again, the arrow will move to wherever you are at that time.",
    "To change arrow direction you must position yourself over it and press",
    "the action key. The arrow will turn clockwise by 90 grades.",
    "",
    " To win you must get the most mice.",
    "",
    " Don't let the mean G cat into your base! It will eat your mice!",
    "(You'd better send it into an enemy base ;)",
    "",
    " Press any key to return to main menu.",
}};

inline constexpr std::array<std::string_view, 23> kRulesSpanish{{
    "REGLAS DE GLYPHORA RATTLEDASH:",
    kRulesRule,
    " El jugador mueve el caracter ☻. El objetivo es enviar la mayor cantidad",
    "posibles de ratones M a las bases ▓. Cada jugador debe enviar a los",
    "ratones a su propia base, distinguible por su color.",
    "",
    " Para guiar a los ratones, el jugador deberá usar la flecha. Al presionar la",
    "tecla de acción, el jugador colocará una flecha en la posición actual. Todos",
    "los ratones que toquen la flecha cambiarán instantáneamente su recorrido,",
    "yendo en dirección de la flecha.",
    "",
    " Cada jugador solo puede tener una flecha a la vez en la pantalla. Al",
    "presionar nuevamente la tecla de acción, la flecha se moverá a donde esté",
    "el jugador en ese momento. Para cambiar de dirección la flecha, hay que",
    "situarse sobre ella y presionar el botón de acción. Las direcciones cambian",
    "en el sentido de las agujas del reloj.",
    "",
    " Gana el juego aquel jugador que haya capturado la mayor cantidad de ratones.",
    "",
    " ¡No deje que el molesto gato G entre a su base! ¡Le restará ratones!",
    "(mejor mándelo a alguna base enemiga ;)",
    "",
    " Presione alguna tecla para regresar al menú principal.",
}};

// The maker's splash: the credit line under the emblem and the mark beside it.
inline constexpr std::string_view kSplashCredit = "T r u m b l e w e f t   I n c .   ! ! !";
inline constexpr std::string_view kSplashMark = "T M";

}  // namespace rd::texts
