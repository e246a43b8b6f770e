// A guest's keys wait in the game's 15-key buffer at most four at a time,
// however the streaming host is wrapped: under the recording host too
// (--host --record), which lets the real host fill the game's own keyboard.
#include <gtest/gtest.h>

#include <memory>

#include "net/stream_host.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "replay/recording_host.h"
#include "round/round_state.h"

namespace rd::net {
namespace {

TEST(StreamHost, AGuestHasAtMostFourKeysWaitingAlsoWhenRecorded) {
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded" : "not recorded");
        VirtualHost real;
        GameFeed feed;
        StreamHost stream(real, feed);
        replay::MemoryOutput output;
        std::unique_ptr<replay::RecordingHost> recorder;
        if (recorded) recorder = std::make_unique<replay::RecordingHost>(stream, output, "virtual");
        Host& host = recorder ? static_cast<Host&>(*recorder) : stream;
        Machine machine(host);
        const Settings settings = defaultSettings(Language::english);
        host.roundControls(&settings.keyMap, 2);
        // Two bursts of four presses, each taken in a look for keys, while
        // the game takes none of them.
        for (int burst = 0; burst < 2; ++burst) {
            for (const Control control : {Control::up, Control::right, Control::down, Control::left}) {
                feed.pushControl({2, control, true});
                feed.pushControl({2, control, false});
            }
            host.deliverInput();
        }
        EXPECT_EQ(machine.keyboard.waiting(), kMaxKeysWaitingPerGuest);
        EXPECT_EQ(stream.guestKeysDropped(), 4u);
        // The game takes two: two more may come.
        machine.keyboard.take();
        machine.keyboard.take();
        feed.pushControl({2, Control::action, true});
        feed.pushControl({2, Control::action, false});
        feed.pushControl({2, Control::up, true});
        feed.pushControl({2, Control::up, false});
        feed.pushControl({2, Control::down, true});
        host.deliverInput();
        EXPECT_EQ(machine.keyboard.waiting(), kMaxKeysWaitingPerGuest);
        host.roundControls(nullptr, 0);
    }
}

}  // namespace
}  // namespace rd::net
