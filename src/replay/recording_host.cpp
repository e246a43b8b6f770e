// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/recording_host.h"

#include <algorithm>
#include <cstdio>

#include "platform/frame_pacer.h"
#include "platform/game_clock.h"
#include "platform/text_console.h"

namespace rd::replay {

namespace {

// A wait this long sends what is waiting first, so it is not held back
// for the whole wait.
constexpr Pit kLongWait = kPitHz / 4;

Header headerFor(const Host& inner, std::string hostName, ComputerSeats computer) {
    Header header;
    header.gameVersion = RD_VERSION;
    header.hostName = std::move(hostName);
    header.midnightOffset = inner.midnightOffset();
    header.computerPlayers = computer.count;
    header.computerLevel = computer.level;
    return header;
}

}  // namespace

RecordingHost::RecordingHost(Host& inner, Output& output, std::string hostName, bool recording, ComputerSeats computer)
    : HostWrapper(inner), output_(output), writer_(headerFor(inner, std::move(hostName), computer)),
      midnight_(inner.midnightOffset()), recording_(recording) {
    if (!output_.write(writer_.headerBytes())) failure_ = output_.error();
    lastFlush_ = inner.now();
}

RecordingHost::~RecordingHost() { flush(); }

void RecordingHost::attach(TextConsole& console, Keyboard& keyboard) {
    console_ = &console;
    keyboard_ = &keyboard;
    // A full buffer drops a key before it is heard, as it would without the
    // recording; the replay's buffer is just as full then, so the key is left out.
    keyboard.watchArrivals([this](const KeyString& key) {
        if (recording_) arrivals_.push_back(key);
    });
    keyboard.watchLooks([this] { looked(); });
    HostWrapper::attach(console, keyboard);
}

void RecordingHost::detach() {
    if (keyboard_ != nullptr) {
        keyboard_->watchArrivals({});
        keyboard_->watchLooks({});
    }
    HostWrapper::detach();
    console_ = nullptr;
    keyboard_ = nullptr;
}

void RecordingHost::begin() {
    if (recording_) return;
    recording_ = true;
    if (keyboard_ != nullptr) keyboard_->restart();
    lastFlush_ = inner().now();
}

void RecordingHost::check(std::uint64_t point) {
    if (const auto due = watch_.checkpointDue(*console_, rng_)) {
        writer_.checkpoint(point, due->screen, due->random);
        checkpointed_ = true;
    }
}

void RecordingHost::pointDone(std::uint64_t point) {
    done_ = point + 1;
    // The recording has really started once its first checkpoint is out:
    // that is sent at once, so the file takes its name at the game's start.
    if (!started_ && checkpointed_) flush();
    else flushIfDue();
}

void RecordingHost::passKeys(std::uint64_t point) {
    for (const KeyString& key : arrivals_) writer_.key(point, key);
    arrivals_.clear();
}

void RecordingHost::time(std::uint64_t point, Pit predicted, Pit actual) {
    if (actual > predicted + kLateness) {
        const Pit jump = jumpPast(predicted, actual);
        writer_.time(point, jump);
        now_ = predicted + jump;
    } else {
        now_ = predicted;
    }
}

Pit RecordingHost::jumpPast(Pit asked, Pit actual) {
    const Pit most = timed_ ? kMaxTimeJump : kPitPerDay - 1;
    timed_ = true;  // every time written down comes from here
    if (actual - asked <= most) return actual - asked;
    // A stall (the machine or the program stopped, a terminal that stopped
    // reading): the rest of it is no time for the game, and the host's time
    // goes on from where the game's does, so that it never races to catch up.
    if (FramePacer* pacer = inner().pacer()) pacer->holdSince(pacer->clockAt(asked + most));
    return most;
}

void RecordingHost::endedByHost(std::uint64_t point) {
    if (finished_) return;
    writer_.end(point, Ending::stopped);
    finished_ = true;
    flush();
}

void RecordingHost::waitStep(Pit t) {
    if (!recording_) return HostWrapper::waitStep(t);
    const std::uint64_t point = watch_.enter(SessionWatch::Kind::wait);
    if (t - now_ > kLongWait) flush();
    check(point);
    try {
        HostWrapper::waitStep(t);
    } catch (...) {
        endedByHost(point);
        throw;
    }
    time(point, std::max(now_, t), inner().now());
    passKeys(point);
    pointDone(point);
}

void RecordingHost::looked() {
    if (!recording_) return;
    const std::uint64_t point = watch_.enter(SessionWatch::Kind::look);
    passKeys(point);
    done_ = point + 1;  // written out with the next wait's or idle's: a look does no output
}

void RecordingHost::idle() {
    if (!recording_) return HostWrapper::idle();
    const std::uint64_t point = watch_.enter(SessionWatch::Kind::idle);
    check(point);
    // Nothing the game can see changes before the next clock tick or a key,
    // so the idle lasts until one of them: the game's time then moves to
    // the tick, which the replay knows without being told.
    const Pit absolute = midnight_ + now_;
    const Pit tick = (absolute / kPitPerClockTick + 1) * kPitPerClockTick - midnight_;
    try {
        do {
            HostWrapper::idle();
        } while (arrivals_.empty() && inner().now() < tick);
    } catch (...) {
        endedByHost(point);
        throw;
    }
    const Pit actual = inner().now();
    if (!arrivals_.empty()) {
        // A key came first: the game goes on at once, and the time it went on at is written down.
        const Pit jump = jumpPast(tick, actual);
        writer_.time(point, jump);
        now_ = std::max(now_, tick + jump);
    } else {
        time(point, tick, actual);
    }
    passKeys(point);
    pointDone(point);
}

void RecordingHost::roundControls(const PlayerControls* controls, int players) {
    watch_.roundControls(controls != nullptr);
    HostWrapper::roundControls(controls, players);
}

void RecordingHost::setPlayerColours(PlayerColours choice) {
    inner().setPlayerColours(choice);
    if (recording_) colours_ = choice;
}

PlayerColours RecordingHost::playerColours() {
    const PlayerColours shown = inner().playerColours();
    if (!recording_) return shown;
    if (shown != colours_) writer_.colours(done_, shown);
    colours_ = shown;
    return shown;
}

void RecordingHost::flush() {
    if (!failure_.empty()) return;
    const std::string block = writer_.takeBlock(done_);
    lastFlush_ = inner().now();
    if (block.empty()) return;
    if (!output_.write(block)) {
        failure_ = output_.error();
        if (started_) {
            char kept[32];
            std::snprintf(kept, sizeof kept, "%.1f", pitToSeconds(keptUntil_));
            failure_ += std::string("; the file keeps the first ") + kept + " s of the session, which replay as recorded";
        }
        return;
    }
    keptUntil_ = now_;
    if (!started_ && checkpointed_) {
        if (!output_.started()) {
            failure_ = output_.error();
            return;
        }
        started_ = true;
    }
}

void RecordingHost::flushIfDue() {
    if (inner().now() - lastFlush_ >= kFlushInterval) flush();
}

void RecordingHost::finish(Ending ending) {
    if (finished_) return;
    finished_ = true;
    writer_.end(done_, ending);
    flush();
}

}  // namespace rd::replay
