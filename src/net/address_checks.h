#pragma once
// Who may talk to the guests' server, from what a request says of itself:
// the Host header must name this server by an address (or as localhost)
// and its own port, so a page of another site whose name points here (DNS
// rebinding) is refused; the Origin of an upgrade must be this server's
// own page.
#include <cstdint>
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

}  // namespace rd::net
