// SPDX-License-Identifier: GPL-2.0-or-later
#include "text/language.h"

#include "platform/cp437.h"

namespace rd {

// Picks one language's UTF-8 text and converts it through cp437() on every call.
std::string say(const Bilingual& text, Language language) {
    return cp437(language == Language::spanish ? text.spanish : text.english);
}

}  // namespace rd
