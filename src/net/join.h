#pragma once
// `rattledash --join URL`: this machine shows a hosted game in its own
// terminal or window and plays in a seat. The host's screen comes through
// this machine's renderer, its tones through this machine's speaker synth
// (after a small delay that keeps their rhythm), and the keyboard and the
// controllers play the seat: the arrow keys or any player's usual keys
// move, Enter, Space, Tab or + act.
#include <optional>
#include <string>

#include "net/client.h"
#include "platform/audio_sink.h"
#include "platform/machine.h"

namespace rd::net {

struct JoinOutcome {
    // What to tell the user once the terminal or the window is theirs again.
    std::string message;
    int status = 0;  // the program's exit status
};

// Runs until the host ends the game, the connection is lost for good, or
// the user leaves (Ctrl+C, the window's close button).
// The host's title (where it has one) shows which seat this is, or that
// the seats are full.
JoinOutcome runJoin(Machine& machine, Client& client, AudioSink* sink);

// The seat's control for a key this machine's keyboard gave, if any.
std::optional<Control> controlForKey(const KeyString& key);

// Makes the console show `screen` (width, palette and cells).
void showScreen(TextConsole& console, const ScreenImage& screen);

// Host times to this machine's: the tones keep their spacing and play a
// little after they arrive; a tone that comes too late is dropped and the
// delay grows, and it shrinks again while all come in time.
class TonePlayer {
  public:
    static constexpr double kStartDelayMs = 60;
    static constexpr double kMinDelayMs = 30;
    static constexpr double kMaxDelayMs = 300;

    // hostToLocal: the client's offset; nowLocalMs: the client's clock now;
    // nowPit: this machine's host time now (what the sink counts in).
    void play(const std::vector<Tone>& tones, double hostToLocal, double nowLocalMs, Pit nowPit, AudioSink& sink);
    double delayMs() const { return delayMs_; }
    std::uint64_t dropped() const { return dropped_; }

  private:
    double delayMs_ = kStartDelayMs;
    Pit lastEnd_ = 0;
    double lastLateMs_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace rd::net
