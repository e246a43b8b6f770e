// SPDX-License-Identifier: GPL-2.0-or-later
// Any bytes given to the replay reader either read as a replay or are
// refused with a reason; nothing else may happen. A replay that reads is
// written again and must read back to the same events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "replay/replay_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rd::replay;
    const ReadResult result = read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (result.replay.has_value() == !result.error.empty()) std::abort();
    if (!result.replay) {
        if (result.error.find('\n') != std::string::npos) std::abort();  // one line
        return 0;
    }
    const Replay& replay = *result.replay;
    std::uint64_t last = 0;
    for (const Event& event : replay.events) {
        if (event.point < last || event.point > replay.lastPoint) std::abort();
        last = event.point;
    }
    // Written again block by block: a block's bounds are its own.
    Writer writer(replay.header);
    std::string file = writer.headerBytes();
    std::size_t next = 0;
    for (const Replay::Block& block : replay.blocks) {
        for (const std::size_t end = next + block.events; next < end; ++next) {
            const Event& event = replay.events[next];
            switch (event.kind) {
                case Event::Kind::time: writer.time(event.point, event.delta); break;
                case Event::Kind::key: writer.key(event.point, event.key); break;
                case Event::Kind::checkpoint: writer.checkpoint(event.point, event.screen, event.random); break;
                case Event::Kind::end: writer.end(event.point, event.ending); break;
                case Event::Kind::colours: writer.colours(event.point, event.colours); break;
                case Event::Kind::reached: std::abort();
            }
        }
        file += writer.takeBlock(block.reached);
    }
    const ReadResult again = read(file);
    if (!again.replay || again.replay->events != replay.events || again.replay->lastPoint != replay.lastPoint ||
        again.replay->blocks != replay.blocks) {
        std::abort();
    }
    return 0;
}
