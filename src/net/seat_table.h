// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Who holds which seat: guests with the player link take seats 2, 3 and 4
// in the order they come, everyone else watches. A seat whose guest falls
// silent or goes shows as away and keeps the guest's place for 60 s, so
// the same guest, back with its resume token, sits down again. A guest of
// the player link that finds no seat free takes the one away longest (its
// guest lost its token, say, with a new browser); with none away it
// watches, and gets the first seat that frees (promote()). Seats the
// computer plays (setComputer) count as taken by nobody but come after the
// free ones: a guest of the player link takes a free seat first, else a
// computer's at once (the computer leaves it to the guest), and a seat of
// the computer's that a guest frees goes back to the computer. Pure
// bookkeeping on a clock the caller gives (milliseconds), so every rule
// is tested without a network.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "net/token.h"

namespace rd::net {

inline constexpr std::int64_t kAwayAfterMs = 3000;
inline constexpr std::int64_t kSeatKeptMs = 60000;
inline constexpr unsigned kDefaultSpectators = 32;

using ConnectionId = std::uint64_t;

struct JoinResult {
    bool admitted = false;  // false: no room (EndReason::full)
    Role role = Role::spectator;
    int seat = 0;
    WelcomeReason reason = WelcomeReason::asAsked;
    Token resume;
    // A connection that held this seat until now (taken over by its token).
    std::optional<ConnectionId> replaced;
};

// A guest that watched until a seat freed, and now plays it.
struct Promotion {
    ConnectionId id = 0;
    int seat = 0;
    Token resume;
};

class SeatTable {
  public:
    // holdMs: how long a seat away is kept for its token (tests shorten it).
    explicit SeatTable(unsigned maxSpectators = kDefaultSpectators, std::int64_t holdMs = kSeatKeptMs)
        : maxSpectators_(maxSpectators), holdMs_(holdMs) {}

    // wantsSeat: the player link was used. resume: zero for none.
    JoinResult join(ConnectionId id, bool wantsSeat, const Token& resume, const std::string& name, std::int64_t nowMs);
    // The connection said something: a seat away comes back.
    void heard(ConnectionId id, std::int64_t nowMs);
    // The connection is gone: its seat (if any) is away from now on.
    // Returns that seat, 0 for none (then its held controls must go).
    int left(ConnectionId id, std::int64_t nowMs);
    struct Expired {
        std::vector<int> wentAway;  // seats silent for 3 s, whose held controls must go
        std::vector<ConnectionId> dropped;  // still connected, but away for 60 s: to be closed
    };
    // Seats silent for 3 s go away; seats away for 60 s are freed.
    Expired expire(std::int64_t nowMs);
    // Free seats, then the computer's, go to the guests of the player link
    // that watch because the seats were full, the first come first (call
    // after expire(), left() and setComputer()).
    std::vector<Promotion> promote(std::int64_t nowMs);
    // The seats the computer plays while no guest holds them (bit n for
    // seat n, 1..4), and its level (1 easy, 2 normal, 3 hard).
    void setComputer(unsigned seats, int level);
    std::int64_t holdMs() const { return holdMs_; }

    // The seat a connection holds, 0 for none.
    int seatOf(ConnectionId id) const;
    Seats view() const;
    // Bumped on every change that view() shows.
    std::uint64_t version() const { return version_; }
    unsigned spectators() const { return spectators_; }

  private:
    struct Seat {
        bool taken = false;
        bool connected = false;
        bool away = false;
        ConnectionId id = 0;
        Token resume;
        std::string name;
        std::int64_t lastHeardMs = 0;
        std::int64_t awaySinceMs = 0;
    };
    Seat& seat(int n) { return seats_[static_cast<std::size_t>(n - 2)]; }
    const Seat& seat(int n) const { return seats_[static_cast<std::size_t>(n - 2)]; }
    void goAway(Seat& s, std::int64_t nowMs);
    // Seat n for connection `id` from now, with a new resume token.
    Token sit(int n, ConnectionId id, const std::string& name, std::int64_t nowMs);
    bool computers(int n) const { return (computer_ & (1u << n)) != 0; }
    // The seat a guest of the player link takes now: a free one, else the
    // computer's; 0 for none.
    int open() const;

    std::array<Seat, kGuestSeats> seats_{};
    std::vector<ConnectionId> spectatorIds_;
    std::vector<ConnectionId> waiting_;  // spectators that asked for a seat, first come first
    unsigned spectators_ = 0;
    unsigned computer_ = 0;
    int computerLevel_ = 2;
    unsigned maxSpectators_;
    std::int64_t holdMs_;
    std::uint64_t version_ = 0;
};

}  // namespace rd::net
