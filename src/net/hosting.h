// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Everything `--host` adds to a run, in one place for the program's entry:
// the guests' server, the streaming host around the real one, the sink
// that shares the tones, the lobby, and the end that tells every guest.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "net/game_feed.h"
#include "net/server.h"
#include "net/stream_host.h"
#include "platform/machine.h"

namespace rd::net {

class Hosting {
  public:
    // Listens on `address` ("[ADDRESS][:PORT]", "" for 127.0.0.1:8765), or
    // nullptr with the reason in one line. With a certificate and its key
    // (PEM files), only https and wss.
    static std::unique_ptr<Hosting> start(const std::string& address, std::optional<unsigned> spectators,
                                          std::string& error, const std::string& tlsCert = "",
                                          const std::string& tlsKey = "");
    ~Hosting();
    Hosting(const Hosting&) = delete;
    Hosting& operator=(const Hosting&) = delete;

    // The host the game runs on: `real`, shared with the guests, its title
    // (where it has one) saying who has which seat. Once.
    Host& wrap(Host& real);
    AudioSink* wrapSink(AudioSink* real);
    void lobby(Machine& machine);
    // Ends every guest with "the host ended the game" and this exit status.
    void end(int status);

    const Server& server() const { return *server_; }
    // What the host should hear before the game starts ("" for nothing):
    // its certificate has expired, or does not name the links' address.
    const std::string& warning() const { return warning_; }
    const GameFeed& feed() const { return feed_; }

  private:
    Hosting() = default;
    GameFeed feed_;
    std::atomic<Host*> clock_{nullptr};
    std::unique_ptr<Server> server_;
    std::unique_ptr<StreamHost> stream_;
    std::unique_ptr<StreamSink> sink_;
    std::string warning_;
};

}  // namespace rd::net
