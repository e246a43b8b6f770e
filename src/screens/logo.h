// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The title logos of the main menu, as the rows the menu prints.
#include <array>
#include <string>

namespace rd {

inline constexpr int kLogoRowCount = 15;

// Rows 1..15 in code page 437 (index 0 unused):
//   1..4   the small logo, 20 columns of full and half blocks;
//   5      20 blanks, which clear the row between the small and the large logo;
//   6..13  the large logo in double-line box drawing, rows 6 and 7 63 columns
//          wide, rows 8..13 60 columns wide;
//   14, 15 the dash between the two small logos: four lower and four upper
//          half blocks, one above the other.
using LogoRows = std::array<std::string, kLogoRowCount + 1>;

LogoRows logoRows();

}  // namespace rd
