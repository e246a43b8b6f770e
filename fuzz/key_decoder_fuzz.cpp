// Any bytes a terminal might send decode into well-formed KeyStrings, and
// the keys do not depend on how the bytes were cut into reads as long as
// they come within the Esc timeout.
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

    // All at once.
    std::vector<rd::KeyString> whole;
    {
        rd::KeyDecoder decoder;
        decoder.feed(bytes, 0, whole);
        decoder.flushTimeout(rd::kSequenceTimeoutNs, whole);
        if (decoder.pendingDeadlineNs()) std::abort();
    }
    checkWellFormed(whole);

    // One byte a millisecond, the host looking at the timeout between them.
    std::vector<rd::KeyString> trickled;
    {
        rd::KeyDecoder decoder;
        std::int64_t now = 0;
        for (char c : bytes) {
            decoder.feed(std::string_view(&c, 1), now, trickled);
            if (auto deadline = decoder.pendingDeadlineNs(); deadline && *deadline <= now) std::abort();
            decoder.flushTimeout(now + kMs / 2, trickled);
            now += kMs;
        }
        decoder.flushTimeout(now + rd::kSequenceTimeoutNs, trickled);
    }
    if (trickled != whole) std::abort();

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
