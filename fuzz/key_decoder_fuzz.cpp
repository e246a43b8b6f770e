// SPDX-License-Identifier: GPL-2.0-or-later
// Any bytes a terminal might send decode into well-formed KeyStrings, and
// the keys do not depend on how the bytes were cut into reads as long as
// they come within the Esc timeout, but for an Esc and a key in one read,
// which a terminal sends for Alt and the key: where a multiplexer glues
// them (escGlued) they are two keys, as they are in reads of their own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;

void checkWellFormed(const std::vector<rd::KeyString>& keys) {
    for (const rd::KeyString& key : keys) {
        const bool single = key.size() == 1 && key[0] != '\0';
        const bool extended = key.size() == 2 && key[0] == '\0';
        if (!single && !extended) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // All at once, in a terminal (Esc and a key together are Alt) and in a
    // multiplexer that glues them.
    std::vector<rd::KeyString> whole;
    std::vector<rd::KeyString> glued;
    for (const bool escGlued : {false, true}) {
        rd::KeyDecoder decoder;
        decoder.escGlued(escGlued);
        std::vector<rd::KeyString>& keys = escGlued ? glued : whole;
        decoder.feed(bytes, 0, keys);
        decoder.flushTimeout(rd::kSequenceTimeoutNs, keys);
        if (decoder.pendingDeadlineNs()) std::abort();
        checkWellFormed(keys);
    }
    if (whole.size() > glued.size()) std::abort();  // Alt only ever takes keys away

    // One byte a millisecond, the host looking at the timeout between them:
    // no Esc shares a read with a key, in a terminal or a multiplexer.
    for (const bool escGlued : {false, true}) {
        std::vector<rd::KeyString> trickled;
        rd::KeyDecoder decoder;
        decoder.escGlued(escGlued);
        std::int64_t now = 0;
        for (char c : bytes) {
            decoder.feed(std::string_view(&c, 1), now, trickled);
            if (auto deadline = decoder.pendingDeadlineNs(); deadline && *deadline <= now) std::abort();
            decoder.flushTimeout(now + kMs / 2, trickled);
            now += kMs;
        }
        decoder.flushTimeout(now + rd::kSequenceTimeoutNs, trickled);
        if (trickled != glued) std::abort();
    }

    // With pauses long enough for every timeout: anything may come out, as
    // long as it is well formed.
    std::vector<rd::KeyString> paused;
    {
        rd::KeyDecoder decoder;
        std::int64_t now = 0;
        for (std::size_t i = 0; i < size; i += 3) {
            decoder.feed(bytes.substr(i, 3), now, paused);
            now += (data[i] & 1) ? 200 * kMs : kMs;
            decoder.flushTimeout(now, paused);
        }
    }
    checkWellFormed(paused);
    return 0;
}
