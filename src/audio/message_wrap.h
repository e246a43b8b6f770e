// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Messages for the user's terminal (a refusal, an error at the end) broken
// into lines at spaces, so that a terminal narrower than the message does
// not cut a word in two at its edge.
#include <string>
#include <string_view>

namespace rd {

// text in lines of at most width columns, broken at spaces; a word longer
// than width stands alone on its line, whole. width 0 or less: unchanged.
// Columns are counted as UTF-8 characters.
std::string wrapAtSpaces(std::string_view text, int width);

// wrapAtSpaces to the width of the terminal on fd; unchanged when fd is not
// a terminal (a log file, a pipe).
std::string wrapForTerminal(std::string_view text, int fd);

}  // namespace rd
