// SPDX-License-Identifier: GPL-2.0-or-later
// Host time read on the sound output's thread: the audio callback asks the
// host for the time while the game thread takes a stop or a hidden screen
// out of it. (The ThreadSanitizer build runs this to catch a race.)
#include "platform/frame_pacer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rd {
namespace {

// A clock the test moves, readable from any thread.
struct MovingClock : PacerTarget {
    std::atomic<Pit> clock{0};
    Pit clockNow() override { return clock.load(); }
    bool present(const ScreenImage&) override { return true; }
    void takeInput() override {}
    void rest(Pit wake) override { clock.store(std::max(clock.load(), wake)); }
};

TEST(PacerThreads, HostTimeIsReadOnAnotherThreadWhileTheGameHoldsIt) {
    MovingClock target;
    FramePacer pacer(target, PacerSettings{});
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::thread sound([&] {
        while (!done.load()) {
            if (pacer.now() < 0) ADD_FAILURE() << "host time before its start";
            reads.fetch_add(1);
        }
    });
    constexpr int kHolds = 2000;
    constexpr Pit kAway = 100;
    for (int i = 0; i < kHolds; ++i) {
        const Pit since = target.clock.load() + 50;
        target.clock.store(since + kAway);
        pacer.holdSince(since);
    }
    while (reads.load() == 0) std::this_thread::yield();
    done.store(true);
    sound.join();
    EXPECT_EQ(pacer.now(), target.clock.load() - kHolds * kAway) << "every stretch away held, once";
}

}  // namespace
}  // namespace rd
