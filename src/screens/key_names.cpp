// SPDX-License-Identifier: GPL-2.0-or-later
#include "screens/key_names.h"

#include "text/key_name_texts.h"

namespace rd {

std::string keyName(const KeyString& key, Language language) {
    // Whole strings are compared, so the letter "G" is not Home. The key map
    // holds keys upper-cased, which changes only F12's scan character.
    for (const texts::KeyNameRow& row : texts::kKeyNameTable) {
        if (key == row.key || key == upper(row.key)) return say(row.name, language);
    }
    return key;
}

}  // namespace rd
