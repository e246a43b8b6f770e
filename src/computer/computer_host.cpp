// SPDX-License-Identifier: GPL-2.0-or-later
#include "computer/computer_host.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "platform/text_console.h"

namespace rd::computer {

// Joins three flows through shared per-seat state indexed by seat number, with slot 0 unused.
// roundControls sets up the players of a round, tickDrawn asks each active one for a control and
// stores it in wanted_, and enterKeys, run from waitStep, moves those choices into the keyboard as
// room allows. A null controls_ means no round is running and stops all of this. Guest seats and
// prompts change who may act, so their handlers also refresh the key translation.
ComputerHost::ComputerHost(Host& inner, std::uint64_t seed) : HostWrapper(inner), seed_(seed) {}

void ComputerHost::attach(TextConsole& console, Keyboard& keyboard) {
    console_ = &console;
    keyboard_ = &keyboard;
    HostWrapper::attach(console, keyboard);
}

void ComputerHost::detach() {
    // Must come before keyboard_ is cleared, or the keyboard would keep turning keys into Esc
    // after this host has let go of it.
    if (keyboard_ != nullptr) keyboard_->translateArrivals({});
    HostWrapper::detach();
    console_ = nullptr;
    keyboard_ = nullptr;
}

void ComputerHost::playSeat(int seat, std::unique_ptr<SeatPlayer> player) {
    if (seat < 1 || seat > 4) return;
    fixed_[static_cast<std::size_t>(seat)] = std::move(player);
}

bool ComputerHost::playing(int seat) const {
    if (controls_ == nullptr || seat < 1 || seat > players_) return false;
    // Bit number equals seat number, so seat 3 is mask 8 and bit 0 stands for no seat.
    if ((heldByGuests_ & (1u << seat)) != 0) return false;
    const auto s = static_cast<std::size_t>(seat);
    return fixed_[s] != nullptr || chosen_[s] != nullptr;
}

bool ComputerHost::alone() const {
    if (controls_ == nullptr || players_ < 1) return false;
    for (int seat = 1; seat <= players_; ++seat) {
        if (!playing(seat)) return false;
    }
    return true;
}

void ComputerHost::updateTranslation() {
    if (keyboard_ == nullptr) return;
    if (alone() && prompt_ == Prompt::none) {
        keyboard_->translateArrivals([](const KeyString&) { return KeyString(kKeyEsc); });
    } else {
        keyboard_->translateArrivals({});
    }
}

void ComputerHost::computerSeats(ComputerSeats seats) {
    seats_ = seats;
    HostWrapper::computerSeats(seats);
}

void ComputerHost::roundControls(const PlayerControls* controls, int players) {
    controls_ = controls;
    players_ = controls != nullptr ? players : 0;
    for (auto& player : chosen_) player.reset();
    wanted_.fill(0);
    pressedThisTick_.fill(false);
    if (controls != nullptr) {
        ++rounds_;
        // Computer seats are the last ones: 4 players with a count of 3 give first = 2, so seats 2
        // to 4. A count of 0 gives players + 1 and the loop runs for none; a count above players
        // is caught by the max with 1.
        const int first = players - seats_.count + 1;
        const auto level = static_cast<Level>(seats_.level >= 1 && seats_.level <= 3 ? seats_.level : 2);
        for (int seat = std::max(first, 1); seat <= players; ++seat) {
            const auto s = static_cast<std::size_t>(seat);
            if (fixed_[s] != nullptr) continue;
            // Round and seat both enter the seed, so seats of one round, and the same seat in
            // later rounds, start from different values, yet the same seed_ repeats them.
            OwnRandom mix(seed_ ^ (rounds_ * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(seat) << 56));
            chosen_[s] = std::make_unique<ComputerPlayer>(seat, styleOf(level), mix.next());
        }
        for (int seat = 1; seat <= players; ++seat) {
            const auto s = static_cast<std::size_t>(seat);
            if (fixed_[s] != nullptr || chosen_[s] != nullptr) playerOf(seat).roundStarts(players);
        }
    }
    // Counts every seat as already playing, so the first tick doesn't mistake a fresh player for
    // one back from a guest and start it twice.
    played_.fill(true);
    // Has to follow the filling of chosen_, which alone() reads through playing().
    updateTranslation();
    HostWrapper::roundControls(controls, players);
}

void ComputerHost::guestSeats(unsigned seats) {
    heldByGuests_ = seats;
    updateTranslation();
    HostWrapper::guestSeats(seats);
}

void ComputerHost::prompt(Prompt kind) {
    prompt_ = kind;
    updateTranslation();
    HostWrapper::prompt(kind);
}

void ComputerHost::tickDrawn() {
    HostWrapper::tickDrawn();
    if (controls_ == nullptr || console_ == nullptr) return;
    bool read = false;
    const Pit at = inner().now();
    for (int seat = 1; seat <= players_; ++seat) {
        const auto s = static_cast<std::size_t>(seat);
        // A choice not entered by now belongs to the old screen and is dropped.
        wanted_[s] = 0;
        pressedThisTick_[s] = false;
        const bool plays = playing(seat);
        const bool back = plays && !played_[s];
        played_[s] = plays;
        if (!plays) continue;
        // The screen is read at most once a tick, and not at all when no computer seat is active.
        if (!read) {
            readSight(console_->image(), sight_);
            read = true;
        }
        SeatPlayer& player = playerOf(seat);
        // Back from a guest: what it knew of the round is old, its arrow
        // may lie anywhere; it starts again from this screen.
        if (back) player.roundStarts(players_);
        wanted_[s] = player.want(sight_, at);
    }
}

void ComputerHost::waitStep(Pit t) {
    HostWrapper::waitStep(t);
    enterKeys();
}

void ComputerHost::enterKeys() {
    // A round's tick reads three keys: the computer's go where those reads
    // would find nothing of a person's.
    constexpr std::size_t kKeysReadPerTick = 3;
    if (controls_ == nullptr || prompt_ != Prompt::none || keyboard_ == nullptr) return;
    const int first = nextSeat_;
    for (int turn = 0; turn < players_ && keyboard_->waiting() < kKeysReadPerTick; ++turn) {
        // Walks the seats in a ring from first: with 4 players and first = 3 the order is 3, 4, 1,
        // 2. The modulo also brings a nextSeat_ left from a larger round back into range.
        const int seat = (first - 1 + turn) % players_ + 1;
        const auto s = static_cast<std::size_t>(seat);
        const int control = wanted_[s];
        if (control == 0 || pressedThisTick_[s] || !playing(seat)) continue;
        if (!playerOf(seat).mayPress(inner().now())) continue;
        // On refusal wanted_ stays set, so a later wait in the same tick can try again.
        if (!keyboard_->offer((*controls_)[s][static_cast<std::size_t>(control)], seat)) return;
        wanted_[s] = 0;
        pressedThisTick_[s] = true;
        // The seat after the one that just pressed leads next time, so low seats don't take all
        // the room. The loop keeps its own copy in first, as this changes underway.
        nextSeat_ = seat % players_ + 1;
        const Pit at = inner().now();
        playerOf(seat).pressed(control, at);
        if (onComputerKey) onComputerKey(seat, control, at);
    }
}

}  // namespace rd::computer
