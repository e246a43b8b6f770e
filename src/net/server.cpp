// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/server.h"

#include <chrono>
#include <exception>
#include <thread>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "net/address_checks.h"
#include "net/listener.h"
#include "net/shared_state.h"

namespace rd::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Checks a host address, starts the guests' server and ends it. Server::start() opens the listener
// and fills the shared state on the caller's thread, then gives the io_context to a thread of its
// own that runs until the context is stopped. From then on the two threads meet through the
// doorbell, the feed and work posted to the context, which is how stop() reaches the guests before
// it joins the thread.
constexpr auto kEndGrace = std::chrono::seconds(1);

// For the links when listening on every address: this machine's first
// network address that is up and not the loopback.
std::string firstNetworkAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "127.0.0.1";
    std::string found = "127.0.0.1";
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        // The socket address is in network byte order and address_v4 takes a number in host order,
        // hence ntohl. The text is a copy, so it outlives freeifaddrs().
        found = asio::ip::address_v4(ntohl(in->sin_addr.s_addr)).to_string();
        break;
    }
    freeifaddrs(list);
    return found;
}

}  // namespace

// Parts left out keep the value options already has: ":9000" gives an empty address and changes
// the port alone, "[::1]" changes the address alone.
bool parseHostAddress(const std::string& text, ServerOptions& options, std::string& error) {
    std::string address = text;
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos) {
            error = "--host: '" + text + "' has no closing ']'";
            return false;
        }
        // For "[::1]:8765" the bracket closes at index 4, so the address is the 3 characters from
        // 1, "::1", and the port text starts at 6.
        address = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                error = "--host: '" + text + "' is not ADDRESS:PORT";
                return false;
            }
            portText = text.substr(close + 2);
        }
    } else if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
        // A second colon means a bare IPv6 address, where the port could not be told from the last
        // group.
        if (text.find(':', colon + 1) != std::string::npos) {
            error = "--host: write an IPv6 address in brackets, as [::1]:8765";
            return false;
        }
        address = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (portText.empty()) {
            error = "--host: '" + text + "' has no port after ':'";
            return false;
        }
    }
    if (!address.empty()) {
        boost::system::error_code ec;
        asio::ip::make_address(address, ec);
        if (ec) {
            error = "--host: '" + address + "' is not an IP address";
            return false;
        }
        options.address = address;
    }
    if (!portText.empty() && !parsePort(portText, options.port)) {
        error = "--host: '" + portText + "' is not a port (0..65535)";
        return false;
    }
    return true;
}

// Members go in reverse order, and destroying a thread still joinable would terminate the program,
// so stop() has to join it first.
struct Server::Impl {
    Impl(const ServerOptions& options, GameFeed& feed) : state(options, feed) {}
    SharedState state;  // first: its io_context outlives the listener
    Listener listener{state};
    std::thread thread;
};

std::unique_ptr<Server> Server::start(const ServerOptions& options, GameFeed& feed, std::string& error) {
    auto impl = std::make_unique<Impl>(options, feed);
    boost::system::error_code ec;
    const asio::ip::address address = asio::ip::make_address(options.address, ec);
    if (ec) {
        error = "cannot host on '" + options.address + "': not an IP address";
        return nullptr;
    }
    const tcp::endpoint endpoint(address, options.port);
    const std::string where = (address.is_v6() ? "[" + options.address + "]" : options.address) + ":" +
                              std::to_string(options.port);
    std::string why;
    if (!impl->listener.open(endpoint, why)) {
        error = "cannot host on " + where + ": " + why;
        return nullptr;
    }
    SharedState& state = impl->state;
    // Read back from the listener because options.port may be 0, which lets the system choose.
    state.port = impl->listener.port();
    state.linkAddress = address.is_unspecified() ? firstNetworkAddress() : options.address;
    state.feed.setSeats(state.seats.view());
    // Marks this view as sent, so publishSeats() stays quiet until the seats change.
    state.seatsVersionSent = state.seats.version();
    // Impl is on the heap, so this pointer stays good when its unique_ptr moves into the Server.
    SharedState* shared = &state;
    shared->doorbell.listen([shared] { shared->kickAll(); });
    feed.onPublish([shared] { shared->doorbell.ring(); });
    impl->listener.accept();
    state.tick();
    state.bundleTick();
    impl->thread = std::thread([shared] {
        // Keeps run() from returning when nothing is pending; ioc.stop() is what ends the loop.
        const auto guard = asio::make_work_guard(shared->ioc);
        for (;;) {
            try {
                shared->ioc.run();
                return;
            } catch (const std::exception&) {
                // One connection's failure must not end the others: go on serving.
            }
        }
    });
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(0); }

std::uint16_t Server::port() const { return impl_->state.port; }
std::string Server::playerLink() const { return impl_->state.link('p', impl_->state.playerToken); }
std::string Server::spectatorLink() const { return impl_->state.link('s', impl_->state.spectatorToken); }
std::string Server::linkAddress() const { return impl_->state.linkAddress; }

void Server::stop(int status) {
    // A second call finds the thread joined and does nothing, so the destructor may follow an
    // explicit stop().
    if (!impl_->thread.joinable()) return;
    // First of all, so that later publishes no longer ring a doorbell about to be destroyed.
    impl_->state.feed.onPublish(nullptr);
    Impl* raw = impl_.get();
    // Sessions and timers belong to the network's thread, so the ending runs there.
    asio::post(raw->state.ioc, [raw, status] {
        SharedState& state = raw->state;
        state.stopping = true;
        raw->listener.close();
        state.ticker.cancel();
        state.bundleTicker.cancel();
        state.endTimer.expires_after(kEndGrace);
        // Bounds the wait for slow guests; if the last one leaves sooner, gone() stops the context
        // through finishIfDone().
        state.endTimer.async_wait([&state](boost::system::error_code) { state.ioc.stop(); });
        for (auto& [id, session] : state.sessions) session->end(EndReason::hostEnded, status);
        // With no guests there is no gone() to come, so this stops the context at once.
        state.finishIfDone();
    });
    impl_->thread.join();
}

}  // namespace rd::net
