// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A host that answers the game from a replay: the time of day it started
// at, the keys at the input points they came at, and the times the waits
// returned at. At every checkpoint it compares the screen and the random
// state with the recording's and stops the game at the first that differs.
//
// With a display host (the terminal or the window) the replay is shown at
// the recorded pace, with its sound: Space pauses and resumes, Right and
// Left double and halve the speed (1x to 16x), Esc or q ends it. Those keys
// go to the replay, never to the game, and are answered within a fraction
// of a second however long the game waits. Without one it runs as fast as
// the machine can, showing and sounding nothing.
//
// A recording is a file passed around: besides what the reader checks, the
// replay stops (Outcome::Kind::impossible) where its times are not those a
// session can have, a wait's time going back or a block spanning more of
// the session than any does, so that it can neither spin nor overflow.
//
// The replay ends by throwing Stop out of the input point where it ends;
// outcome() then says how it went.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/audio_sink.h"
#include "platform/host_wrapper.h"
#include "platform/keyboard.h"
#include "replay/replay_format.h"
#include "replay/round_summary.h"
#include "replay/session_watch.h"

namespace rd {
class Rng;
}

namespace rd::replay {

struct Outcome {
    enum class Kind {
        running,   // not over yet
        ended,     // the recording's end came: the game's Exit, or the host ended the session
        cutOff,    // the recording stops before the session ended (a signal, a lost terminal)
        departed,  // a checkpoint differs: `message` says where and what
        quit,      // the viewer ended it with Esc or q
        impossible,  // the recording holds what no session does: `message` says what
    };
    Kind kind = Kind::running;
    std::string message;
    int checkpointsMatched = 0;
    int checkpoints = 0;  // in the whole recording
    std::uint64_t points = 0;  // the input points the game came to
    bool ok() const { return kind == Kind::ended || kind == Kind::cutOff || kind == Kind::quit; }
};

class ReplayHost : public HostWrapper {
  public:
    // What the game is stopped with when the replay ends (not an error: the
    // caller catches it and looks at outcome()).
    struct Stop {};

    // display: the host to show the replay on, or nullptr to run headless.
    // playing false: the machine built over this host is used for
    // something else first (the lobby of a replay shown to guests), its
    // keys the display's, until begin().
    ReplayHost(const Replay& replay, Host* display, bool playing = true);
    // The replay starts here, on a keyboard that starts afresh.
    void begin();

    void watchRandom(const Rng& rng) { rng_ = &rng; }
    // The game returned: checks that the recording ended there too.
    void gameEnded();
    const Outcome& outcome() const { return outcome_; }
    // A line for each round as it ends.
    std::function<void(const std::string&)> onRound;
    // Where nothing can catch Stop (the web page's build has no exception
    // handling): called instead of throwing it when the replay ends; the
    // game then stays where it is, the display showing its last screen.
    std::function<void(const Outcome&)> parkInstead;

    // The sound of the replay, on the display's time: segments go to
    // `device` shifted to when they are shown, at the speed in force.
    AudioSink* soundTo(AudioSink* device);

    // The display (its pacer, its title, the end of the session) hears the
    // rest as the game says it.
    void attach(TextConsole& console, Keyboard& keyboard) override;
    Pit now() override { return now_; }
    Pit midnightOffset() const override { return replay_.header.midnightOffset; }
    void idle() override;
    // Neither is passed on: game controllers and touch answers must not play in a replay.
    void roundControls(const PlayerControls* controls, int players) override;
    void prompt(Prompt) override {}
    // The viewer's display shows the players as the viewer chose: the game
    // hears the recorded answers, and what it sets is only remembered.
    void setPlayerColours(PlayerColours choice) override;
    PlayerColours playerColours() override;

    int speed() const { return speed_; }
    bool paused() const { return paused_; }

  protected:
    void waitStep(Pit t) override;

  private:
    class ShiftedSound : public AudioSink {
      public:
        explicit ShiftedSound(ReplayHost& host) : host_(host) {}
        void schedule(const ToneSegment& segment) override;
        AudioSink* device = nullptr;

      private:
        ReplayHost& host_;
        Pit lastEnd_ = 0;
    };

    // At a point's entry: its checkpoints, and the end of the recording.
    void arrive(std::uint64_t point, SessionWatch::Kind kind);
    // After a point's answer: the session's time is one a recording can hold.
    void checkTime();
    // After a point's answer: its time (returns whether one was recorded)
    // and its keys.
    const Event* timeAt(std::uint64_t point);
    void keysAt(std::uint64_t point);
    // The game looks for keys (a poll): an input point inside the game's
    // work, where nothing may wait or end.
    void looked();
    // The replay ends here: at once in a wait or an idle; from a look, at
    // the next wait or idle (or where the game ends first).
    void halt(Outcome::Kind kind, std::string message);
    [[noreturn]] void stop(Outcome::Kind kind, std::string message = {});
    // The outcome, and the line of the round under way.
    void conclude(Outcome::Kind kind, std::string message);
    std::string where() const;

    // Shows the game's time `t` on the display at the speed in force.
    void show(Pit t);
    void controls();
    // Before begin(): the display's keys go to the machine's keyboard.
    void passDisplayKeys();
    void rebase();
    Pit displayTime(Pit t) const;

    Host& display() { return inner(); }

    const Replay& replay_;
    const bool shown_;  // on a display, not headless
    SessionWatch watch_;
    RoundSummary summary_;
    Outcome outcome_;
    const Rng* rng_ = nullptr;
    TextConsole* console_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    Keyboard controls_;  // the viewer's keys, which never reach the game
    ShiftedSound sound_;
    std::size_t next_ = 0;  // the next event to use
    std::size_t nextBlock_ = 0;  // the next block to come to
    Pit blockStart_ = 0;         // the session's time where the current block began
    bool timed_ = false;         // a time record has been used
    bool looking_ = false;
    struct DueStop {
        Outcome::Kind kind;
        std::string message;
    };
    std::optional<DueStop> due_;  // found at a look, for the next wait or idle
    Pit now_ = 0;
    int speed_ = 1;
    bool paused_ = false;
    bool playing_ = true;
    PlayerColours colours_ = PlayerColours::game;  // the answer to give unless the recording has another
    Pit displayBase_ = 0;
    Pit gameBase_ = 0;
};

// The words for how a replay went, for the line after its end.
std::string describe(const Outcome& outcome);

}  // namespace rd::replay
