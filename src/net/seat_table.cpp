// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/seat_table.h"

#include <algorithm>

namespace rd::net {

// Decides who holds seats 2 to 4 and who watches, with the caller passing in the time on each call
// that needs it. A join resumes a seat by its token, takes a seat, or becomes a spectator, who
// also queues if it wanted to play. Silence or a lost connection marks a seat away, expire frees
// it once the hold has run out, and promote then seats those waiting. Changes that show in view()
// raise version_.
JoinResult SeatTable::join(ConnectionId id, bool wantsSeat, const Token& resume, const std::string& name,
                           std::int64_t nowMs) {
    JoinResult result;
    if (wantsSeat && !resume.isZero()) {
        for (int n = 2; n <= 4; ++n) {
            Seat& s = seat(n);
            if (!s.taken || !sameToken(s.resume, resume)) continue;
            if (s.connected) result.replaced = s.id;
            s.connected = true;
            s.away = false;
            s.id = id;
            s.lastHeardMs = nowMs;
            if (!name.empty()) s.name = name;
            ++version_;
            result.admitted = true;
            result.role = Role::player;
            result.seat = n;
            result.reason = WelcomeReason::resumed;
            result.resume = s.resume;
            return result;
        }
    }
    if (wantsSeat) {
        // A free seat, else the computer's, else the one away longest: its
        // guest may be this one, come back without its token.
        int chosen = open();
        if (chosen == 0) {
            for (int n = 2; n <= 4; ++n) {
                const Seat& s = seat(n);
                // With seats 2 and 3 away since 5000 and 3000, seat 3 is taken; on a tie the lower
                // number stays chosen.
                if (s.away && (chosen == 0 || s.awaySinceMs < seat(chosen).awaySinceMs)) chosen = n;
            }
        }
        if (chosen != 0) {
            const Seat& was = seat(chosen);
            // Only a seat that is away can still be taken here; if its connection is merely
            // silent, the caller learns which one was displaced.
            if (was.taken && was.connected) result.replaced = was.id;
            result.admitted = true;
            result.role = Role::player;
            result.seat = chosen;
            result.resume = sit(chosen, id, name, nowMs);
            return result;
        }
        result.reason = WelcomeReason::seatsFull;
    }
    // A refusal leaves admitted unset, but the reason still says seatsFull when a seat was wanted.
    if (spectators_ >= maxSpectators_) return result;
    ++spectators_;
    spectatorIds_.push_back(id);
    if (wantsSeat) waiting_.push_back(id);
    ++version_;
    result.admitted = true;
    return result;
}

// Overwrites the whole seat with a new random token, so the previous guest's token no longer
// resumes it.
Token SeatTable::sit(int n, ConnectionId id, const std::string& name, std::int64_t nowMs) {
    seat(n) = Seat{true, true, false, id, Token::random(), name, nowMs, 0};
    ++version_;
    return seat(n).resume;
}

int SeatTable::open() const {
    // Two passes: untaken seats the computer does not play come first, then those it does. Seats
    // that are away still count as taken, so promote never displaces their guests.
    for (const bool computer : {false, true}) {
        for (int n = 2; n <= 4; ++n) {
            if (!seat(n).taken && computers(n) == computer) return n;
        }
    }
    return 0;
}

void SeatTable::setComputer(unsigned seats, int level) {
    // With no computer seats the level shows nowhere, so a change of level alone is neither stored
    // nor counted as a new version.
    if (seats == computer_ && (seats == 0 || level == computerLevel_)) return;
    computer_ = seats;
    computerLevel_ = level;
    ++version_;
}

std::vector<Promotion> SeatTable::promote(std::int64_t nowMs) {
    std::vector<Promotion> seated;
    while (!waiting_.empty()) {
        const int n = open();
        if (n == 0) break;
        const ConnectionId id = waiting_.front();
        waiting_.erase(waiting_.begin());
        // Each waiting id is also in spectatorIds_: join adds it to both and left removes it from
        // both, so the find succeeds.
        spectatorIds_.erase(std::find(spectatorIds_.begin(), spectatorIds_.end(), id));
        --spectators_;
        seated.push_back(Promotion{id, n, sit(n, id, "", nowMs)});
    }
    return seated;
}

void SeatTable::heard(ConnectionId id, std::int64_t nowMs) {
    for (Seat& s : seats_) {
        // A seat whose connection has closed cannot be revived here; it comes back through join
        // with its token.
        if (!s.taken || !s.connected || s.id != id) continue;
        s.lastHeardMs = nowMs;
        if (s.away) {
            s.away = false;
            ++version_;
        }
    }
}

void SeatTable::goAway(Seat& s, std::int64_t nowMs) {
    // The first moment away is kept. A guest silent since 1000 whose connection closes at 5000
    // does not get a longer hold.
    if (!s.away) {
        s.away = true;
        s.awaySinceMs = nowMs;
        ++version_;
    }
}

int SeatTable::left(ConnectionId id, std::int64_t nowMs) {
    for (int n = 2; n <= 4; ++n) {
        Seat& s = seat(n);
        // A connection replaced in join no longer matches its old seat, so its late closing does
        // not disturb the new holder.
        if (!s.taken || !s.connected || s.id != id) continue;
        s.connected = false;
        goAway(s, nowMs);
        return n;
    }
    const auto it = std::find(spectatorIds_.begin(), spectatorIds_.end(), id);
    if (it != spectatorIds_.end()) {
        spectatorIds_.erase(it);
        --spectators_;
        ++version_;
    }
    std::erase(waiting_, id);
    return 0;
}

SeatTable::Expired SeatTable::expire(std::int64_t nowMs) {
    Expired expired;
    for (int n = 2; n <= 4; ++n) {
        Seat& s = seat(n);
        if (!s.taken) continue;
        if (!s.away && nowMs - s.lastHeardMs >= kAwayAfterMs) {
            goAway(s, nowMs);
            expired.wentAway.push_back(n);
        }
        // With a hold of 60000 ms, a seat away since 1000 is freed by the first call at 61000 or
        // later. A connection still open at that point is reported in dropped, since it no longer
        // has a seat.
        if (s.away && nowMs - s.awaySinceMs >= holdMs_) {
            if (s.connected) expired.dropped.push_back(s.id);
            s = Seat{};
            ++version_;
        }
    }
    return expired;
}

int SeatTable::seatOf(ConnectionId id) const {
    for (int n = 2; n <= 4; ++n) {
        const Seat& s = seat(n);
        if (s.taken && s.connected && s.id == id) return n;
    }
    return 0;
}

Seats SeatTable::view() const {
    // Entry 0 serves any level outside 1 to 3, which therefore reads as "normal".
    static constexpr std::array<const char*, 4> kLevels = {"normal", "easy", "normal", "hard"};
    const char* level = kLevels[static_cast<std::size_t>(computerLevel_ >= 1 && computerLevel_ <= 3 ? computerLevel_ : 0)];
    Seats v;
    v.seats[0].state = SeatState::hostKeyboard;
    // The computer plays the host's seat too when it plays every seat.
    if (computers(1)) v.seats[0] = {SeatState::computer, level};
    for (int n = 2; n <= 4; ++n) {
        const Seat& s = seat(n);
        SeatInfo& info = v.seats[static_cast<std::size_t>(n - 1)];
        // A guest's seat hides the computer's: the level is shown only while nobody holds the
        // seat, even one who is away.
        if (!s.taken) {
            if (computers(n)) info = {SeatState::computer, level};
            continue;
        }
        info.state = s.away ? SeatState::away : SeatState::guest;
        info.name = s.name;
    }
    v.spectators = spectators_;
    return v;
}

}  // namespace rd::net
