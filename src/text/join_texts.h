// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What `--join` says over the host's screen, on its bottom rows, which the
// game leaves blank: how the link is, and where this guest sits.
#include "text/language.h"

namespace rd::texts {

inline constexpr Bilingual kJoining{"joining the game...", "entrando en la partida..."};
inline constexpr Bilingual kJoinedNoScreen{"joined: waiting for the host's screen", "dentro: esperando la pantalla del anfitrión"};
inline constexpr Bilingual kWaitingForHost{"waiting for the host...", "esperando al anfitrión..."};
inline constexpr Bilingual kSeatsFull{"the seats are full: you are watching, and get a seat when one frees",
                                      "los puestos están ocupados: usted mira, y tendrá un puesto cuando se libere uno"};
inline constexpr Bilingual kSeated{"a seat freed: you play now", "se liberó un puesto: ahora juega usted"};
inline constexpr Bilingual kBackInSeat{"back in your seat", "de vuelta en su puesto"};
inline constexpr Bilingual kSeatGivenUp{"your seat was given up while you were away",
                                        "su puesto se liberó mientras no estaba"};
// On standard error once the terminal or the window is the user's again.
inline constexpr Bilingual kSeatLost{"the host was out of reach too long: the seat is lost",
                                     "el anfitrión no respondió a tiempo: se perdió el puesto"};
inline constexpr Bilingual kHostLost{"the host was out of reach too long", "el anfitrión no respondió a tiempo"};

}  // namespace rd::texts
