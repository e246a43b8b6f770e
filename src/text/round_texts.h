// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The texts of a round: the two prompts, READY, the quit question, the
// winner's banner and the play-again question, English and Spanish side by side.
#include <string_view>

#include "text/language.h"

namespace rd::texts {

inline constexpr Bilingual kHowManyPlayers{"How many players?", "Especifique el número de jugadores:"};
inline constexpr Bilingual kHowManyMice{"How many mice?", "Especifique cantidad de ratones:"};

// The blink's messages are all 18 cells wide, so each covers the one before.
inline constexpr Bilingual kReady{" R  E  A  D  Y  ? ", " ¿ L I S T O S ?  "};
inline constexpr Bilingual kPressAnyKey{"  PRESS ANY KEY   ", "PRESIONE UNA TECLA"};
inline constexpr std::string_view kGo = "GO!!";

// The Spanish question is 26 cells wide; "N" blanks that many.
inline constexpr Bilingual kQuitGame{"QUIT GAME? [Y/N]", "¿ABANDONAR EL JUEGO? [S/N]"};

// The banner is the same in both languages.
inline constexpr std::string_view kTie = "EMPATE!!!";
inline constexpr std::string_view kWon = "Ganó!║";
inline constexpr std::string_view kFrameTop = "╔═════════╗";
inline constexpr std::string_view kFrameSide = "║";
inline constexpr std::string_view kFrameBottom = "╚═════════╝";

inline constexpr Bilingual kPlayAgain{"Play again? [Y/N]", "¿Jugar otra vez? [S/N]"};

}  // namespace rd::texts
