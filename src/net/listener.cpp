// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/listener.h"

#include <chrono>

#include "net/http_session.h"
#include "net/shared_state.h"

namespace rd::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Accepts TCP connections one after another and passes each socket, with its slot, to serveHttp.
// Call open() first, then accept() once: its handler starts the next accept itself, until it sees
// operation_aborted or state_.stopping. The handlers capture this, so the listener must outlive
// them.
Listener::Listener(SharedState& state) : state_(state), acceptor_(state.ioc), retry_(state.ioc) {}

bool Listener::open(const tcp::endpoint& endpoint, std::string& error) {
    boost::system::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    // Set before bind, so that a restarted host can bind the port while old connections linger in
    // TIME_WAIT.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) error = ec.message();
    return !ec;
}

// Asks the socket, so after opening port 0 this is the port the system chose.
std::uint16_t Listener::port() const { return acceptor_.local_endpoint().port(); }

void Listener::accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || state_.stopping) return;
        if (ec) {
            // Out of descriptors, say: try again shortly rather than spin.
            retry_.expires_after(std::chrono::milliseconds(100));
            retry_.async_wait([this](boost::system::error_code e) {
                if (!e) accept();
            });
            return;
        }
        boost::system::error_code ignored;
        const tcp::endpoint remote = socket.remote_endpoint(ignored);
        const std::string address = remote.address().to_string();
        // Beyond all the slots, or beyond this address's share of them:
        // closed at once, leaving the rest to the other addresses.
        if (ConnectionSlots::Hold slot = state_.slots->take(address)) {
            socket.set_option(tcp::no_delay(true), ignored);
            serveHttp(std::move(socket), state_, address, std::move(slot));
        } else {
            socket.close(ignored);
        }
        accept();
    });
}

void Listener::close() {
    boost::system::error_code ignored;
    // Cancels the pending async_accept, whose handler then gets operation_aborted and does not
    // accept again.
    acceptor_.close(ignored);
}

}  // namespace rd::net
