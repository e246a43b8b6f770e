// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A guest's end of the stream, for `rattledash --join URL` and for the
// tests: the network around a GuestCore (net/guest_core.h), which makes
// every decision. On a thread of its own it connects to the host's
// WebSocket, says hello with the link's token (and the seat's resume token,
// when there is one), hands every message to the core, sends what the core
// answers and the seat's controls, and connects again when the core says
// so: a link that broke or fell silent is tried again, more and more slowly,
// for as long as the host holds the seat. The caller never waits for the
// network.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/guest_core.h"
#include "net/protocol.h"
#include "net/screen_diff.h"

namespace rd::net {

struct TlsContext;

// What a link names: where to connect and with which token.
struct GuestLink {
    std::string host;  // an address or a name, without brackets
    std::uint16_t port = 80;
    Token token;
    bool player = true;  // #p= (else #s=)
    bool tls = false;    // https:// (or wss://)
};

// http://HOST:PORT/#p=TOKEN (or #s=; ws:// works too; https:// and wss:// for
// a host that serves TLS); false with the reason.
bool parseGuestLink(const std::string& url, GuestLink& link, std::string& error);

struct ClientOptions {
    GuestLink link;
    std::string name;
    // A seat's resume token from an earlier run (zero for none).
    Token resume;
    // Called on the network's thread whenever the seat's resume token
    // changes (zero: nothing to keep), to keep it beyond this process.
    std::function<void(const Token&)> keepResume;
    // For tests: a fixed Origin header instead of the link's own.
    std::optional<std::string> origin;
    // For an https link: what the host's certificate must lead to (clientTls());
    // this machine's trust store when left empty.
    std::shared_ptr<TlsContext> tls;
};

// The trust for an https link: the host's certificate must lead to one this
// machine's trust store holds or, with a `caFile`, to one of the PEM
// certificates in that file instead (a game night's self-signed certificate
// itself, say), and must name the host. nullptr and one line in `error`
// when `caFile` is not such a file.
std::shared_ptr<TlsContext> clientTls(const std::string& caFile, std::string& error);

class Client {
  public:
    using State = GuestState;

    explicit Client(const ClientOptions& options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void control(Control control, bool pressed);

    State state() const;
    // Why the connection failed (State::failed), in one line.
    std::string failure() const;
    std::optional<Welcome> welcome() const;
    std::optional<End> ended() const;
    Seats seats() const;
    // The seat played now (2..4), 0 while watching.
    int seat() const;
    // The seat held before was gone when this guest came back.
    bool seatGivenUp() const;
    // The screen to show now, when newer than `version` (0 before the first).
    bool screenIfNewer(std::uint64_t& version, ScreenImage& screen) const;
    // The tones as they came (host times), for tests.
    void takeTones(std::vector<Tone>& out);
    // The tones to play, on this client's clock (localMs()).
    void takeScheduledTones(std::vector<ScheduledTone>& out);
    // Local time minus host time (the core's aged offset), once known.
    std::optional<double> hostToLocalMs() const;
    // Milliseconds on this client's steady clock.
    double localMs() const;
    // Counts for tests: screens shown.
    std::uint64_t screensApplied() const;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace rd::net
