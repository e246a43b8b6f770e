// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/fatal.h"

namespace rd {

// Joins the call and the complaint into one message and throws it as a ProgrammingError;
// fatalRange() words a range complaint and ends in fatal().
void fatal(std::string_view call, std::string_view what) {
    std::string message(call);
    message += ": ";
    message += what;
    throw ProgrammingError(message);
}

void fatalRange(std::string_view call, std::string_view arg, long long value, std::string_view range) {
    std::string what(arg);
    what += ' ';
    what += std::to_string(value);
    what += " outside ";
    what += range;
    fatal(call, what);
}

}  // namespace rd
