// SPDX-License-Identifier: GPL-2.0-or-later
// The clock's steps and midnight, and secondsPassed on them in single
// precision, as the countdown, the splash and the menu use it.
#include "platform/timing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/game_clock.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"

namespace rd {
namespace {

TEST(SecondsPassed, AcrossMidnightAndAtTheLimit) {
    struct Case {
        double clockAt;  // the time of day of the virtual host
        float t0;
        float limit;
        int expected;
    };
    const Case cases[] = {
        // The clock reads 0.494 (0.5 in clock steps): 0.594 s since 86399.9, not more than 1.
        {0.5, 86399.9f, 1.0f, 0},
        // It reads 1.153: 1.253 s.
        {1.2, 86399.9f, 1.0f, 1},
        {1.2, 86399.9f, 4.0f, 0},
        {100.0, 90.0f, 10.0f, 0},  // 99.98 - 90
        {101.0, 90.0f, 10.0f, 1},
    };
    for (const Case& c : cases) {
        VirtualHost host(c.clockAt);
        Machine m(host);
        EXPECT_EQ(secondsPassed(m.clock, c.limit, c.t0), c.expected) << c.clockAt << " " << c.t0 << " " << c.limit;
    }
}

TEST(SecondsPassed, ADifferenceEqualToTheLimitIsNotMore) {
    VirtualHost host(3.0);
    Machine m(host);
    const float t0 = m.clock.seconds();
    host.advance(20 * kPitPerClockTick);
    const float limit = m.clock.seconds() - t0;  // exactly what the helper will compute
    EXPECT_EQ(secondsPassed(m.clock, limit, t0), 0);
    EXPECT_EQ(secondsPassed(m.clock, std::nextafter(limit, 0.0f), t0), 1);
}

TEST(SecondsPassed, FirstTrueAfter19And73And183ClockSteps) {
    struct Case {
        float limit;
        int steps;
    };
    const Case cases[] = {{1.0f, 19}, {4.0f, 73}, {10.0f, 183}};
    // Early in the day, and in the middle of the afternoon, where a float
    // of the time of day has only 1/256 s to spare.
    for (double startOfDay : {0.0, 50000.0}) {
        for (const Case& c : cases) {
            VirtualHost host(startOfDay);
            Machine m(host);
            host.waitUntil(m.clock.nextTickAt());
            const float t0 = m.clock.seconds();
            for (int step = 1; step <= c.steps; ++step) {
                host.waitUntil(m.clock.nextTickAt());
                EXPECT_EQ(secondsPassed(m.clock, c.limit, t0), step >= c.steps ? 1 : 0)
                    << "limit " << c.limit << ", step " << step << ", day at " << startOfDay;
            }
        }
    }
}

TEST(Clock, StepsOfAClockTickAndBackToZeroAtMidnight) {
    VirtualHost host(86399.0);
    Machine m(host);
    float last = m.clock.seconds();
    const float beforeMidnight = last;
    int wraps = 0;
    for (int i = 0; i < 40; ++i) {
        host.waitUntil(m.clock.nextTickAt());
        const float now = m.clock.seconds();
        if (now < last) {
            ++wraps;
            EXPECT_FLOAT_EQ(last, static_cast<float>(1573039 * kSecondsPerClockTick));  // the last tick of the day
            EXPECT_EQ(now, 0.0f);
        } else {
            EXPECT_NEAR(now - last, 0.0549254932, 0.008);  // a float near 86400 has 1/128 s steps
        }
        last = now;
    }
    EXPECT_EQ(wraps, 1);
    EXPECT_LT(last, beforeMidnight);
}

}  // namespace
}  // namespace rd
