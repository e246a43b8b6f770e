// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Every visible text exists in English and Spanish, chosen where it is drawn.
#include <string>
#include <string_view>

namespace rd {

enum class Language : int { english = 1, spanish = 2 };

// A text as the sources write it (UTF-8), in both languages.
struct Bilingual {
    std::string_view english;
    std::string_view spanish;
};

// The text in code page 437, Spanish for Language::spanish, English otherwise.
std::string say(const Bilingual& text, Language language);

}  // namespace rd
