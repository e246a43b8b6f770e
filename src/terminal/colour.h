// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Colour maths of the terminal renderer: the nearest colour a terminal can
// show, among the xterm-256 colours that do not follow the user's theme, or
// among the 16 (or 8) ANSI colours as xterm shows them by default, where
// the choice also keeps apart the colours the game shows together.
#include "platform/ega_colour.h"

namespace rd {

// The nearest colour among the xterm-256 cube (16..231) and grey ramp
// (232..255). Indices 0..15 are never chosen: terminals let the user's theme
// redefine them.
int nearestXterm256(Rgb colour);

// The 16 ANSI colours in xterm's default RGB (0..7 normal, 8..15 bright).
Rgb ansiColour(int index);
// The nearest of the first `count` ANSI colours (8 or 16), the lower index
// on a tie; of 16, black (0) only for black itself.
int nearestAnsi(Rgb colour, int count);

// Two EGA colours (0..63) that the game shows together and a player must
// tell apart: a glyph and the background it stands on, or two players.
// Some need 16 colours: of 8, one stands for both light grey and white.
struct ColoursApart {
    int first;
    int second;
    int fewestColours;  // 8, or 16 where 8 cannot keep them apart
    const char* what;
};

// Every such pair, in the order in which their colours are chosen: the
// floor and black first, then the players (player 2's olive last), then
// the rest.
// The palette values the game shows: 0 black, 7 the floor's light grey, 1
// blue, 4 red, 5 magenta (the cat, the arrows), 13 and 48 the round's
// colours of players 3 and 2, 57 light blue, 60 light red, 61 light magenta
// and 63 the white of the menu's background and the figures.
inline constexpr ColoursApart kColoursApart[] = {
    {7, 0, 8, "a mouse (black M) on the floor"},
    {7, 1, 8, "player 1's marker on the floor"},
    {7, 4, 8, "player 4's marker on the floor"},
    {7, 13, 8, "player 3's marker on the floor"},
    {7, 48, 8, "player 2's marker on the floor"},
    {1, 4, 8, "players 1 and 4"},
    {1, 13, 8, "players 1 and 3"},
    {4, 13, 8, "players 4 and 3"},
    {1, 48, 8, "players 1 and 2"},
    {4, 48, 8, "players 4 and 2"},
    {13, 48, 8, "players 3 and 2"},
    {0, 1, 8, "player 1's base and name on black"},
    {0, 4, 8, "player 4's base and name on black"},
    {0, 13, 8, "player 3's base and name on black"},
    {0, 48, 8, "player 2's base and name on black"},
    {7, 5, 8, "the cat and the arrows on the floor"},
    {0, 5, 8, "the side panel's LEFT on black"},
    {0, 63, 8, "the figures on black"},
    {0, 57, 8, "light blue titles on black"},
    {0, 60, 8, "the light red frame of Options on black"},
    {63, 0, 8, "the menu's texts (black) on its white"},
    {63, 57, 8, "the light blue logo on the menu's white"},
    {63, 60, 8, "the light red logo on the menu's white"},
    {63, 61, 8, "the menu's cursor on its white"},
    {63, 4, 8, "the menu's items on its white"},
    {57, 60, 8, "the two logos"},
    {7, 63, 16, "the floor and the menu's white"},
};


// The ANSI colour (0..count-1) that stands for an EGA colour on a terminal
// of `count` (8 or 16) colours: the nearest, unless that would show one of
// the pairs above alike; then the nearest that keeps it apart from the
// colours chosen before it.
int ansiFor(int egaColour, int count);

}  // namespace rd
