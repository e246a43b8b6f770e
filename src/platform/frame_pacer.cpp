// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/frame_pacer.h"

#include <algorithm>

#include "platform/keyboard.h"

namespace rd {

// Decides when the console's picture goes to the target and how long to rest between, in a timed
// wait or an idle loop. Both paths take input, present at most once per frame interval, and rest
// until the earliest thing due. They share the time of the last presentation and the write count
// at the last look. attach() must supply console and keyboard before idle(), which dereferences
// both.
FramePacer::FramePacer(PacerTarget& target, const PacerSettings& settings)
    : target_(target), settings_(settings), beam_(settings.beamSeed) {}

// Counting starts from the new console's current total, so its earlier writes are not taken for
// fresh drawing; the two flags make a picture due whatever its version.
void FramePacer::attach(TextConsole* console, const Keyboard* keyboard) {
    console_ = console;
    keyboard_ = keyboard;
    writesAtLook_ = console != nullptr ? console->writeCount() : 0;
    presentedLive_ = false;
    redrawDue_ = true;
}

// Overlapping holds count once: with heldUntil_ at 100, a hold since 80 noticed at 130 adds 30,
// not 50.
void FramePacer::holdSince(Pit since) {
    const Pit clock = target_.clockNow();
    const Pit from = std::max(since, heldUntil_);
    if (clock > from) held_.fetch_add(clock - from, std::memory_order_acq_rel);
    heldUntil_ = std::max(heldUntil_, clock);
}

bool FramePacer::screenChanged() const {
    return redrawDue_ || !presentedLive_ || console_->version() != presentedVersion_ ||
           (settings_.calm && calmPalette_.behind());
}

void FramePacer::show(const ScreenImage& game, bool live) {
    const Pit at = now();
    const ScreenImage& image = settings_.calm ? calmPalette_.shown(game, at) : game;
    // A picture that could not be shown (a minimised window) is due again
    // at the next frame; those who watch the presents get it all the same.
    if (target_.present(image)) redrawDue_ = false;
    ++presents_;
    showingWholeTick_ = tickWhole_;
    tickWhole_ = false;
    for (const PresentWatcher& watcher : watchers_) watcher(image, at);
    lastShown_ = at;
    // A snapshot passes false here, so screenChanged() stays true until the live image has
    // followed it.
    presentedLive_ = live;
    presentedVersion_ = console_->version();
}

void FramePacer::restUntil(Pit wake) {
    const Pit wakeClock = clockAt(wake);
    lastWake_ = wakeClock;
    target_.rest(wakeClock);
    // Only an oversleep longer than longestStall is added to the held time.
    if (target_.clockNow() - wakeClock > settings_.longestStall) holdSince(wakeClock);
}

void FramePacer::waitUntil(Pit t) {
    restedSinceWait_ = false;
    for (;;) {
        target_.takeInput();
        Pit current = now();
        if (screenChanged() && mayPresentInWait() && current >= lastShown_ + settings_.frameInterval) {
            show(console_->image(), true);
            // What the game drew while it was paced is shown whole; the beam
            // starts afresh at the next idle.
            console_->armSnapshot(0);
            writesAtLook_ = console_->writeCount();
            current = now();
        }
        if (current >= t) {
            restUntil(current);  // lets what is pending in (a signal, an event)
            return;
        }
        Pit wake = t;
        if (screenChanged() && mayPresentInWait()) wake = std::min(wake, lastShown_ + settings_.frameInterval);
        if (const auto due = mayPresentInWait() ? calmDue() : std::nullopt) wake = std::min(wake, std::max(*due, current));
        // An overdue moment is raised to current, because a wake in the past could look like a
        // stall to restUntil().
        if (const auto due = target_.inputDue()) wake = std::min(wake, std::max(*due, current));
        // The exact rest serves only the last stretch to t, with nothing due earlier; otherwise
        // the loop rests and looks again.
        if (wake == t && t - current <= settings_.finalSleep) {
            lastWake_ = clockAt(t);
            target_.restExactly(lastWake_);
            target_.takeInput();
            return;
        }
        restUntil(wake);
    }
}

void FramePacer::idle() {
    target_.takeInput();
    Pit current = now();
    const bool mayPresent = mayPresentInIdle();
    if (current >= lastShown_ + settings_.frameInterval) {
        if (console_->snapshotTaken() && !settings_.calm) show(console_->snapshot(), false);
        else if (mayPresent && screenChanged()) show(console_->image(), true);
        const std::uint64_t writes = console_->writeCount() - writesAtLook_;
        writesAtLook_ = console_->writeCount();
        // Picks one of the writes counted since the last look: with 10 writes, a draw of 23 arms 1
        // + 3 = 4. Testing for zero writes first also avoids a modulo by zero.
        console_->armSnapshot(writes == 0 || settings_.calm ? 0 : 1 + beam_() % writes);
        lastLook_ = current;
    }
    if (keyboard_->waiting() > 0) return;

    // Nothing can change before the next clock tick or a key; a loop that
    // draws is looked at again sooner.
    current = now();
    Pit wake = nextClockTickAt(settings_.midnightOffset, current);
    if (console_->writeCount() != writesAtLook_) {
        wake = std::min(wake, std::max(current, lastLook_ + std::max(settings_.idleLook, settings_.frameInterval)));
    } else if (mayPresent && screenChanged()) {
        wake = std::min(wake, std::max(current, lastShown_ + settings_.frameInterval));
    }
    if (const auto due = mayPresent ? calmDue() : std::nullopt) wake = std::min(wake, std::max(*due, current));
    if (const auto due = target_.inputDue()) wake = std::min(wake, std::max(*due, current));
    restUntil(wake);
    restedSinceWait_ = true;
    target_.takeInput();
}

}  // namespace rd
