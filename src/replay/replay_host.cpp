// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/replay_host.h"

#include <algorithm>
#include <cstdio>

#include "platform/rng.h"
#include "platform/text_console.h"
#include "replay/digest.h"

namespace rd::replay {

namespace {

// Plays a recorded session back to the game by standing in for its host: each wait, idle and look
// for keys is answered from the recorded events, not from a clock. At every such point watch_
// gives the number, arrive() checks what was recorded about the state, timeAt() gives the time and
// keysAt() the keys. All of them move the one index next_ forward, so their order must be that of
// the recording. A display, if there is one, only follows the resulting time at its own speed.
// Until begin(), unless made playing, the host passes calls on to that display.
constexpr int kMaxSpeed = 16;
// A display this far behind the replay's pace starts afresh from now,
// rather than rushing to catch up.
constexpr Pit kBehind = kPitHz / 4;
// However long the game waits, the viewer's keys are looked at this often.
constexpr Pit kControlsLook = kPitHz / 20;

std::string seconds(Pit t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", pitToSeconds(t));
    return text;
}

// What a headless replay stands on: a host that shows nothing and that the
// replay never asks for the time.
class NoDisplay final : public Host {
  public:
    void attach(TextConsole&, Keyboard&) override {}
    Pit now() override { return 0; }
    Pit midnightOffset() const override { return 0; }
    void idle() override {}

  protected:
    void waitStep(Pit) override {}
};

// The base class needs a host to wrap even when there is none. One object serves all headless
// replays, since it keeps no state.
Host& displayOrNone(Host* display) {
    static NoDisplay none;
    return display != nullptr ? *display : none;
}

}  // namespace

ReplayHost::ReplayHost(const Replay& replay, Host* display, bool playing)
    : HostWrapper(displayOrNone(display)), replay_(replay), shown_(display != nullptr), sound_(*this),
      playing_(playing) {
    // Counted in advance, so that a replay that stops early can still say how many of all the
    // checkpoints it matched.
    outcome_.checkpoints = static_cast<int>(std::count_if(replay.events.begin(), replay.events.end(), [](const Event& e) {
        return e.kind == Event::Kind::checkpoint;
    }));
}

// Two keyboards are kept apart here: the game's, which gets the recorded keys, and controls_,
// which the display fills with the viewer's. That way a key pressed to pause or quit never reaches
// the game during the replay. The callback holds this object, which must therefore outlive the
// game's looks at that keyboard.
void ReplayHost::attach(TextConsole& console, Keyboard& keyboard) {
    console_ = &console;
    keyboard_ = &keyboard;
    keyboard.watchLooks([this] { looked(); });
    if (shown_) {
        display().attach(console, controls_);
        rebase();
    }
}

// Does nothing when already playing. The clocks paired in attach() have since drifted apart by the
// time spent before the replay, so they are paired again.
void ReplayHost::begin() {
    if (playing_) return;
    playing_ = true;
    if (keyboard_ != nullptr) keyboard_->restart();
    controls_.restart();
    if (shown_) rebase();
}

// Used only before the replay plays, when the viewer's keys are still the game's own. An empty key
// means that none is left.
void ReplayHost::passDisplayKeys() {
    for (KeyString key = controls_.take(); !key.empty(); key = controls_.take()) keyboard_->push(key);
}

// "at tick 96 of round 2" in a round, "41.20 s into the session, after round 2" outside.
std::string ReplayHost::where() const {
    if (watch_.inRound()) {
        return "at tick " + std::to_string(watch_.tick()) + " of round " + std::to_string(watch_.round());
    }
    return seconds(now_) + " s into the session, " +
           (watch_.round() == 0 ? std::string("before the first round") : "after round " + std::to_string(watch_.round()));
}

// Only records the outcome and does not stop the game, so gameEnded() can use it when the game has
// already finished. The flag given to the summary marks a round that was cut short.
void ReplayHost::conclude(Outcome::Kind kind, std::string message) {
    outcome_.kind = kind;
    outcome_.message = std::move(message);
    outcome_.points = watch_.points();
    // The round under way ends here, whether or not the game unwinds.
    if (watch_.inRound() && onRound) onRound(summary_.end(watch_.round(), true));
}

// Outside a look this does not return. During a look, which runs inside a call of the game's
// keyboard, it only notes the reason and returns; the next wait or idle, or gameEnded(), acts on
// it. The first reason stays, as later ones may be mere results of it.
void ReplayHost::halt(Outcome::Kind kind, std::string message) {
    if (!looking_) stop(kind, std::move(message));
    if (!due_) due_ = DueStop{kind, std::move(message)};
}

// Never returns to its caller: it either throws Stop or, where parking is asked for and there is a
// display, keeps that display going. Code after a call relies on this.
void ReplayHost::stop(Outcome::Kind kind, std::string message) {
    conclude(kind, std::move(message));
    if (parkInstead && shown_) {
        parkInstead(outcome_);
        for (;;) display().idle();
    }
    throw Stop{};
}

// Handles what was recorded about the game's state on coming to a point, and stops at the first
// time or key, which is the answer to the point and is left for timeAt() and keysAt(). It must run
// before now_ moves, as the checkpoints describe the moment before the answer.
void ReplayHost::arrive(std::uint64_t point, SessionWatch::Kind kind) {
    // A block ends at the point it reached. With blocks reaching 100 and 200, point 100 closes the
    // first, and the second's time is counted from now_ as it stands here.
    while (nextBlock_ < replay_.blocks.size() && replay_.blocks[nextBlock_].reached <= point) {
        ++nextBlock_;
        blockStart_ = now_;
    }
    const auto& events = replay_.events;
    while (next_ < events.size() && events[next_].point == point) {
        const Event& event = events[next_];
        if (event.kind == Event::Kind::checkpoint) {
            if (kind == SessionWatch::Kind::look) {
                return halt(Outcome::Kind::departed, "the replay departs from the recording " + where() +
                                                         ": the game looks for keys where it waited");
            }
            const std::uint32_t screen = screenDigest(*console_);
            // Without a random generator the state counts as 0, so only a checkpoint holding 0
            // there matches.
            const std::uint32_t random = rng_ != nullptr ? randomDigest(*rng_) : 0;
            if (screen != event.screen || random != event.random) {
                const std::string what = screen != event.screen && random != event.random ? "the screen and the random state"
                                         : screen != event.screen                        ? "the screen"
                                                                                         : "the random state";
                return halt(Outcome::Kind::departed,
                            "the replay departs from the recording " + where() + ": " + what + " differ" +
                                (what == "the screen" || what == "the random state" ? "s" : ""));
            }
            ++outcome_.checkpointsMatched;
        } else if (event.kind == Event::Kind::colours) {
            // playerColours() takes such an event when the game asks. One still here at its point
            // means that the game never did.
            return halt(Outcome::Kind::departed, "the replay departs from the recording " + where() +
                                                     ": the game does not ask how the players are shown where it did");
        } else if (event.kind == Event::Kind::end) {
            ++next_;
            return halt(Outcome::Kind::ended, event.ending == Ending::exit ? "the session ended with Exit"
                                                                           : "the session was ended by its host");
        } else {
            break;  // the point's answer
        }
        ++next_;
    }
    // Comes after the loop, so that an end recorded at the last point counts as the session's end
    // and not as a cut-off.
    if (point >= replay_.lastPoint) {
        halt(Outcome::Kind::cutOff, "the recording stops " + where() + ", where the session was cut off");
    }
}

// Gives nullptr when no time was recorded here, which means that the predicted one holds. A record
// found is used up at once.
const Event* ReplayHost::timeAt(std::uint64_t point) {
    const auto& events = replay_.events;
    if (next_ < events.size() && events[next_].point == point && events[next_].kind == Event::Kind::time) {
        const Event* time = &events[next_++];
        // Where a recording begins after a lobby, its first time says where
        // the session starts: that is no time the block spends.
        if (!timed_) blockStart_ += std::max<Pit>(time->delta, 0);
        timed_ = true;
        return time;
    }
    return nullptr;
}

// Limits the time one block may take, so a recording cannot keep the game waiting on and on within
// a few bytes. Exactly kMaxBlockSpan still passes. It may use stop() directly, as only waits and
// idles call it, never a look.
void ReplayHost::checkTime() {
    if (now_ - blockStart_ > kMaxBlockSpan) {
        stop(Outcome::Kind::impossible, "the recording is not one a session makes: " + seconds(now_ - blockStart_) +
                                            " s of it pass in one block, " + where());
    }
}

// Runs last at a point, so whatever else is still recorded there shows that the game took another
// way. After it next_ stands at a later point; an event left behind would never match a point
// again.
void ReplayHost::keysAt(std::uint64_t point) {
    const auto& events = replay_.events;
    while (next_ < events.size() && events[next_].point == point) {
        const Event& event = events[next_];
        if (event.kind != Event::Kind::key) {
            return halt(Outcome::Kind::departed, "the replay departs from the recording " + where() +
                                                     ": the game looks for keys where it waited");
        }
        // The recording holds keys that reached the keyboard, so a refusal here means that the
        // game has emptied it less often than it did then.
        if (!keyboard_->push(event.key)) {
            return halt(Outcome::Kind::departed,
                        "the replay departs from the recording " + where() + ": a recorded key finds the keyboard full");
        }
        ++next_;
    }
}

void ReplayHost::waitStep(Pit t) {
    if (!playing_) {
        if (shown_) {
            display().waitUntil(t);
            passDisplayKeys();
        }
        return;
    }
    // Acts on a reason noted during a look before a new point is counted, so the outcome's number
    // of points does not include this wait.
    if (due_) stop(due_->kind, due_->message);
    const std::uint64_t point = watch_.enter(SessionWatch::Kind::wait);
    arrive(point, SessionWatch::Kind::wait);
    // A wait for a time already past comes back at once. With now_ at 1000 and t at 900 the
    // prediction is 1000, and a recorded delta of 50 makes it 1050.
    const Pit predicted = std::max(now_, t);
    const Event* time = timeAt(point);
    if (time != nullptr && time->delta <= 0) {
        stop(Outcome::Kind::impossible, "the recording is not one a session makes: a wait comes back early, " + where());
    }
    now_ = time != nullptr ? predicted + time->delta : predicted;
    checkTime();
    if (watch_.inRound() && watch_.tickEnded()) summary_.tick(*console_);
    else if (!watch_.inRound()) summary_.look(*console_);
    show(now_);
    keysAt(point);
}

// Called by the keyboard whenever the game looks for keys. No time passes in a look, so a recorded
// time means that the game waited here before. While looking_ is set halt() returns, which is why
// due_ is tested again after each step.
void ReplayHost::looked() {
    if (!playing_ || due_) return;
    looking_ = true;
    const std::uint64_t point = watch_.enter(SessionWatch::Kind::look);
    arrive(point, SessionWatch::Kind::look);
    if (!due_ && timeAt(point) != nullptr) {
        halt(Outcome::Kind::departed,
             "the replay departs from the recording " + where() + ": the game looks for keys where it waited");
    }
    if (!due_) keysAt(point);
    looking_ = false;
}

void ReplayHost::idle() {
    if (!playing_) {
        if (shown_) {
            display().idle();
            passDisplayKeys();
        }
        return;
    }
    if (due_) stop(due_->kind, due_->message);
    const std::uint64_t point = watch_.enter(SessionWatch::Kind::idle);
    arrive(point, SessionWatch::Kind::idle);
    const Pit absolute = replay_.header.midnightOffset + now_;
    // The next clock tick strictly after now_, with ticks counted from midnight and not from the
    // session's start. If a tick were 100 long, an offset of 30 and now_ at 250 would give 280,
    // the boundary 300 and so 270; from exactly 270 it would be 370.
    const Pit tick = (absolute / kPitPerClockTick + 1) * kPitPerClockTick - replay_.header.midnightOffset;
    const Event* time = timeAt(point);
    // The delta is negative when a key ended the idle early. The larger value is taken so that
    // time never runs back: with now_ at 250, a tick at 270 and a delta of -50, it stays 250.
    now_ = time != nullptr ? std::max(now_, tick + time->delta) : tick;
    checkTime();
    if (!watch_.inRound()) summary_.look(*console_);
    show(now_);
    keysAt(point);
}

// Null controls mean that the round is over. The summary is started and ended before watch_ is
// told, since both tests need its state from before the change. Once an outcome is set, conclude()
// has already reported the round, so it is not reported again.
void ReplayHost::roundControls(const PlayerControls* controls, int) {
    const bool starts = controls != nullptr;
    if (starts && !watch_.inRound()) summary_.start(*console_);
    if (!starts && watch_.inRound() && onRound && outcome_.kind == Outcome::Kind::running) {
        onRound(summary_.end(watch_.round()));
    }
    watch_.roundControls(starts);
}

// During a replay the choice does not go to the viewer's display; it is kept as the answer to give
// when none was recorded.
void ReplayHost::setPlayerColours(PlayerColours choice) {
    if (!playing_) return display().setPlayerColours(choice);
    colours_ = choice;
}

PlayerColours ReplayHost::playerColours() {
    if (!playing_) return display().playerColours();
    const auto& events = replay_.events;
    // Recorded as of the point the game goes to next.
    if (next_ < events.size() && events[next_].point == watch_.points() && events[next_].kind == Event::Kind::colours) {
        colours_ = events[next_++].colours;
    }
    return colours_;
}

// For a game that returned by itself. That is a proper end only if the recording has its end at
// the very next point; an earlier return is a departure.
void ReplayHost::gameEnded() {
    if (due_) return conclude(due_->kind, due_->message);
    const auto& events = replay_.events;
    const std::uint64_t point = watch_.points();
    outcome_.points = point;
    if (next_ < events.size() && events[next_].point == point && events[next_].kind == Event::Kind::end) {
        ++next_;
        outcome_.kind = Outcome::Kind::ended;
        outcome_.message = events[next_ - 1].ending == Ending::exit ? "the session ended with Exit"
                                                                    : "the session was ended by its host";
        return;
    }
    outcome_.kind = Outcome::Kind::departed;
    outcome_.message = "the replay departs from the recording " + where() + ": the game ends before the recording does";
}

// Maps the game's time to the display's from the last common moment. With bases of 1000 and 5000
// at speed 4, game time 1400 falls at 5000 + 400 / 4 = 5100.
Pit ReplayHost::displayTime(Pit t) const { return displayBase_ + (t - gameBase_) / speed_; }

// Must follow every change of speed or pause: otherwise the new speed would also apply to the time
// already shown, and the display would jump.
void ReplayHost::rebase() {
    displayBase_ = display().now();
    gameBase_ = now_;
}

// Returns at once without a display, so a headless replay runs as fast as the game can go.
void ReplayHost::show(Pit t) {
    if (!shown_) return;
    controls();
    if (display().now() - displayTime(t) > kBehind) {
        rebase();
        return;
    }
    // In steps, so that a pause, a change of speed or the end is seen at
    // once however long the game waits; either starts the time afresh.
    for (Pit current = display().now(); current < displayTime(t); current = display().now()) {
        display().waitUntil(std::min(displayTime(t), current + kControlsLook));
        controls();
    }
}

// Returns only when no key is left and the replay is not paused; while paused it keeps the display
// idling, and the game stands still inside its wait. Speeds go 1, 2, 4, 8, 16, and a key beyond
// either end does nothing.
void ReplayHost::controls() {
    for (;;) {
        const KeyString key = controls_.take();
        if (key.empty()) {
            if (!paused_) return;
            display().idle();
            continue;
        }
        if (key == " ") {
            paused_ = !paused_;
            rebase();
        } else if (key == kKeyRight && speed_ < kMaxSpeed) {
            speed_ *= 2;
            rebase();
        } else if (key == kKeyLeft && speed_ > 1) {
            speed_ /= 2;
            rebase();
        } else if (key == kKeyEsc || key == "q" || key == "Q") {
            stop(Outcome::Kind::quit, "the replay was ended " + where());
        }
    }
}

// Without a device or a display there is no time to play sound against, so the game gets no sink.
// The one returned is part of this host and lasts no longer than it.
AudioSink* ReplayHost::soundTo(AudioSink* device) {
    if (device == nullptr || !shown_) return nullptr;
    sound_.device = device;
    return &sound_;
}

void ReplayHost::ShiftedSound::schedule(const ToneSegment& segment) {
    // Shifted onto the display's time; never before what is already queued.
    const Pit start = std::max(host_.displayTime(segment.start), lastEnd_);
    const Pit end = std::max(start, host_.displayTime(segment.end));
    lastEnd_ = end;
    // Faster replay shortens tones but keeps their pitch. One that shrinks to nothing is dropped:
    // from bases of 0 at speed 4, a tone from 100 to 103 starts and ends at 25.
    if (end > start) device->schedule(ToneSegment{segment.freqHz, start, end});
}

// After a failure the reason comes first, and the count says how much matched before it; otherwise
// the count leads.
std::string describe(const Outcome& outcome) {
    const std::string matched = std::to_string(outcome.checkpointsMatched) + " of " +
                                std::to_string(outcome.checkpoints) + " checkpoints matched";
    switch (outcome.kind) {
        case Outcome::Kind::departed:
        case Outcome::Kind::impossible: return outcome.message + " (" + matched + " before)";
        case Outcome::Kind::running: return matched;
        default: return matched + "; " + outcome.message;
    }
}

}  // namespace rd::replay
