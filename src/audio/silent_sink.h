// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sink for a machine without sound: it hears the speaker's timeline and
// does nothing. The game keeps exactly the same pace, since the timing lives
// in the Speaker, not in the sink.
#include "platform/audio_sink.h"

namespace rd {

class SilentSink : public AudioSink {
  public:
    void schedule(const ToneSegment&) override {}
};

}  // namespace rd
