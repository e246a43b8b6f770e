// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Who may talk to the guests' server, from what a request says of itself:
// the Host header must name this server by an address (or as localhost)
// and its own port, so a page of another site whose name points here (DNS
// rebinding) is refused; the Origin of an upgrade must be this server's
// own page. And how many connections each address may hold open before
// they are guests: one address's flood leaves room for everyone else.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rd::net {

// A port number, 0..65535, in decimal and nothing else.
bool parsePort(std::string_view text, std::uint16_t& port);

// Without a port the Host header names the scheme's own (80, or 443 for
// https).
bool hostAllowed(std::string_view host, std::uint16_t port, std::uint16_t schemePort);

// The Origin of an upgrade: none (a program, not a browser), or exactly
// `scheme` + `host`, in any case.
bool originAllowed(std::string_view origin, std::string_view scheme, std::string_view host);

// A connection holds a slot from its accept until it is a guest (its
// hello taken) or closed, in every state on the way: waiting for its first
// request, in its TLS handshake, between requests, waiting for its hello.
// At most 128 in all, and 16 from any one address.
inline constexpr std::size_t kMaxOpenConnections = 128;
inline constexpr std::size_t kMaxOpenPerAddress = 16;

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
  public:
    // A slot, given back when the hold ends. It keeps the table alive: a
    // connection may outlive the server's state when the io_context's end
    // destroys the handlers that hold it.
    class Hold {
      public:
        Hold() = default;
        Hold(Hold&& other) noexcept { *this = std::move(other); }
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { reset(); }
        void reset();
        explicit operator bool() const { return table_ != nullptr; }

      private:
        friend class ConnectionSlots;
        Hold(std::shared_ptr<ConnectionSlots> table, std::string address)
            : table_(std::move(table)), address_(std::move(address)) {}
        std::shared_ptr<ConnectionSlots> table_;
        std::string address_;
    };

    static std::shared_ptr<ConnectionSlots> make(std::size_t total = kMaxOpenConnections,
                                                 std::size_t perAddress = kMaxOpenPerAddress) {
        return std::shared_ptr<ConnectionSlots>(new ConnectionSlots(total, perAddress));
    }
    // A slot for a connection from `address`, or nothing when all slots, or
    // the address's share of them, are taken.
    Hold take(const std::string& address);
    std::size_t open() const { return open_; }
    std::size_t openFrom(const std::string& address) const;

  private:
    ConnectionSlots(std::size_t total, std::size_t perAddress) : total_(total), perAddress_(perAddress) {}
    void give(const std::string& address);
    std::size_t total_;
    std::size_t perAddress_;
    std::size_t open_ = 0;
    std::map<std::string, std::size_t> byAddress_;
};

}  // namespace rd::net
