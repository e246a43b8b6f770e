// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_audio.h"

#include "web/web_page.h"

namespace rd {

void WebAudioSink::schedule(const ToneSegment& segment) {
    // Silences need not be sent: the synth is silent between tones.
    if (segment.freqHz > 0.0 && segment.end > segment.start)
        rd_web_tone(segment.freqHz, static_cast<double>(segment.start), static_cast<double>(segment.end));
}

}  // namespace rd
