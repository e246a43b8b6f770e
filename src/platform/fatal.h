// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Errors that the game itself can never cause (a row off the screen, a
// colour out of range, a tune the speaker does not know) are programming
// errors: they stop the program at once with the call and the value.
#include <stdexcept>
#include <string>
#include <string_view>

namespace rd {

class ProgrammingError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

[[noreturn]] void fatal(std::string_view call, std::string_view what);

// fatal("locate", "row", 26, "1..25") -> "locate: row 26 outside 1..25"
[[noreturn]] void fatalRange(std::string_view call, std::string_view arg, long long value, std::string_view range);

}  // namespace rd
