// SPDX-License-Identifier: GPL-2.0-or-later
// Any bytes the replay reader takes for a replay (its check sums made right
// first) are played by the replay host, headless, to wherever they stop: the game follows them, or the
// replay ends (a departure, a cut, a time no session has) with one line.
// Nothing in them may make the replay spin, overflow or stop for another
// reason; a replay's work grows with its file, so every input ends soon.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "flow/session.h"
#include "replay/replay_format.h"
#include "replay/replay_host.h"

namespace {

// A varint at `at`, moving past it; false when it does not end in the bytes.
bool skipVarint(const std::string& bytes, std::size_t& at, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
        const auto b = static_cast<std::uint8_t>(bytes[at++]);
        value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

void putSum(std::string& bytes, std::size_t at, std::uint32_t sum) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((sum >> (8 * i)) & 0xFF);
}

// The check sums made right wherever the bytes have the shape of a replay,
// so that what the fuzzer changes reaches the host rather than the sums.
std::string withRightSums(std::string bytes) {
    std::size_t at = rd::replay::kMagic.size() + 1;
    for (int name = 0; name < 2; ++name) {
        if (at >= bytes.size()) return bytes;
        at += 1 + static_cast<std::uint8_t>(bytes[at]);
    }
    std::uint64_t value = 0;
    if (!skipVarint(bytes, at, value) || at + 4 > bytes.size()) return bytes;
    putSum(bytes, at, rd::replay::crc32(std::string_view(bytes).substr(0, at)));
    at += 4;
    while (at < bytes.size()) {
        if (!skipVarint(bytes, at, value) || value > bytes.size() - at || bytes.size() - at - value < 4) return bytes;
        putSum(bytes, at + value, rd::replay::crc32(std::string_view(bytes).substr(at, value)));
        at += value + 4;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rd::replay;
    const std::string bytes = withRightSums(std::string(reinterpret_cast<const char*>(data), size));
    const ReadResult result = read(bytes);
    if (!result.replay) return 0;
    const Outcome outcome = rd::replayGame(nullptr, nullptr, *result.replay, nullptr);
    if (outcome.kind == Outcome::Kind::running) std::abort();
    if (describe(outcome).find('\n') != std::string::npos) std::abort();  // one line
    if (outcome.points > result.replay->lastPoint + 1) std::abort();     // never past its last point
    return 0;
}
