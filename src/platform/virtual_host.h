// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A host for tests: time moves only when the game waits, keys arrive at
// scripted times, and a poll loop with nothing to do jumps to the next
// clock tick or the next scripted key. A whole round runs in milliseconds.
// A scripted key enters the keyboard as soon as its time has come, waiting
// for room rather than being lost while the buffer is full.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/audio_sink.h"
#include "platform/host.h"
#include "platform/keyboard.h"

namespace rd {

class TextConsole;

class VirtualHost : public Host {
  public:
    // startSeconds: the time of day at host time 0 (86399 tests midnight).
    explicit VirtualHost(double startSeconds = 36000.0);

    void attach(TextConsole& console, Keyboard& keyboard) override;
    Pit now() override { return now_; }
    Pit midnightOffset() const override { return midnight_; }
    void idle() override;
    // Keeps what the game says about rounds, for tests to look at or pass on.
    void roundControls(const PlayerControls* controls, int players) override {
        controls_ = controls;
        players_ = players;
        if (onRoundControls) onRoundControls(controls);
    }
    const PlayerControls* controls() const { return controls_; }
    int roundPlayers() const { return players_; }
    void prompt(Prompt kind) override {
        prompt_ = kind;
        if (onPrompt) onPrompt(kind);
    }
    Prompt asking() const { return prompt_; }
    void tickDrawn() override {
        if (onTickDrawn) onTickDrawn();
    }
    // Shows nothing, but keeps the choice, as a display would.
    void setPlayerColours(PlayerColours choice) override { playerColours_ = choice; }
    PlayerColours playerColours() override { return playerColours_; }

    // A key that arrives at host time `at` (keys arrive in order of time,
    // then of scripting).
    void keyAt(Pit at, const KeyString& key);
    // Keys that arrive now, one after the other.
    void type(const KeyString& key) { keyAt(now_, key); }
    std::size_t keysPending() const { return script_.size(); }

    // Moves time forward without the game waiting (as if it were busy).
    void advance(Pit ticks) { now_ += ticks; }

    // Called whenever the game waits (after the time has moved) and whenever
    // it idles: tests hook invariants or respond to screens here.
    std::function<void()> onWait;
    std::function<void()> onIdle;
    std::function<void(const PlayerControls*)> onRoundControls;
    std::function<void(Prompt)> onPrompt;
    std::function<void()> onTickDrawn;

    // A safety net for tests: the game is stopped with an exception when
    // virtual time passes this point.
    Pit deadline = static_cast<Pit>(kPitHz) * 3600;

    TextConsole& console() { return *console_; }
    Keyboard& keyboard() { return *keyboard_; }

  protected:
    void waitStep(Pit t) override;

  private:
    void checkDeadline();
    // Puts the scripted keys whose time has come into the keyboard, while it has room.
    void deliverKeys();
    struct Scripted {
        Pit at;
        KeyString key;
    };
    PlayerColours playerColours_ = PlayerColours::game;
    Pit now_ = 0;
    Pit midnight_ = 0;
    const PlayerControls* controls_ = nullptr;
    int players_ = 0;
    Prompt prompt_ = Prompt::none;
    std::deque<Scripted> script_;
    TextConsole* console_ = nullptr;
    Keyboard* keyboard_ = nullptr;
};

// A sink that records the speaker's timeline, for tests.
class RecordingSink : public AudioSink {
  public:
    void schedule(const ToneSegment& segment) override { segments.push_back(segment); }
    // Tones only (silences left out).
    std::vector<ToneSegment> tones() const;
    std::vector<ToneSegment> segments;
};

class VirtualTimeExceeded : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace rd
