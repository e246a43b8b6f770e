// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The speaker in a web page: the tones go to the page's audio thread
// (synth_worklet.js), where the square-wave synth renders them on the
// output's own clock. The game never waits for the sound: a page without
// audio, or one whose audio has not started yet (browsers start it only
// after a click or a key), plays at the same pace in silence.
#include "platform/audio_sink.h"

namespace rd {

class WebAudioSink : public AudioSink {
  public:
    void schedule(const ToneSegment& segment) override;
};

}  // namespace rd
