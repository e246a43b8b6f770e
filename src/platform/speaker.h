// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The PC speaker: tunes in MML and single tones, queued up to 32 notes deep
// and sounding in the background. play() waits in the notation's foreground
// mode: it returns once every earlier note is over and the last note of the
// string has at most 10 units left of the part (sounding or silent) it is in.
// All times are exact: the timeline is kept in host ticks.
#include <deque>
#include <string_view>

#include "platform/audio_sink.h"
#include "platform/mml.h"
#include "platform/pit_time.h"

namespace rd {

class Host;

inline constexpr std::size_t kSpeakerQueueNotes = 32;
inline constexpr int kPlayReturnUnits = 10;

class Speaker {
  public:
    Speaker(Host& host, AudioSink* sink) : host_(host), sink_(sink) {}

    void setSink(AudioSink* sink) { sink_ = sink; }

    void play(std::string_view mml);
    // A tone of freqHz (37 or more) for ticks x 32 units, to the nearest
    // unit; returns at once unless the queue is full.
    void sound(double freqHz, double ticks);
    // Blocks until the last queued note has finished.
    void waitUntilSilent();

    const MmlState& state() const { return state_; }
    // End of the last queued note (host time).
    Pit queueEnd() const { return queueEnd_; }

  private:
    // Queues a note after the others; returns its start time.
    Pit enqueue(const MmlNote& note);
    void emit(double freqHz, Pit start, Pit end);

    Host& host_;
    AudioSink* sink_;
    MmlState state_;
    std::deque<Pit> noteEnds_;
    Pit queueEnd_ = 0;
};

}  // namespace rd
