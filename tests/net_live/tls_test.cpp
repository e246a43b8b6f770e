// SPDX-License-Identifier: GPL-2.0-or-later
// The guests' server with the user's own certificate: https and wss only,
// with the same checks and limits as without, and the guest's end that
// trusts only what it is told to.
#include <gtest/gtest.h>

#include <thread>

#include <poll.h>

#include <boost/asio.hpp>

#include "net/address_checks.h"
#include "net_live/live_server.h"

namespace rd::net::live {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

const TestCertificates& certificates() { return TestCertificates::get(); }

// A server with the loopback's certificate, whose guests trust it.
struct SecureServer : LiveServer {
    SecureServer()
        : LiveServer(kDefaultSpectators, TestCertificates::serving(certificates().loopback),
                     TestCertificates::trusting(certificates().loopback)) {}
    std::string self() const { return "127.0.0.1:" + std::to_string(server->port()); }
};

// A connection that sends `bytes` and then nothing, as a stalled or broken
// TLS client would; it sees whether the server has closed it.
struct Lingering {
    Lingering(asio::io_context& ioc, std::uint16_t port, const std::string& bytes) : socket(ioc) {
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        if (!bytes.empty()) asio::write(socket, asio::buffer(bytes));
    }
    // True once the server has closed it (whatever it sent before).
    bool closedWithin(std::chrono::milliseconds limit) {
        socket.non_blocking(true);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            char buffer[512];
            boost::system::error_code ec;
            socket.read_some(asio::buffer(buffer), ec);
            if (ec && ec != asio::error::would_block) return true;
            if (!ec) continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd readable{socket.native_handle(), POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(left.count()));
        }
    }
    tcp::socket socket;
};

TEST(Tls, ServesThePageAndTheStreamOnlyOverTlsWithTheSameChecks) {
    SecureServer live;
    const std::uint16_t port = live.server->port();
    EXPECT_EQ(live.server->playerLink().rfind("https://127.0.0.1:" + std::to_string(port) + "/#p=", 0), 0u);
    EXPECT_EQ(live.server->spectatorLink().rfind("https://127.0.0.1:" + std::to_string(port) + "/#s=", 0), 0u);

    TlsContext* tls = live.trust.get();
    const std::string page = httpGet("/", port, "", tls);
    EXPECT_NE(page.find("HTTP/1.1 200"), std::string::npos) << page;
    EXPECT_NE(page.find("Content-Security-Policy: default-src 'self'"), std::string::npos) << page;
    const std::string font = httpGet("/vga-font.bin", port, "", tls);
    EXPECT_NE(font.find("Content-Length: 4096"), std::string::npos);

    // The Host and Origin checks, with https for the page's own origin.
    const std::string self = live.self();
    struct Case {
        std::string host, origin, path;
        int status;
    };
    const std::vector<Case> cases = {
        {self, "https://" + self, "/ws", 101},
        {self, "", "/ws", 101},
        {"localhost:" + std::to_string(port), "https://localhost:" + std::to_string(port), "/ws", 101},
        {self, "http://" + self, "/ws", 403},  // the same address, but not a page of this server
        {self, "https://evil.example", "/ws", 403},
        {self, "null", "/ws", 403},
        {"evil.example:" + std::to_string(port), "https://evil.example:" + std::to_string(port), "/ws", 403},
        {"127.0.0.1", "https://127.0.0.1", "/ws", 403},  // port 443, which this is not
        {"", "", "/ws", 403},
        {self, "https://" + self, "/elsewhere", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " " + c.origin + " " + c.path);
        EXPECT_EQ(rawHttp(port, upgradeRequest(c.host, c.origin, c.path), tls).status, c.status);
    }
    EXPECT_EQ(rawHttp(port, "DELETE / HTTP/1.1\r\nHost: " + self + "\r\n\r\n", tls).status, 405);

    // Plain HTTP on the same port gets no page and no stream, but is told why.
    for (const std::string& request : {"GET / HTTP/1.1\r\nHost: " + self + "\r\n\r\n", upgradeRequest(self, "http://" + self)}) {
        const HttpAnswer plain = rawHttp(port, request);
        EXPECT_EQ(plain.status, 400);
        EXPECT_NE(plain.text.find("served over https only"), std::string::npos) << plain.text;
    }
}

TEST(Tls, AGuestPlaysOverWssAndASpectatorWatches) {
    SecureServer live;
    ScreenImage screen;
    screen.cells[7].ch = 'T';
    live.feed.publishScreen(screen, 10);
    Client two(live.player("two"));
    Client watcher(live.spectator());
    ASSERT_TRUE(waitFor([&] { return two.welcome().has_value() && watcher.welcome().has_value(); })) << two.failure();
    EXPECT_EQ(two.welcome()->seat, 2);
    EXPECT_EQ(watcher.welcome()->role, Role::spectator);
    for (const Client* c : {&two, &watcher}) {
        std::uint64_t version = 0;
        ScreenImage got;
        EXPECT_TRUE(waitFor([&] { return c->screenIfNewer(version, got) && got.cells[7].ch == 'T'; }));
    }
    live.feed.publishTone({10, 20, 440});
    live.feed.publishTone({30, 40, 880});
    two.control(Control::down, true);
    two.control(Control::down, false);
    watcher.control(Control::up, true);
    ASSERT_TRUE(waitFor([&] { return live.controls().size() >= 2; }));
    EXPECT_EQ(live.controls(), (std::vector<ControlEvent>{{2, Control::down, true, false}, {2, Control::down, false, false}}));
    std::vector<Tone> tones;
    ASSERT_TRUE(waitFor([&] {
        two.takeTones(tones);
        return tones.size() >= 2;
    }));
    EXPECT_EQ(tones[1], (Tone{30, 40, 880}));

    // The host's end reaches a guest over TLS as over TCP.
    live.server->stop(3);
    ASSERT_TRUE(waitFor([&] { return two.ended().has_value(); }));
    EXPECT_EQ(two.ended()->status, 3);
}

TEST(Tls, AGuestTrustsOnlyWhatItIsToldAndOnlyForTheLinksAddress) {
    SecureServer live;
    struct Case {
        const char* name;
        std::shared_ptr<TlsContext> trust;
        const char* said;
    };
    std::string error;
    const std::vector<Case> cases = {
        {"this machine's trust store", clientTls("", error), "not trusted (self-signed certificate"},
        {"another certificate", TestCertificates::trusting(certificates().stranger), "not trusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientOptions options = live.player();
        options.tls = c.trust;
        Client guest(options);
        ASSERT_TRUE(waitFor([&] { return guest.state() == Client::State::failed; })) << static_cast<int>(guest.state());
        EXPECT_NE(guest.failure().find(c.said), std::string::npos) << guest.failure();
        EXPECT_FALSE(guest.welcome().has_value());
    }
    EXPECT_TRUE(live.feed.seats().seats[1].state == SeatState::free);

    // A link of the other kind than the host serves.
    ClientOptions plainLink = live.player();
    plainLink.link.tls = false;
    Client plain(plainLink);
    LiveServer plainHost;
    ClientOptions secureLink = plainHost.player();
    secureLink.link.tls = true;
    secureLink.tls = live.trust;
    Client secure(secureLink);
    ASSERT_TRUE(waitFor([&] { return plain.state() == Client::State::failed && secure.state() == Client::State::failed; }));
    EXPECT_EQ(plain.failure(), "the host serves https only: use its link with https:// in front");
    EXPECT_NE(secure.failure().find("if the host's link starts with http://, use that"), std::string::npos) << secure.failure();

    // A trusted certificate, but for another address than the link's.
    LiveServer other(kDefaultSpectators, TestCertificates::serving(certificates().elsewhere),
                     TestCertificates::trusting(certificates().elsewhere));
    Client guest(other.player());
    ASSERT_TRUE(waitFor([&] { return guest.state() == Client::State::failed; }));
    EXPECT_NE(guest.failure().find("not for the address in the link"), std::string::npos) << guest.failure();
}

TEST(Tls, FiveWrongTokensShutAnAddressOut) {
    SecureServer live;
    for (int i = 0; i < 5; ++i) {
        RawSocket guess(live.server->port(), "", live.trust.get());
        guess.sendBinary(helloBytes(Token::random()));
        ASSERT_TRUE(guess.closedWithin(3000ms));
        ASSERT_TRUE(guess.endSeen.has_value());
        EXPECT_EQ(guess.endSeen->reason, EndReason::wrongToken);
    }
    EXPECT_NE(httpGet("/", live.server->port(), "", live.trust.get()).find("HTTP/1.1 429"), std::string::npos);
}

TEST(Tls, TheHostHearsOfACertificateThatGuestsWillRefuseAndAGuestHearsWhatHelps) {
    struct Case {
        const char* name;
        const TestCertificates::Pair* pair;
        std::string address;
        std::string warning;  // "" for none
    };
    const Case cases[] = {
        {"good", &certificates().loopback, "127.0.0.1", ""},
        {"anotherAddress", &certificates().elsewhere, "127.0.0.1", "does not name 127.0.0.1, the address in the links"},
        {"expired", &certificates().expired, "127.0.0.1", "the certificate in --tls-cert expired on "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string warning = certificateWarning(*TestCertificates::serving(*c.pair), c.address);
        if (c.warning.empty()) {
            EXPECT_EQ(warning, "");
        } else {
            EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
        }
    }
    // A guest told to trust the expired certificate is not told to give it
    // with --tls-ca: only a new one helps.
    LiveServer live(kDefaultSpectators, TestCertificates::serving(certificates().expired),
                    TestCertificates::trusting(certificates().expired));
    Client guest(live.player());
    ASSERT_TRUE(waitFor([&] { return guest.state() == Client::State::failed; }));
    EXPECT_NE(guest.failure().find("expired"), std::string::npos) << guest.failure();
    EXPECT_EQ(guest.failure().find("--tls-ca"), std::string::npos) << guest.failure();
}

// Handshakes that never finish or are not TLS, and streams that never say
// hello, take the slots a plain connection would, for as long, and no more.
TEST(Tls, StalledOrBrokenHandshakesAndSilentStreamsHoldNoSlotForLong) {
    SecureServer live;
    const std::uint16_t port = live.server->port();
    Client honest(live.player());
    ASSERT_TRUE(waitFor([&] { return honest.welcome().has_value(); })) << honest.failure();

    asio::io_context ioc;
    // Garbage is dropped at once, whether or not it looks like TLS.
    Lingering junk(ioc, port, std::string("\x16\x03\x01\x00\x20", 5) + std::string(32, 'x'));
    Lingering noise(ioc, port, "\x01\x02\x03\r\n\r\n");
    EXPECT_TRUE(junk.closedWithin(2000ms));
    EXPECT_TRUE(noise.closedWithin(2000ms));

    // Connections that stop in the handshake (nothing, or half a record)
    // fill one address's share of the slots; one more is closed at once.
    // (Each connection above was gone before the test saw it close.) One of
    // them finishes its handshake late, at 6 s, and then says nothing: its
    // request's time ran from its accept, through the handshake.
    std::vector<std::unique_ptr<Lingering>> stalled;
    const auto flooded = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i + 1 < kMaxOpenPerAddress; ++i) {
        stalled.push_back(std::make_unique<Lingering>(ioc, port, i % 2 == 0 ? "" : std::string("\x16\x03\x01\x01\x00\x01", 6)));
    }
    Lingering late(ioc, port, "");
    Lingering beyond(ioc, port, "");
    EXPECT_TRUE(beyond.closedWithin(2000ms));

    // The game goes on for the guest that joined.
    EXPECT_TRUE(stillPlays(live, honest, 1, 'Q'));

    std::this_thread::sleep_until(flooded + 6s);
    asio::ssl::stream<tcp::socket&> secure(late.socket, live.trust->ssl);
    expectPeer(secure.native_handle(), "127.0.0.1");
    boost::system::error_code handshake;
    secure.handshake(asio::ssl::stream_base::client, handshake);
    EXPECT_FALSE(handshake) << handshake.message();

    // After the ten seconds a request has, all of them are gone.
    for (auto& s : stalled) EXPECT_TRUE(s->closedWithin(12000ms));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(flooded + 12s - std::chrono::steady_clock::now());
    EXPECT_TRUE(late.closedWithin(std::max(left, 0ms))) << "the handshake gave the request ten seconds more";
    EXPECT_GE(std::chrono::steady_clock::now() - flooded, 9000ms);

    // Streams past their handshake that never say hello: one address's
    // share may wait their five seconds, the rest are refused.
    std::vector<std::unique_ptr<RawSocket>> silent;
    for (std::size_t i = 0; i < kMaxOpenPerAddress + 4; ++i) silent.push_back(std::make_unique<RawSocket>(port, "", live.trust.get()));
    int refused = 0;
    for (auto& s : silent) refused += s->closedWithin(0ms) ? 1 : 0;
    EXPECT_EQ(refused, 4);
    EXPECT_TRUE(stillPlays(live, honest, 2, 'R'));
    const auto silence = std::chrono::steady_clock::now();
    for (auto& s : silent) EXPECT_TRUE(s->closedWithin(7000ms));
    EXPECT_GE(std::chrono::steady_clock::now() - silence, 4000ms);
    EXPECT_NE(httpGet("/", port, "", live.trust.get()).find("HTTP/1.1 200"), std::string::npos);
}

}  // namespace
}  // namespace rd::net::live
