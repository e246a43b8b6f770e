// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SDL's keys in the one key table (keys/key_table.h): SDL's scancode names
// the physical key, its modifier state gives Shift and Num Lock.
#include <SDL.h>

#include "keys/key_table.h"

namespace rd {

PhysicalKey physicalKeyFor(SDL_Scancode scancode);
KeyMods keyModsFor(Uint16 sdlMods);

}  // namespace rd
