// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/address_checks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include <boost/asio/ip/address.hpp>

namespace rd::net {

namespace {

// Decides from the text of a request's Host and Origin headers whether it is meant for this
// server, and counts the open connections by address. The header checks keep no state; hostAllowed
// takes the name and port apart and leaves the number to parsePort. The slots do keep state:
// take() counts a connection and returns a Hold, and the Hold's end, or its reset(), counts it
// back. The total and the count for each address must therefore change together.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// from_chars skips no spaces and takes no sign, and the test of `end` refuses whatever follows the
// digits, as in "80a". `port` is written only on success.
bool parsePort(std::string_view text, std::uint16_t& port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool hostAllowed(std::string_view host, std::uint16_t port, std::uint16_t schemePort) {
    std::string_view name = host;
    std::string_view portText;
    bool hasPort = false;
    // An IPv6 address comes in brackets, so its own colons are not taken for the one before the
    // port.
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(1, close - 1);
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portText = rest.substr(1);
            hasPort = true;
        }
        boost::system::error_code ec;
        boost::asio::ip::make_address_v6(std::string(name), ec);
        if (ec) return false;
    } else {
        // A bare "::1" is split at its last colon, and the ":" left as its name fails the IPv4
        // parse below.
        const std::size_t colon = host.rfind(':');
        if (colon != std::string_view::npos) {
            name = host.substr(0, colon);
            portText = host.substr(colon + 1);
            hasPort = true;
        }
        if (!iequals(name, "localhost")) {
            boost::system::error_code ec;
            boost::asio::ip::make_address_v4(std::string(name), ec);
            if (ec) return false;
        }
    }
    if (!hasPort) return port == schemePort;
    std::uint16_t given = 0;
    // A colon with nothing after it counts as a port given, and parsePort refuses the empty text.
    return parsePort(portText, given) && given == port;
}

bool originAllowed(std::string_view origin, std::string_view scheme, std::string_view host) {
    return origin.empty() || iequals(origin, std::string(scheme) + std::string(host));
}

ConnectionSlots::Hold& ConnectionSlots::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // The slot held so far goes back before the other's is taken over, or its count would
        // never come down.
        reset();
        table_ = std::move(other.table_);
        address_ = std::move(other.address_);
        other.table_.reset();
    }
    return *this;
}

void ConnectionSlots::Hold::reset() {
    // The count goes back while table_ still keeps the table alive, as this hold may be its last
    // owner. With table_ then empty, a second reset() does nothing.
    if (table_) table_->give(address_);
    table_.reset();
}

ConnectionSlots::Hold ConnectionSlots::take(const std::string& address) {
    if (open_ >= total_ || openFrom(address) >= perAddress_) return Hold();
    ++open_;
    ++byAddress_[address];
    // shared_from_this needs a table already owned by a shared_ptr, which the private constructor
    // and make() ensure.
    return Hold(shared_from_this(), address);
}

std::size_t ConnectionSlots::openFrom(const std::string& address) const {
    const auto it = byAddress_.find(address);
    return it == byAddress_.end() ? 0 : it->second;
}

void ConnectionSlots::give(const std::string& address) {
    --open_;
    const auto it = byAddress_.find(address);
    // An address with nothing open leaves the map, so the map grows only with the addresses
    // connected now.
    if (it != byAddress_.end() && --it->second == 0) byAddress_.erase(it);
}

}  // namespace rd::net
