// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The guests' server: the guest page over HTTP and the game's stream over a
// WebSocket (or https and wss, with the user's certificate), on one port, with Boost.Beast on an Asio thread of its own.
// It reads the game's screens and tones from a GameFeed and hands the
// guests' controls back through it; the game never waits for it.
// docs/remote-play.md describes everything it says and accepts.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/game_feed.h"
#include "net/seat_table.h"

namespace rd::net {

struct TlsContext;

struct ServerOptions {
    std::string address = "127.0.0.1";  // what to listen on
    std::uint16_t port = 8765;          // 0: any free port
    unsigned spectators = kDefaultSpectators;
    // How long a seat away is kept for its resume token (tests shorten it).
    std::int64_t seatHoldMs = kSeatKeptMs;
    // The host's game time in milliseconds; read on the network's thread.
    std::function<double()> hostMs;
    // With a context (serverTls()): https and wss only, on the same port.
    std::shared_ptr<TlsContext> tls;
};

// "[ADDRESS][:PORT]" of --host into options; false with the reason in `error`.
bool parseHostAddress(const std::string& text, ServerOptions& options, std::string& error);

class Server {
  public:
    // Listens and starts the network's thread, or gives nullptr with the
    // reason in one line (the address is in use, not this machine's...).
    static std::unique_ptr<Server> start(const ServerOptions& options, GameFeed& feed, std::string& error);
    // Ends every guest as stop(0) does.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;
    // http://ADDRESS:PORT/#p=TOKEN and #s=TOKEN (https:// with TLS). With a
    // wildcard address the links name this machine's first network address
    // (the loopback if none).
    std::string playerLink() const;
    std::string spectatorLink() const;
    // The address the links name.
    std::string linkAddress() const;

    // Tells every guest "the host ended the game" with the program's exit
    // status, gives them up to a second to hear it, and stops the thread.
    void stop(int status);

    struct Impl;

  private:
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace rd::net
