// SPDX-License-Identifier: GPL-2.0-or-later
// Any text given to the tune parser either parses into notes whose timing
// is sane or is refused with a ProgrammingError; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/fatal.h"
#include "platform/mml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rd::MmlState state;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (const rd::MmlNote& note : rd::parseMml(text, state)) {
            // The longest note: a whole note at tempo 32 with many dots stays under 2 W.
            if (note.firstUnits < 0 || note.secondUnits < 0 || note.totalUnits() > 2 * (139825 / 32)) std::abort();
            if (note.freqHz != 0.0 && (note.freqHz < 60.0 || note.freqHz > 8000.0)) std::abort();
        }
    } catch (const rd::ProgrammingError&) {
    }
    if (state.octave < 0 || state.octave > 6 || state.length < 1 || state.length > 64 || state.tempo < 32 ||
        state.tempo > 255)
        std::abort();
    return 0;
}
