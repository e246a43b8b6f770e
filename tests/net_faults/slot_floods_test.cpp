// SPDX-License-Identifier: GPL-2.0-or-later
// One address floods the guests' server with connections that never become
// guests; a guest from another address still gets the page and a seat.
// The flood comes from the guest's side of the link (10.77.0.2), the honest
// guest from the host's own address (10.77.0.1): two addresses, as the
// server tells them apart.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/address_checks.h"
#include "net/client.h"
#include "net/server.h"
#include "net_faults/hosted_game.h"
#include "net_faults/two_hosts.h"
#include "net_live/test_certificates.h"

namespace rd::net::faults {
namespace {

// A connection to the host that is left open, made without waiting for it.
int openTo(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, TwoHosts::kHostAddress, &to.sin_addr);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return fd;
}

// Whether the host has closed it (or refused it).
bool closedByHost(int fd) {
    char byte = 0;
    const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINPROGRESS && errno != ENOTCONN);
}

struct Flood {
    const char* name;
    int connections;
    // What each connection sends: nothing, or this, one byte at a time.
    std::string dribble;
    bool tls;
};

// Keeps `connections` open from this side, each sending its dribble a byte
// every 200 ms, and opens a new one for each the host closes.
class Flooder {
  public:
    Flooder(const Flood& flood, std::uint16_t port) : flood_(flood), port_(port) {
        thread_ = std::thread([this] { run(); });
    }
    ~Flooder() {
        stop_ = true;
        thread_.join();
    }
    int opened() const { return opened_; }

  private:
    void run() {
        struct Connection {
            int fd;
            std::size_t sent;
        };
        std::vector<Connection> open;
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            for (Connection& c : open) {
                if (closedByHost(c.fd)) {
                    close(c.fd);
                    c = {openTo(port_), 0};
                    ++opened_;
                } else if (!flood_.dribble.empty()) {
                    const char byte = flood_.dribble[c.sent % flood_.dribble.size()];
                    if (send(c.fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1) ++c.sent;
                }
            }
            while (static_cast<int>(open.size()) < flood_.connections) {
                open.push_back({openTo(port_), 0});
                ++opened_;
            }
            next += std::chrono::milliseconds(200);
            std::this_thread::sleep_until(next);
        }
        for (const Connection& c : open) close(c.fd);
    }
    Flood flood_;
    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::thread thread_;
};

// The status of a GET of the page from the host's own address, or 0.
int pageStatus(const Server& server, TlsContext* tls) {
    const std::string host = std::string(TwoHosts::kHostAddress) + ":" + std::to_string(server.port());
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port());
    inet_pton(AF_INET, TwoHosts::kHostAddress, &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return 0;
    }
    const std::string request = "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    std::string answer;
    if (tls == nullptr) {
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[64];
        for (ssize_t n; answer.size() < 12 && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    } else {
        SSL* ssl = SSL_new(tls->ssl.native_handle());
        expectPeer(ssl, TwoHosts::kHostAddress);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) == 1) {
            SSL_write(ssl, request.data(), static_cast<int>(request.size()));
            char buffer[64];
            for (int n; answer.size() < 12 && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
        }
        SSL_free(ssl);
    }
    close(fd);
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

class SlotFlood : public testing::TestWithParam<Flood> {
  protected:
    void SetUp() override {
        if (const std::string why = TwoHosts::cannotRun(); !why.empty()) GTEST_SKIP() << why;
    }
};

TEST_P(SlotFlood, AGuestFromAnotherAddressGetsThePageAndASeat) {
    const Flood& flood = GetParam();
    TwoHosts net(Link{10, 2, 0});
    ASSERT_TRUE(net.ready()) << net.problem();
    const live::TestCertificates::Pair& pair = live::TestCertificates::get().twoHosts;
    const std::shared_ptr<TlsContext> trust = flood.tls ? live::TestCertificates::trusting(pair) : nullptr;
    GameFeed feed;
    std::unique_ptr<Server> server;
    net.onHost([&] {
        ServerOptions options;
        options.address = TwoHosts::kHostAddress;
        options.port = 0;
        if (flood.tls) options.tls = live::TestCertificates::serving(pair);
        std::string error;
        server = Server::start(options, feed, error);
        ASSERT_TRUE(server) << error;
    });
    std::unique_ptr<Flooder> flooder;
    net.onGuest([&] { flooder = std::make_unique<Flooder>(flood, server->port()); });
    const int inPlace = flood.connections;
    ASSERT_TRUE(waitFor([&] { return flooder->opened() >= inPlace; }, 10s)) << flooder->opened();

    // Page loads, one every 300 ms as a guest reloading, and then a join,
    // from the host's own address while the flood goes on. (The flood
    // crosses the link, the guest does not: the first load may come before
    // the flood has landed, the later ones meet it.)
    int pages = 0;
    std::unique_ptr<Client> honest;
    net.onHost([&] {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < 5; ++i) {
            pages += pageStatus(*server, trust.get()) == 200 ? 1 : 0;
            next += 300ms;
            std::this_thread::sleep_until(next);
        }
        ClientOptions o = guestOf(server->playerLink());
        o.tls = trust;
        honest = std::make_unique<Client>(o);
    });
    EXPECT_EQ(pages, 5) << "page loads refused during the flood";
    ASSERT_TRUE(waitFor([&] { return honest->welcome().has_value() || honest->state() == Client::State::failed; }, 10s));
    ASSERT_TRUE(honest->welcome().has_value()) << honest->failure();
    EXPECT_EQ(honest->welcome()->seat, 2);
    EXPECT_TRUE(waitFor([&] { return flooder->opened() > inPlace; }, 3s)) << "the flood went on meanwhile";
    honest.reset();
    flooder.reset();
    server.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Network, SlotFlood,
    testing::Values(Flood{"idleConnections", 64, "", false}, Flood{"aThousandConnections", 1000, "", false},
                    Flood{"slowloris", 100, "GET / HTTP/1.1\r\nX-a: b\r\n", false},
                    Flood{"stalledTlsHandshakes", 100, std::string("\x16\x03\x01\x01\x00\x01", 6), true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rd::net::faults
