// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A guests' server on a free loopback port, fed by the test as the game
// would feed it, and plain sockets to talk to it as any program might:
// a raw HTTP request, a raw WebSocket that sends whatever bytes it is told.
// Every wait is for a condition, up to a deadline on the steady clock.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/client.h"
#include "net/game_feed.h"
#include "net/server.h"
#include "net_live/test_certificates.h"

namespace rd::net::live {

using namespace std::chrono_literals;

// Polls `done` every few milliseconds until it holds or `limit` passes.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms);

struct LiveServer {
    // With `tls`, https and wss only; the links' guests trust `trust`.
    explicit LiveServer(unsigned spectators = kDefaultSpectators, std::shared_ptr<TlsContext> tls = nullptr,
                        std::shared_ptr<TlsContext> trust = nullptr, std::int64_t seatHoldMs = kSeatKeptMs);
    GameFeed feed;
    std::shared_ptr<TlsContext> trust;
    std::unique_ptr<Server> server;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    ClientOptions player(std::string name = "") const;
    ClientOptions spectator() const;
    // Collects the controls the game would take, in order.
    std::vector<ControlEvent> controls();
    std::vector<ControlEvent> taken;
};

// The status line and the whole answer of one HTTP request sent as given.
struct HttpAnswer {
    int status = 0;
    std::string text;
};
// With `tls`, over TLS (the server's certificate checked against it).
HttpAnswer rawHttp(std::uint16_t port, const std::string& request, TlsContext* tls = nullptr);
std::string httpGet(const std::string& path, std::uint16_t port, const std::string& extraHeaders = "",
                    TlsContext* tls = nullptr);

// The upgrade to the stream as a browser asks for it, with this Host and
// Origin ("" for none).
std::string upgradeRequest(const std::string& host, const std::string& origin, const std::string& path = "/ws");

// Whether the game still reaches `guest`: a screen marked with `mark` in
// its cell `cell` comes to it.
bool stillPlays(LiveServer& live, const Client& guest, std::size_t cell, std::uint8_t mark);

// A WebSocket to the server that sends whatever it is told.
class RawSocket {
  public:
    // Empty origin: none sent. With `tls`, over TLS. A `receiveBuffer`
    // (bytes, 0 for the system's) small enough fills at once when it is
    // not read.
    RawSocket(std::uint16_t port, const std::string& origin = "", TlsContext* tls = nullptr, int receiveBuffer = 0);
    ~RawSocket();
    bool sendBinary(const Bytes& bytes);
    bool sendText(const std::string& text);
    // A WebSocket ping; the pongs that come back are counted in `pongs`.
    bool ping();
    int pongs = 0;
    // The next message, or nothing once the connection is closed or nothing came in `limit`.
    std::optional<Bytes> read(std::chrono::milliseconds limit = 3000ms);
    // Reads until the connection closes (true) or `limit` passes (false).
    bool closedWithin(std::chrono::milliseconds limit);
    std::optional<End> endSeen;
    std::optional<Welcome> welcomeSeen;
    int closeCode = 0;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

Bytes helloBytes(const Token& token, const Token& resume = {});
Token linkToken(const std::string& link);

}  // namespace rd::net::live
