// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/address_checks.h"

#include <gtest/gtest.h>

#include <vector>

namespace rd::net {
namespace {

TEST(AddressChecks, TheOriginMustBeThisServersOwnPageExactly) {
    struct Case {
        const char* origin;
        bool allowed;
    };
    // The server at 127.0.0.1:8765 over http.
    const Case cases[] = {
        {"", true},  // none: a program, not a browser
        {"http://127.0.0.1:8765", true},
        {"HTTP://127.0.0.1:8765", true},
        {"https://127.0.0.1:8765", false},
        {"http://127.0.0.1:8765.evil.example", false},  // a look-alike that starts the same
        {"http://127.0.0.1.evil.example", false},
        {"http://127.0.0.1:87650", false},  // a port that only starts with the game's
        {"http://127.0.0.1:876", false},
        {"http://127.0.0.1", false},
        {"http://127.0.0.1:8765/", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(originAllowed(c.origin, "http://", "127.0.0.1:8765"), c.allowed);
    }
}

TEST(AddressChecks, TheHostMustNameThisServersAddressAndPort) {
    struct Case {
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1:8765", true},     {"localhost:8765", true},  {"LocalHost:8765", true},
        {"[::1]:8765", true},         {"10.0.0.7:8765", true},   {"127.0.0.1:87650", false},
        {"127.0.0.1:876", false},     {"127.0.0.1", false},      {"evil.example:8765", false},
        {"127.0.0.1.evil.example:8765", false}, {"[::1]", false}, {"[::1:8765", false},
        {"", false},                  {"127.0.0.1:+8765", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(hostAllowed(c.host, 8765, 80), c.allowed);
    }
    // Without a port the Host names the scheme's own.
    EXPECT_TRUE(hostAllowed("127.0.0.1", 80, 80));
    EXPECT_TRUE(hostAllowed("127.0.0.1", 443, 443));
    EXPECT_FALSE(hostAllowed("127.0.0.1", 443, 80));
}

TEST(ConnectionSlots, OneAddressHasItsShareAndTheOthersTheRest) {
    const auto slots = ConnectionSlots::make(8, 3);
    std::vector<ConnectionSlots::Hold> held;
    for (int i = 0; i < 10; ++i) {
        if (ConnectionSlots::Hold h = slots->take("10.0.0.2")) held.push_back(std::move(h));
    }
    EXPECT_EQ(held.size(), 3u);
    EXPECT_EQ(slots->openFrom("10.0.0.2"), 3u);
    for (const auto& [other, count] : {std::pair{"10.0.0.3", 3}, std::pair{"10.0.0.4", 2}}) {
        for (int i = 0; i < count; ++i) {
            ConnectionSlots::Hold h = slots->take(other);
            ASSERT_TRUE(h) << other;
            held.push_back(std::move(h));
        }
    }
    // All eight taken: a fresh address too waits for one to be given back.
    EXPECT_FALSE(slots->take("10.0.0.5"));
    held.erase(held.begin());  // one of 10.0.0.2's connections closes
    EXPECT_EQ(slots->open(), 7u);
    EXPECT_FALSE(slots->take("10.0.0.3"));  // still at its share
    ConnectionSlots::Hold fresh = slots->take("10.0.0.5");
    EXPECT_TRUE(fresh);
    // A hold moved on (to the WebSocket) is given back once, when it ends.
    ConnectionSlots::Hold moved = std::move(fresh);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(slots->openFrom("10.0.0.5"), 1u);
    moved.reset();
    moved.reset();
    EXPECT_EQ(slots->openFrom("10.0.0.5"), 0u);
    EXPECT_EQ(slots->open(), 7u);
}

}  // namespace
}  // namespace rd::net
