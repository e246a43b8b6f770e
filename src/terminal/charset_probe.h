// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Asks the terminal itself whether it shows UTF-8, for a locale that names
// no character set (C, POSIX, or none at all): the query saves the cursor,
// asks where it is (CSI 6 n), writes the two bytes of one UTF-8 character,
// asks again, and puts the cursor back, erasing what it wrote. A UTF-8
// terminal moves one column; one that takes every byte for a character of
// its own (Latin-1 and the like) moves two. A terminal that does not answer
// says nothing either way.
#include <string>
#include <string_view>
#include <vector>

namespace rd {

class CharsetProbe {
  public:
    static constexpr std::string_view kQuery = "\x1b" "7\x1b[6n\xc3\xa9\x1b[6n\x1b" "8\x1b[K";
    // How long a terminal is given to answer.
    static constexpr long long kTimeoutNs = 200'000'000;

    // What the terminal sent: its cursor reports are taken; anything else
    // (keys typed meanwhile) is left out.
    void feed(std::string_view bytes);
    // Both reports are in.
    bool answered() const { return reports_.size() >= 2; }
    // The reports still to come, should they come late.
    int missing() const { return answered() ? 0 : 2 - static_cast<int>(reports_.size()); }
    // The character took two columns: the terminal is not in UTF-8.
    bool showsBytes() const;

  private:
    struct Position {
        int row = 0, col = 0;
    };
    std::vector<Position> reports_;
    std::string pending_;  // the start of a report cut off by the read
};

}  // namespace rd
