// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One HTTP connection to the guests' server: the TLS handshake on a TLS
// port, then requests for the guest page's files and the font, until one
// asks for the upgrade to the game stream and becomes a WebSocket session.
#include <string>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio/ip/tcp.hpp>

#include "net/address_checks.h"

namespace rd::net {

struct SharedState;

// Serves a connection just accepted from `address`, in its slot.
void serveHttp(boost::asio::ip::tcp::socket&& socket, SharedState& state, std::string address,
               ConnectionSlots::Hold slot);

}  // namespace rd::net
