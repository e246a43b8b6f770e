// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The opening lines, printed in the terminal the game was started from.
#include <string_view>

namespace rd::texts {

inline constexpr std::string_view kTitleLine = "GLYPHORA RATTLEDASH 1.0";
inline constexpr std::string_view kSelectLanguage = "Please select language.";
inline constexpr std::string_view kSelectLanguageSpanish = "Por favor, seleccione idioma.";
inline constexpr std::string_view kEnglishChoice = "1 = English";
inline constexpr std::string_view kSpanishChoice = "2 = Español";

}  // namespace rd::texts
