// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The short text the options screen shows for a key.
#include <string>

#include "platform/keyboard.h"
#include "text/language.h"

namespace rd {

std::string keyName(const KeyString& key, Language language);

}  // namespace rd
