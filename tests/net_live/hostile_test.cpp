// SPDX-License-Identifier: GPL-2.0-or-later
// What a hostile guest, or a page of another site, may try: each is
// refused as the protocol page says, and the guests already in play go on.
#include <gtest/gtest.h>

#include "net/address_checks.h"
#include "net_live/live_server.h"

namespace rd::net::live {
namespace {

struct Refusal {
    const char* name;
    // What the guest sends after the upgrade, given the server's player token.
    std::vector<Bytes> (*messages)(const Token& player);
    bool text;       // send "hello" as a text message instead
    int closeCode;   // what the server closes with; 0: any (the socket may break first)
    std::optional<EndReason> end;
};

Bytes control(unsigned c, unsigned state) { return Bytes{0x02, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(state)}; }

class RefusedGuest : public testing::TestWithParam<Refusal> {};

// The same refusals hold over TLS, where the server reads the same messages.
void refusedWhileTheOthersPlay(const Refusal& r, bool tls) {
    const TestCertificates::Pair* pair = tls ? &TestCertificates::get().loopback : nullptr;
    LiveServer live(kDefaultSpectators, pair ? TestCertificates::serving(*pair) : nullptr,
                    pair ? TestCertificates::trusting(*pair) : nullptr);
    Client honest(live.player());
    ASSERT_TRUE(waitFor([&] { return honest.welcome().has_value(); }));

    RawSocket hostile(live.server->port(), (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(live.server->port()),
                      live.trust.get());
    if (r.text) {
        hostile.sendText("hello");
    } else {
        for (const Bytes& m : r.messages(linkToken(live.server->playerLink()))) hostile.sendBinary(m);
    }
    ASSERT_TRUE(hostile.closedWithin(3000ms));
    if (r.closeCode != 0) {
        EXPECT_EQ(hostile.closeCode, r.closeCode);
    }
    if (r.end) {
        ASSERT_TRUE(hostile.endSeen.has_value());
        EXPECT_EQ(hostile.endSeen->reason, *r.end);
    }

    // The honest guest still gets the game, and still has its seat; a
    // hostile guest that said a good hello first holds nothing now.
    EXPECT_TRUE(stillPlays(live, honest, 0, 'Z'));
    EXPECT_EQ(live.feed.seats().seats[1].state, SeatState::guest);
    // The server frees that seat once it has seen the connection close,
    // which may come just after this end saw it.
    EXPECT_TRUE(waitFor([&] { return live.feed.seats().seats[2].state != SeatState::guest; }));
}

TEST_P(RefusedGuest, IsClosedAndLeavesTheOthersPlaying) { refusedWhileTheOthersPlay(GetParam(), false); }
TEST_P(RefusedGuest, IsClosedAndLeavesTheOthersPlayingOverTls) { refusedWhileTheOthersPlay(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(
    Server, RefusedGuest,
    testing::Values(
        Refusal{"wrongToken", [](const Token&) { return std::vector<Bytes>{helloBytes(Token::random())}; }, false, 4001,
                EndReason::wrongToken},
        Refusal{"wrongVersion",
                [](const Token& t) {
                    Bytes hello = helloBytes(t);
                    hello[1] = kProtocolVersion + 1;
                    return std::vector<Bytes>{hello};
                },
                false, 1002, EndReason::wrongVersion},
        Refusal{"textMessage", nullptr, true, 1003, std::nullopt},
        Refusal{"oversized", [](const Token&) { return std::vector<Bytes>{Bytes(65, 0x02)}; }, false, 1009, std::nullopt},
        Refusal{"huge", [](const Token&) { return std::vector<Bytes>{Bytes(1 << 20, 0)}; }, false, 0, std::nullopt},
        Refusal{"malformedControl",
                [](const Token& t) { return std::vector<Bytes>{helloBytes(t), control(9, 1)}; }, false, 1002,
                std::nullopt},
        Refusal{"controlBeforeHello", [](const Token&) { return std::vector<Bytes>{control(1, 1)}; }, false, 1002,
                std::nullopt},
        Refusal{"secondHello", [](const Token& t) { return std::vector<Bytes>{helloBytes(t), helloBytes(t)}; }, false,
                1002, std::nullopt},
        Refusal{"unknownType", [](const Token&) { return std::vector<Bytes>{Bytes{0x44, 0}}; }, false, 1002,
                std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Server, OnlyThisHostsOwnPagesMayOpenTheStream) {
    LiveServer live;
    const std::uint16_t port = live.server->port();
    const std::string self = "127.0.0.1:" + std::to_string(port);
    struct Case {
        std::string host, origin, path;
        int status;
    };
    const std::vector<Case> cases = {
        {self, "http://" + self, "/ws", 101},
        {self, "", "/ws", 101},  // a program, not a browser
        {"localhost:" + std::to_string(port), "http://localhost:" + std::to_string(port), "/ws", 101},
        {self, "http://evil.example", "/ws", 403},
        {self, "http://127.0.0.1:1", "/ws", 403},
        {self, "http://" + self + ".evil.example", "/ws", 403},  // look-alikes that start the same
        {self, "http://127.0.0.1.evil.example", "/ws", 403},
        {self, "http://" + self + "0", "/ws", 403},  // a port that only starts with the game's
        {self, "null", "/ws", 403},
        {"evil.example:" + std::to_string(port), "http://evil.example:" + std::to_string(port), "/ws", 403},  // DNS rebinding
        {"127.0.0.1:1", "http://127.0.0.1:1", "/ws", 403},
        {"", "", "/ws", 403},
        {self, "http://" + self, "/elsewhere", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " " + c.origin + " " + c.path);
        EXPECT_EQ(rawHttp(port, upgradeRequest(c.host, c.origin, c.path)).status, c.status);
    }
    // Headers that could be read two ways are refused: an Origin that is
    // there but empty, a second Host, a second Origin.
    const std::string upgrade = upgradeRequest(self, "");
    const std::string body = upgrade.substr(0, upgrade.size() - 2);
    for (const std::string& extra : {std::string("Origin:\r\n"), std::string("Origin: \r\n"),
                                     "Host: evil.example:" + std::to_string(port) + "\r\n",
                                     "Origin: http://" + self + "\r\nOrigin: http://evil.example\r\n"}) {
        SCOPED_TRACE(extra);
        EXPECT_EQ(rawHttp(port, body + extra + "\r\n").status, 400);
    }
    EXPECT_EQ(rawHttp(port, "GET / HTTP/1.1\r\nHost: " + self + "\r\nHost: " + self + "\r\n\r\n").status, 400);
}

TEST(Server, ServesTheFontAndNothingOutsideItsFiles) {
    LiveServer live;
    const std::uint16_t port = live.server->port();
    const std::string font = httpGet("/vga-font.bin", port);
    EXPECT_NE(font.find("HTTP/1.1 200"), std::string::npos);
    EXPECT_NE(font.find("Content-Length: 4096"), std::string::npos);
    EXPECT_NE(font.find("X-Content-Type-Options: nosniff"), std::string::npos);
    EXPECT_EQ(rawHttp(port, "HEAD /vga-font.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n").status, 200);
    // The page: the guest page, or (in a build without it) how to join from a terminal.
    const std::string page = httpGet("/", port);
    EXPECT_NE(page.find("HTTP/1.1 200"), std::string::npos) << page;
    EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8"), std::string::npos) << page;
    EXPECT_NE(page.find("Content-Security-Policy: default-src 'self'"), std::string::npos) << page;
    for (const char* path : {"/nothing", "/../../etc/passwd", "/%2e%2e/etc/passwd", "//etc/passwd", "/ws/x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(rawHttp(port, std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n")
                      .status,
                  404);
    }
    EXPECT_EQ(rawHttp(port, "DELETE / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n").status, 405);
    // A header block beyond 4 KiB gets no page.
    const HttpAnswer big = rawHttp(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                             "\r\nX-Junk: " + std::string(8000, 'a') + "\r\n\r\n");
    EXPECT_NE(big.status, 200);
}

TEST(Server, FiveWrongTokensShutAnAddressOutAndEndItsUpgradesWaitingForTheirHello) {
    LiveServer live;
    // Upgrades opened before the lockout, each still to say its hello.
    RawSocket waiting(live.server->port());
    RawSocket late(live.server->port());
    for (int i = 0; i < 5; ++i) {
        RawSocket guess(live.server->port());
        guess.sendBinary(helloBytes(Token::random()));
        ASSERT_TRUE(guess.closedWithin(3000ms));
        ASSERT_TRUE(guess.endSeen.has_value());
        EXPECT_EQ(guess.endSeen->reason, EndReason::wrongToken);
    }
    // The waiting upgrades are ended, saying for how long.
    ASSERT_TRUE(waiting.closedWithin(3000ms));
    ASSERT_TRUE(waiting.endSeen.has_value());
    EXPECT_EQ(waiting.endSeen->reason, EndReason::lockedOut);
    EXPECT_NE(waiting.endSeen->text.find("locked out for 60 s"), std::string::npos) << waiting.endSeen->text;
    EXPECT_EQ(waiting.closeCode, 4004);
    // One whose hello crossed the lockout gets no more than the end.
    late.sendBinary(helloBytes(linkToken(live.server->playerLink())));
    ASSERT_TRUE(late.closedWithin(3000ms));
    EXPECT_FALSE(late.welcomeSeen.has_value());
    // Now even the right token and the page are refused from that address,
    // with how long that lasts.
    const std::string refused = httpGet("/vga-font.bin", live.server->port());
    EXPECT_NE(refused.find("HTTP/1.1 429"), std::string::npos);
    EXPECT_NE(refused.find("Retry-After: 60"), std::string::npos) << refused;
    EXPECT_NE(refused.find("locked out for 60 s"), std::string::npos) << refused;
    RawSocket right(live.server->port());
    EXPECT_FALSE(right.sendBinary(helloBytes(linkToken(live.server->playerLink()))) && right.read(500ms));
    // A guest joining from there is told why, and for how long.
    ClientOptions join = live.player();
    Client locked(join);
    ASSERT_TRUE(waitFor([&] { return locked.state() == Client::State::failed; }));
    EXPECT_NE(locked.failure().find("locked out for"), std::string::npos) << locked.failure();
}

TEST(Server, AConnectionFloodIsRefusedBeyondItsLimitAndTheGameGoesOn) {
    LiveServer live;
    Client honest(live.player());
    ASSERT_TRUE(waitFor([&] { return honest.welcome().has_value(); }));
    // Connections that upgrade and never say hello: one address's share of
    // the slots may wait their five seconds, the rest are turned away at once.
    std::vector<std::unique_ptr<RawSocket>> flood;
    for (std::size_t i = 0; i < kMaxOpenPerAddress + 4; ++i) flood.push_back(std::make_unique<RawSocket>(live.server->port()));
    int refused = 0;
    for (auto& s : flood) refused += s->closedWithin(0ms) ? 1 : 0;
    EXPECT_EQ(refused, 4);
    EXPECT_EQ(rawHttp(live.server->port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 0) << "closed unanswered";
    EXPECT_TRUE(stillPlays(live, honest, 1, 'Q'));
    // And those that never spoke are closed after their five seconds.
    const auto flooded = std::chrono::steady_clock::now();
    for (auto& s : flood) EXPECT_TRUE(s->closedWithin(7000ms));
    EXPECT_GE(std::chrono::steady_clock::now() - flooded, 4000ms);
}

}  // namespace
}  // namespace rd::net::live
