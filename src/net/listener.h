// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The guests' server's listening socket: accepts each connection and hands
// it to an HTTP session in a slot of its own, or closes it at once when its
// address has its share of the slots, or all are taken.
#include <cstdint>
#include <string>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace rd::net {

struct SharedState;

class Listener {
  public:
    explicit Listener(SharedState& state);
    // Binds and listens; false with the reason in `error`.
    bool open(const boost::asio::ip::tcp::endpoint& endpoint, std::string& error);
    std::uint16_t port() const;
    void accept();
    void close();

  private:
    SharedState& state_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
};

}  // namespace rd::net
