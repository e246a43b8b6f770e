// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the speaker sounds: a timeline of tones and silences in host time.
// A sink turns the segments into sound (audio/sdl_sink.h) or nothing
// (audio/silent_sink.h); the game's timing never depends on it.
#include "platform/pit_time.h"

namespace rd {

struct ToneSegment {
    double freqHz = 0.0;  // 0 is silence
    Pit start = 0;
    Pit end = 0;
    friend bool operator==(const ToneSegment&, const ToneSegment&) = default;
};

class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // Called in order of start time, never for a segment that starts before
    // the end of the previous one.
    virtual void schedule(const ToneSegment& segment) = 0;
};

}  // namespace rd
