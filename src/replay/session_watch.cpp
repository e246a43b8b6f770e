// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/session_watch.h"

#include "platform/rng.h"
#include "platform/text_console.h"
#include "replay/digest.h"

namespace rd::replay {

std::uint64_t SessionWatch::enter(Kind kind) {
    last_ = kind;
    tickEnded_ = false;
    if (kind == Kind::look) {
        lookedSinceWait_ = true;
    } else {
        // Only the first wait after a look counts: look, wait, wait adds one tick, since the first
        // wait clears the flag.
        if (kind == Kind::wait && inRound_ && lookedSinceWait_) {
            ++tick_;
            tickEnded_ = true;
        }
        lookedSinceWait_ = false;
    }
    return points_++;
}

void SessionWatch::roundControls(bool inRound) {
    // A repeated call within a round must not count it again or restart its ticks.
    if (inRound && !inRound_) {
        ++round_;
        tick_ = 0;
    }
    inRound_ = inRound;
    lookedSinceWait_ = false;
}

std::optional<Checkpoint> SessionWatch::checkpointDue(const TextConsole& console, const Rng* rng) {
    if (last_ == Kind::look) return std::nullopt;
    std::uint32_t screen = 0;
    if (inRound_) {
        // tick_ stays at 32 through further waits, so tickEnded_ is what keeps that tick from
        // giving a second checkpoint.
        if (!tickEnded_ || tick_ % kTicksPerCheckpoint != 0) return std::nullopt;
        screen = screenDigest(console);
    } else {
        if (console.version() == checkedVersion_) return std::nullopt;
        checkedVersion_ = console.version();
        screen = screenDigest(console);
        // A new version can still show the same picture, which is no new checkpoint outside a
        // round.
        if (lastScreen_ == screen) return std::nullopt;
    }
    lastScreen_ = screen;
    checkedVersion_ = console.version();
    return Checkpoint{screen, rng != nullptr ? randomDigest(*rng) : 0};
}

}  // namespace rd::replay
