// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The page's key codes (KeyboardEvent.code, the key's place on the
// keyboard whatever the layout) as the shared key table's physical keys.
// Keys that type a character are not here: their KeyboardEvent.key is the
// text the user's layout gives, and goes through keyStringsForText.
#include <string_view>

#include "keys/key_table.h"

namespace rd {

// PhysicalKey::none for a code the table does not know.
PhysicalKey physicalKeyForCode(std::string_view code);

}  // namespace rd
