// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The guest page's files (src/net/guest/), built into the program, so that
// hosting needs nothing at run time and serves nothing else.
#include <string_view>
#include <vector>

namespace rd::net {

struct GuestFile {
    std::string_view name;  // [a-z0-9_.-]+, served at /name
    std::string_view type;  // its Content-Type
    std::string_view data;
};

const std::vector<GuestFile>& guestFiles();

}  // namespace rd::net
