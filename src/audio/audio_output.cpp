// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/audio_output.h"

#include "audio/sdl_sink.h"
#include "audio/silent_sink.h"

namespace rd {

// With mute set SDL is left untouched and now may be empty; a failed open falls through, so the
// result is never null.
std::unique_ptr<AudioSink> openAudio(bool mute, std::function<Pit()> now, std::string* whyNone) {
    if (!mute) {
        if (std::unique_ptr<SdlSink> device = SdlSink::open(std::move(now), whyNone)) return device;
    }
    return std::make_unique<SilentSink>();
}

}  // namespace rd
