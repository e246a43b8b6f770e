// SPDX-License-Identifier: GPL-2.0-or-later
// Any bytes a guest or a host may send: the decoders give a message that
// encodes back to the same bytes, or nothing; a screen message either
// applies whole or leaves the screen as it was, and the host's coder
// brings the screen to the same cells. Nothing else may happen.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "net/protocol.h"
#include "net/screen_diff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto message = rd::net::decodeClientMessage(bytes)) {
        const rd::net::Bytes again = rd::net::encode(*message);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }
    if (const auto message = rd::net::decodeHostMessage(bytes)) {
        if (!std::holds_alternative<rd::net::ScreenBytes>(*message)) {
            const rd::net::Bytes again = rd::net::encode(*message);
            if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
        }
    }
    for (const bool haveScreen : {false, true}) {
        rd::ScreenImage screen;
        screen.width = 40;
        const rd::ScreenImage before = screen;
        const rd::net::ScreenHeader held{0, 7, 1000.5};
        rd::net::ScreenHeader header = held;
        if (!rd::net::applyScreen(bytes, screen, haveScreen, header)) {
            if (screen.width != before.width || screen.cells != before.cells || screen.palette != before.palette ||
                header.sequence != held.sequence || header.hostMs != held.hostMs) {
                std::abort();
            }
            continue;
        }
        if (screen.width != 40 && screen.width != 80) std::abort();
        // What was applied is what the host's own coder says for the same two screens.
        rd::net::Bytes again;
        rd::ScreenImage replayed = before;
        // (A difference tells time to the microsecond.)
        rd::net::ScreenHeader replayedHeader = held;
        if (rd::net::encodeScreen(haveScreen && screen.width == before.width ? &before : nullptr, held, screen,
                                  header.sequence, header.hostMs, again) &&
            (!rd::net::applyScreen(again, replayed, haveScreen, replayedHeader) || replayed.cells != screen.cells ||
             replayedHeader.sequence != header.sequence || std::fabs(replayedHeader.hostMs - header.hostMs) > 0.001)) {
            std::abort();
        }
        for (const std::uint8_t colour : screen.palette) {
            if (colour > 63) std::abort();
        }
        if (screen.border > 63) std::abort();
    }
    return 0;
}
