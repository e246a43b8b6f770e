// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The host that lets the computer play seats: it wraps another host and
// passes everything through, and while a round runs it shows each whole
// tick's screen to the seats' computer players and enters the controls
// they choose into the keyboard as that seat's keys, as a person's are.
//
// The computer's keys enter the buffer as the game waits in a round, only
// as many as the tick's three polls would otherwise find nothing to read
// (a person's key that waits is always taken first), and only where they
// leave room for people's keys (Keyboard::offer). Each seat enters at most
// one key a tick and no faster than its level's rate; none while the game
// asks a question (the quit question, "Play again?"), which only people
// answer. In a round the computer plays alone, any key of a person's is
// taken as Esc, so that any key opens the quit question; its answers then
// reach the game as typed.
//
// The keys go into the keyboard like every other host's, so a recording
// host outside this one writes them down as the keys the game took: a
// replay needs no computer player.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "computer/computer_player.h"
#include "computer/sight.h"
#include "platform/host_wrapper.h"

namespace rd::computer {

class ComputerHost : public HostWrapper {
  public:
    // `seed`: where the players' own generators start (each seat and round
    // its own stream from it).
    explicit ComputerHost(Host& inner, std::uint64_t seed);

    // Makes a seat (1..4) the given player's from now on, whatever the game
    // says of the next rounds' seats; nullptr gives it back to the game's
    // choice. For benchmarks and tests.
    void playSeat(int seat, std::unique_ptr<SeatPlayer> player);

    // Every key a computer player entered, with its seat and time (for tests).
    std::function<void(int seat, int control, Pit at)> onComputerKey;

    void attach(TextConsole& console, Keyboard& keyboard) override;
    void detach() override;
    void roundControls(const PlayerControls* controls, int players) override;
    void computerSeats(ComputerSeats seats) override;
    // A computer never plays a seat a guest holds; when the guest gives it
    // up, the computer takes it back where its smiley stands.
    void guestSeats(unsigned seats) override;
    void prompt(Prompt kind) override;
    void tickDrawn() override;

  protected:
    void waitStep(Pit t) override;

  private:
    // The keys the seats chose this tick, into the keyboard.
    void enterKeys();
    bool playing(int seat) const;
    SeatPlayer& playerOf(int seat) {
        const auto s = static_cast<std::size_t>(seat);
        return fixed_[s] != nullptr ? *fixed_[s] : *chosen_[s];
    }
    bool alone() const;
    void updateTranslation();

    std::uint64_t seed_;
    std::uint64_t rounds_ = 0;
    TextConsole* console_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    const PlayerControls* controls_ = nullptr;
    int players_ = 0;
    ComputerSeats seats_;
    Prompt prompt_ = Prompt::none;
    unsigned heldByGuests_ = 0;
    std::array<std::unique_ptr<SeatPlayer>, 5> fixed_{};   // set by playSeat
    std::array<std::unique_ptr<SeatPlayer>, 5> chosen_{};  // the game's computer seats of this round
    std::array<int, 5> wanted_{};     // the control each seat chose this tick, 0 none
    std::array<bool, 5> pressedThisTick_{};
    std::array<bool, 5> played_{};  // the seat's computer player saw the last tick
    int nextSeat_ = 1;  // the seat whose key goes first, in turn
    Sight sight_;
};

}  // namespace rd::computer
