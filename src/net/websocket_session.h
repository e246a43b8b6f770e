// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One guest's WebSocket, from the upgrade to the end: its hello, its
// controls, and everything it is sent (the welcome, the seats, pings, the
// screens as differences and the tones), one write at a time.
#include <string>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include "net/address_checks.h"
#include "net/tls.h"

namespace rd::net {

struct SharedState;

// Takes over a connection whose request asked for the upgrade (already
// checked), with the connection's slot, which it gives back at its hello.
void startWebSocket(Transport&& stream, SharedState& state, std::string address, ConnectionSlots::Hold slot,
                    boost::beast::http::request<boost::beast::http::empty_body>&& request);

}  // namespace rd::net
