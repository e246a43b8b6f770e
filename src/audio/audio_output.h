// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's one way to get a sound output: the audio device through SDL
// when there is one and sound is wanted, the silent sink otherwise. Never
// fails and never prints: a machine without sound plays the game in silence
// at the same pace, and the program says so once the terminal is its
// user's again.
#include <functional>
#include <memory>
#include <string>

#include "platform/audio_sink.h"
#include "platform/pit_time.h"

namespace rd {

// now: the host's monotonic time. It is also read on the audio thread, so it
// must be safe to call from there (a read of the monotonic clock is).
// When sound was wanted and no device opened, *whyNone (if given) says why,
// in SDL's words; it is left alone otherwise.
std::unique_ptr<AudioSink> openAudio(bool mute, std::function<Pit()> now, std::string* whyNone = nullptr);

}  // namespace rd
