#pragma once
// The host that lets the computer play seats: it wraps another host and
// passes everything through, and while a round runs it shows each whole
// tick's screen to the seats' computer players and enters the controls
// they choose into the keyboard as that seat's keys, as a person's are.
//
// A computer key enters the buffer only when the game polls for a key in a
// round and nothing waits there: the poll takes it at once, so it never
// holds a place in the buffer that a person's key could want, and a
// person's key that waits is always taken first. Each seat enters at most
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
    // The seats guests hold: a computer never plays them (bit n for seat n).
    void setHeldByGuests(unsigned seats) { heldByGuests_ = seats; }

    // Every key a computer player entered, with its seat and time (for tests).
    std::function<void(int seat, int control, Pit at)> onComputerKey;

    void attach(TextConsole& console, Keyboard& keyboard) override;
    void detach() override;
    void deliverInput() override;
    void roundControls(const PlayerControls* controls, int players) override;
    void computerSeats(ComputerSeats seats) override;
    void prompt(Prompt kind) override;
    void tickDrawn() override;

  private:
    bool playing(int seat) const;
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
    int nextSeat_ = 1;  // the seat whose key goes first, in turn
    Sight sight_;
};

}  // namespace rd::computer
