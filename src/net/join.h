// SPDX-License-Identifier: GPL-2.0-or-later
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
#include "text/language.h"

namespace rd::net {

struct JoinOutcome {
    // What to tell the user once the terminal or the window is theirs again.
    std::string message;
    int status = 0;  // the program's exit status
};

// Runs until the host ends the game, the connection is lost for good, or
// the user leaves (Ctrl+C, the window's close button).
// The host's title (where it has one) shows which seat this is, or that
// the seats are full. language: of the notes over the host's screen and the last message.
JoinOutcome runJoin(Machine& machine, Client& client, AudioSink* sink, Language language = Language::english);

// A note over the host's screen: its words, their colour, and how long it
// stays (0: for as long as what it says holds).
struct JoinNote {
    const Bilingual* text = nullptr;
    int colour = 7;
    double forMs = 0;
    friend bool operator==(const JoinNote&, const JoinNote&) = default;
};

// The link's state and the seat played (0 while watching) at one look.
struct JoinSeen {
    GuestState state = GuestState::connecting;
    int seat = 0;
};

// The note once the state or the seat has changed from `before` (the last
// change seen; none at the start) to `now`: nothing where the note shown
// stays. A seat taken on arrival needs no word; one that comes to a guest
// already watching is news, and so is a seat given back after a break or
// a restart, or given up meanwhile.
std::optional<JoinNote> noteOnChange(std::optional<JoinSeen> before, JoinSeen now,
                                     const std::optional<Welcome>& welcome, bool seatGivenUp, bool haveScreen);

// The seat's control for a key this machine's keyboard gave, if any.
std::optional<Control> controlForKey(const KeyString& key);

// Makes the console show `screen` (width, palette and cells).
void showScreen(TextConsole& console, const ScreenImage& screen);

// The core's tones (on the client's clock) onto this machine's sink.
class TonePlayer {
  public:
    // nowLocalMs: the client's clock now; nowPit: this machine's host time now (what the sink counts in).
    void play(const std::vector<ScheduledTone>& tones, double nowLocalMs, Pit nowPit, AudioSink& sink);

  private:
    Pit lastEnd_ = 0;
};

// Lines of at most `width` characters, broken at spaces (a word longer
// than a line is cut).
std::vector<std::string> wrapWords(std::string_view text, int width);

// The language of --join's own words: Spanish where the locale says so
// (LC_ALL, else LC_MESSAGES, else LANG, as the C library chooses).
Language languageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);

}  // namespace rd::net
