#pragma once
// A guest's end of the stream, for `rattledash --join URL` and for the
// tests: connects to the host's WebSocket on a thread of its own, says
// hello with the link's token, keeps the newest screen, the tones and the
// seats for the caller to take, answers pings, and sends the seat's
// controls. A broken connection is tried again with the seat's resume
// token for up to a minute. The caller never waits for the network.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
    bool reconnect = true;
    // A seat's resume token from an earlier connection (zero for none).
    Token resume;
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
    enum class State { connecting, joined, lost, ended, failed };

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
    // The newest screen, when newer than `version` (0 before the first).
    bool screenIfNewer(std::uint64_t& version, ScreenImage& screen, ScreenHeader* header = nullptr) const;
    void takeTones(std::vector<Tone>& out);
    // Local time minus host time, the smallest seen in pings and screens: a
    // host time plus this is (a little before) when it arrives here.
    std::optional<double> hostToLocalMs() const;
    // Milliseconds on this client's steady clock (the clock of hostToLocalMs).
    double localMs() const;
    // Counts for tests: screens applied, and messages refused as malformed.
    std::uint64_t screensApplied() const;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace rd::net
