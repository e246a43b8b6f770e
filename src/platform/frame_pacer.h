// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one way every real host keeps time and shows the screen. A host (the
// terminal, the window, the page) gives its pacer a PacerTarget: its clock,
// its way to present a picture, to take in input and to rest; the pacer
// decides the rest:
// - waitUntil(t) presents the screen when it changed, at most once a frame,
//   rests until the next frame or the deadline, and sleeps the last stretch
//   exactly, so a paced loop keeps its schedule and never drifts;
// - idle() is the beam: a loop that keeps redrawing is shown as it was after
//   a random one of its writes since the last look (one generator, seeded by
//   the host), at most once a frame, so it is seen in its in-between states,
//   as a flicker, while a screen at rest is always shown as it is; then it
//   rests until the next clock tick, a key, or the next look;
// - host time is the clock with the time the game was away taken out: a
//   stop (Ctrl-Z), a hidden screen, or a stall longer than longestStall (a
//   frozen process, a throttled tab) is held, so the game goes on where it
//   was and never races to catch up.
// A calm pacer presents only what the game shows when it waits, whole ticks
// and whole animation steps, never the beam's in-between states: while a
// round runs, only the ticks the game says are drawn whole (tickDrawn), not
// the mid-tick waits of a capture's tune, nor the one rest a tick may take
// at a look for keys (the first tick's third, after the countdown's last
// flush), before its players are drawn again. A loop that asks a question
// in a round (the quit question) rests there again and again: it is shown
// from its second rest on. It also softens the game's flashes
// (platform/calm_palette.h): the palette shown changes at most three times
// a second.
//
// Hosts that wrap hosts
// ---------------------
// A recording, replaying or streaming host wraps another host through the
// Host interface alone and keeps no pacer of its own: its waitStep calls the
// inner host's waitUntil, its idle the inner idle, its now() the inner now(),
// so time, frames and presents stay in one place, the inner host's pacer.
// It reaches that pacer through Host::pacer() (nullptr for a host that shows
// nothing, like the virtual host):
// - watchPresents(f) calls f with every picture the inner host shows and the
//   host time it was shown at, after the inner host has shown it: a
//   streaming host publishes exactly what the player sees, at the pace the
//   player sees it, and never asks for a frame of its own;
// - setCalm(true) turns the beam off for every picture, for a viewer that
//   wants whole steps only.
// The wrapper passes attach() on to the inner host (the Machine's console
// and keyboard), so keys still reach the keyboard directly.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "platform/calm_palette.h"
#include "platform/pit_time.h"
#include "platform/text_console.h"

namespace rd {

class Keyboard;

// What a host gives its pacer. Clock times are the host's raw clock (never
// going back, no holds); the pacer turns them into host time.
class PacerTarget {
  public:
    virtual ~PacerTarget() = default;
    // The raw clock, from 0 when the host started. Read from the audio
    // thread too (through Host::now), so it must be safe there.
    virtual Pit clockNow() = 0;
    // Shows the picture. False when it could not be shown now (a minimised
    // window): it is offered again at the next frame.
    virtual bool present(const ScreenImage& image) = 0;
    // Moves what has arrived (keys, events, signals) in, without waiting;
    // may end the game by throwing HostEnded.
    virtual void takeInput() = 0;
    // Rests until clock time `wake` or until input arrives, whichever is
    // first; may return early. A wake that has passed asks only for a look
    // at what is pending (a signal, an event).
    virtual void rest(Pit wake) = 0;
    // Sleeps to exactly clock time t: the last short stretch of a wait.
    virtual void restExactly(Pit t) { rest(t); }
    // The host time by which input wants a look again on its own (a lone
    // Esc's timeout, a controller's repeat), if any.
    virtual std::optional<Pit> inputDue() { return std::nullopt; }
};

struct PacerSettings {
    // Presents are at least this far apart (the display's refresh).
    Pit frameInterval = kPitHz / 70;
    // A loop that keeps redrawing is looked at this often (never more often
    // than frameInterval).
    Pit idleLook = kPitHz * 16 / 1000;
    // The last stretch of a wait is slept to the exact deadline; 0: never.
    Pit finalSleep = kPitHz / 1000;
    // A rest that ends later than this past its wake was a stall: the
    // excess is not host time.
    Pit longestStall = kPitHz / 4;
    // The time of day at host time 0, in timer ticks since midnight (when
    // the PC's clock ticks: a loop that only polls rests until then).
    Pit midnightOffset = 0;
    std::uint32_t beamSeed = 1;
    bool calm = false;
};

class FramePacer {
  public:
    using PresentWatcher = std::function<void(const ScreenImage&, Pit hostTime)>;

    FramePacer(PacerTarget& target, const PacerSettings& settings);

    // The screen to show and the keyboard whose waiting keys end an idle
    // early; nullptr when the Machine goes away.
    void attach(TextConsole* console, const Keyboard* keyboard);

    // Host time: the clock less what was held. Safe on any thread: a hold
    // taken while another thread reads the clock is seen on one side of that
    // read or the other, so a clock read before a hold is never paired with
    // the hold that takes the same stretch out of it (host time below zero).
    Pit now() {
        for (;;) {
            const Pit held = held_.load(std::memory_order_acquire);
            const Pit clock = target_.clockNow();
            if (held_.load(std::memory_order_acquire) == held) return clock - held;
        }
    }
    Pit midnightOffset() const { return settings_.midnightOffset; }
    // Host time as the clock time of the same instant, and back.
    Pit clockAt(Pit hostTime) const { return hostTime + held_.load(std::memory_order_acquire); }
    Pit hostAt(Pit clockTime) const { return clockTime - held_.load(std::memory_order_acquire); }

    // The host's waitUntil and idle.
    void waitUntil(Pit t);
    void idle();

    // The picture shown is lost (an expose, a resize, a resume): present
    // the screen again at the next chance.
    void redraw() { redrawDue_ = true; }
    // The game was away from clock time `since` until now (a hidden screen):
    // that time does not pass for it. Time already held is not held twice.
    void holdSince(Pit since);
    // Back from a stop (Ctrl-Z): the time since the last rest was to end is
    // held (a stop while the game was busy counts from there too).
    void resumed() { holdSince(lastWake_); }

    void setCalm(bool calm) { settings_.calm = calm; }
    // A round starts (true) or ends; in a round a calm pacer presents in
    // waits only once a tick is drawn whole.
    void roundRunning(bool running) {
        inRound_ = running;
        restedSinceWait_ = false;
    }
    // The round's tick is drawn whole and its pause begins.
    void tickDrawn() { tickWhole_ = true; }
    // For a watcher of presents, while it is called: whether the picture is
    // of a tick drawn whole (tickDrawn came since the present before).
    bool showingWholeTick() const { return showingWholeTick_; }
    bool calm() const { return settings_.calm; }
    void setFrameInterval(Pit interval) { settings_.frameInterval = interval; }
    const PacerSettings& settings() const { return settings_; }

    void watchPresents(PresentWatcher watcher) { watchers_.push_back(std::move(watcher)); }
    // For tests and counters: the presents so far.
    std::uint64_t presents() const { return presents_; }

  private:
    bool screenChanged() const;
    // When a calm palette that lags the game's may follow it (not before
    // the next frame).
    std::optional<Pit> calmDue() const {
        const std::optional<Pit> due = settings_.calm ? calmPalette_.due() : std::nullopt;
        if (!due) return std::nullopt;
        return std::max(*due, lastShown_ + settings_.frameInterval);
    }
    // Whether a wait may present the screen now (calm: not a half-drawn tick).
    bool mayPresentInWait() const { return !settings_.calm || !inRound_ || tickWhole_; }
    // Whether an idle may: also a loop that has rested here before with no
    // wait between, one that waits for an answer rather than a tick's.
    bool mayPresentInIdle() const { return mayPresentInWait() || restedSinceWait_; }
    void show(const ScreenImage& image, bool live);
    // Rests until host time wake (or input), then holds a stall.
    void restUntil(Pit wake);

    PacerTarget& target_;
    PacerSettings settings_;
    TextConsole* console_ = nullptr;
    const Keyboard* keyboard_ = nullptr;
    std::atomic<Pit> held_{0};
    Pit heldUntil_ = 0;   // clock time up to which away time has been held
    Pit lastWake_ = 0;    // clock time at which the last rest was to end
    // Host times of the last present and of the beam's last look; the
    // first picture is due at once.
    Pit lastShown_ = -kPitHz;
    Pit lastLook_ = -kPitHz;
    bool redrawDue_ = true;
    bool presentedLive_ = false;  // the picture shown is the console as it was, not a snapshot
    std::uint64_t presentedVersion_ = 0;
    std::uint64_t writesAtLook_ = 0;
    std::uint64_t presents_ = 0;
    std::minstd_rand beam_;
    std::vector<PresentWatcher> watchers_;
    CalmPalette calmPalette_;
    bool inRound_ = false;
    bool tickWhole_ = false;
    bool showingWholeTick_ = false;
    bool restedSinceWait_ = false;  // an idle has rested since the last wait (or the round's start)
};

}  // namespace rd
