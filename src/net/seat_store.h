// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where `--join` keeps its seat's resume token beyond its own run, for the
// life of the link: one file per game under $XDG_STATE_HOME/rattledash/seats
// (~/.local/state/... when it is not set), named by the SHA-256 of the
// link's player token, never the token itself; the folders 0700, the file
// 0600. A --join started again with the same link sits down in the same
// seat while the host holds it; the file goes once the game ends or the
// seat is lost. Files older than a day (links long dead) are cleared away.
#include <string>

#include "net/token.h"

namespace rd::net {

// The SHA-256 of the token's 16 bytes, as 64 lowercase hexadecimal digits.
std::string tokenDigest(const Token& token);

// $XDG_STATE_HOME/rattledash/seats, or $HOME/.local/state/rattledash/seats
// when XDG_STATE_HOME is unset, empty or not an absolute path; "" without either.
std::string seatStoreFolder(const char* xdgStateHome, const char* home);

class SeatStore {
  public:
    // folder "": keeps nothing.
    SeatStore(std::string folder, const Token& playerToken);

    // The token kept for this link, zero for none (or a file that is not the game's).
    Token load() const;
    // Keeps `resume` (zero: removes the file). Failures are silent: the
    // guest plays on, only a restart loses its seat.
    void save(const Token& resume) const;
    const std::string& path() const { return path_; }

  private:
    std::string folder_;
    std::string path_;
};

}  // namespace rd::net
