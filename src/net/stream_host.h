// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The host that shares the game with guests: it wraps the real host (the
// terminal or the window) and passes everything through, and on the way
// publishes each screen the game shows to the guests' server, and feeds the
// guests' controls into the keyboard as their seats' keys. A seat acts as
// game controller n does: in a round, player n's keys as bound in Options,
// repeating while held; outside rounds nothing. The guests' controls are
// taken in as the game waits, and their keys enter the 15-key buffer with
// their seats, in the order they come, at most 4 waiting from any one
// guest. Nothing here waits for the network.
//
// While a round runs, guests get whole ticks only: what the host shows once
// the game says a tick is drawn whole, not what it shows in the waits
// inside a tick (a capture's tune plays over mice the tick has yet to
// redraw). Pictures of a poll loop (the quit question) are sent as shown.
#include <array>
#include <functional>
#include <vector>

#include "keys/gamepad_keys.h"
#include "net/game_feed.h"
#include "platform/audio_sink.h"
#include "platform/host_wrapper.h"

namespace rd::net {

inline constexpr std::size_t kMaxKeysWaitingPerGuest = 4;

double pitToMs(Pit t);

class StreamHost : public HostWrapper {
  public:
    StreamHost(Host& inner, GameFeed& feed) : HostWrapper(inner), feed_(feed) {}

    void attach(TextConsole& console, Keyboard& keyboard) override;
    void detach() override;
    void idle() override;
    void roundControls(const PlayerControls* controls, int players) override;
    void computerSeats(ComputerSeats seats) override;
    void tickDrawn() override;

    // The seats' keys the buffer dropped as full, or beyond a guest's four (for tests).
    std::uint64_t guestKeysDropped() const { return dropped_; }
    // Called on the game's thread whenever the seats change (for the title).
    void onSeats(std::function<void(const Seats&)> changed) { seatsChanged_ = std::move(changed); }

  protected:
    void waitStep(Pit t) override;

  private:
    // Without a pacer (a host that shows nothing), what the game shows when it waits.
    void publish();
    // Whether a picture shown now goes to the guests: not a tick half drawn.
    bool wholePicture(bool wholeTick) const { return !inRound_ || idling_ || wholeTick; }
    // The guests' controls since the last wait or idle, into the keyboard as their seats' keys.
    void guestKeys();
    // The seats changed: the hosts below learn which the guests hold, the
    // title who holds which.
    void seatsNews();
    // The network learns which seats the computer plays.
    void tellComputerSeats();

    GameFeed& feed_;
    TextConsole* console_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    std::uint64_t published_ = ~std::uint64_t{0};
    bool watched_ = false;  // the inner host's pacer passes on each picture it presents
    bool inRound_ = false;
    int roundPlayers_ = 0;
    ComputerSeats computer_;
    bool idling_ = false;     // in the inner host's idle, not in a wait
    bool tickWhole_ = false;  // without a pacer: a tick was drawn whole since the last picture
    std::array<GamepadKeys, 5> seats_{};  // 2..4 used, each seat its own controller n
    std::vector<ControlEvent> events_;
    std::vector<KeyString> keys_;
    std::uint64_t dropped_ = 0;
    std::function<void(const Seats&)> seatsChanged_;
    std::uint64_t seatsSeen_ = 0;
};

// Passes the speaker's segments on to the real sink, and its tones (not
// the silences) to the guests.
class StreamSink : public AudioSink {
  public:
    StreamSink(AudioSink* inner, GameFeed& feed) : inner_(inner), feed_(feed) {}
    void schedule(const ToneSegment& segment) override;

  private:
    AudioSink* inner_;
    GameFeed& feed_;
};

}  // namespace rd::net
