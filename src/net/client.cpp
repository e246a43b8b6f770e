// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/client.h"

#include <algorithm>
#include <charconv>
#include <thread>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "net/tls.h"

namespace rd::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Connects a guest to a hosted game over a WebSocket and keeps trying as its GuestCore decides.
// One network thread runs all the socket work: tick() asks the core what to do, and a connection
// then goes from resolving through TCP and perhaps TLS to the upgrade, the hello and a loop of
// reads. Controls and replies go out through send() and pump(), one write at a time. The core is
// shared with the callers' threads under the mutex. Failures end in broken(), and a connection
// number lets handlers of a dropped connection recognise themselves.
constexpr std::size_t kMaxControlsQueued = 64;

}  // namespace

// Takes a link apart into scheme, address, port and token. On false, `error` says why and `link`
// is not to be used: its port may already be written when the host turns out to be empty.
bool parseGuestLink(const std::string& url, GuestLink& link, std::string& error) {
    std::string rest;
    std::uint16_t defaultPort = 80;
    bool tls = false;
    // At most one scheme can match, as each includes its "://". A scheme with nothing after it
    // leaves `rest` empty and is reported like a missing one.
    for (const std::string_view scheme : {"http://", "ws://", "https://", "wss://"}) {
        if (url.rfind(scheme, 0) == 0) {
            rest = url.substr(scheme.size());
            tls = scheme.starts_with("https") || scheme.starts_with("wss");
            defaultPort = tls ? 443 : 80;
        }
    }
    if (rest.empty()) {
        error = "the link must start with http:// or https:// (as the host shows it): '" + url + "'";
        return false;
    }
    const std::size_t hash = rest.find('#');
    if (hash == std::string::npos) {
        error = "the link has no #p= or #s= with its token (copy the whole link)";
        return false;
    }
    const std::string fragment = rest.substr(hash + 1);
    // The address ends at the first '/' or at the '#', whichever comes first. Without a '/' find
    // gives npos, the largest value, so the minimum is the '#'.
    std::string authority = rest.substr(0, std::min(rest.find('/'), hash));
    // 34 is the two characters of "p=" or "s=" and the 32 digits.
    if (fragment.size() != 34 || (fragment.rfind("p=", 0) != 0 && fragment.rfind("s=", 0) != 0)) {
        error = "the link's end must be #p= or #s= and 32 hexadecimal digits";
        return false;
    }
    const std::optional<Token> token = Token::fromHex(fragment.substr(2));
    if (!token) {
        error = "the link's token is not 32 hexadecimal digits";
        return false;
    }
    std::string host = authority;
    std::string port;
    // The brackets of an IPv6 address are taken off here; handshake() puts them back for the Host
    // header.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            error = "the link's address has no closing ']'";
            return false;
        }
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // Also stands when a colon is followed by nothing, as in "host:".
    link.port = defaultPort;
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // Port 0 parses as a number but cannot be connected to, so it is refused with the rest.
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
            error = "the link's port '" + port + "' is not a port";
            return false;
        }
        link.port = static_cast<std::uint16_t>(value);
    }
    if (host.empty()) {
        error = "the link names no host";
        return false;
    }
    link.host = host;
    link.token = *token;
    link.player = fragment[0] == 'p';
    link.tls = tls;
    return true;
}

// The handlers of the socket work hold a shared_ptr to this, so it lives as long as one of them is
// pending.
struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
    explicit Impl(const ClientOptions& o)
        : tls(o.tls),
          options(o),
          start(std::chrono::steady_clock::now()),
          core(GuestConfig{o.link.token, o.link.player, o.name, o.resume}, 0.0) {}

    // Declared before the timer, the stream and the resolver, which are built on it and so must be
    // destroyed before it. The 1 tells Asio that a single thread runs it.
    asio::io_context ioc{1};
    asio::steady_timer ticker{ioc};
    // Made afresh for each try by connect(), so no state of a broken connection is carried over.
    std::optional<websocket::stream<Transport>> ws;
    std::shared_ptr<TlsContext> tls;
    websocket::response_type refusal;  // the host's answer to the upgrade
    tcp::resolver resolver{ioc};
    beast::flat_buffer in;
    ClientOptions options;
    std::chrono::steady_clock::time_point start;
    std::thread thread;

    // Net thread only.
    std::deque<Bytes> outgoing;
    // A WebSocket stream allows only one write at a time; pump() starts the next when this is
    // false.
    bool writing = false;
    // True from the completed upgrade until the connection is dropped or its close begins. Nothing
    // is queued or sent otherwise.
    bool open = false;
    // The message being written. It is a member because the buffer must stay in place until the
    // write completes.
    Bytes out;
    std::uint64_t connection = 0;  // which connection a handler belongs to
    // The version of the resume token last handed on, so that keepResume() tells the callback only
    // of changes.
    std::uint64_t resumeKept = 0;
    bool stopping = false;

    // Shared, under the lock.
    mutable std::mutex mutex;
    GuestCore core;

    // Milliseconds since this client was made, on a clock that never jumps back. `start` is fixed
    // by then, so no lock is needed.
    double nowMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    void tick();
    void connect();
    void onConnected(std::uint64_t id);
    void handshake(std::uint64_t id);
    void read(std::uint64_t id);
    void send(Bytes bytes);
    void pump();
    // The connection in use ended (or never came): the core decides what next.
    void broken(std::uint64_t id, const std::string& why);
    void closeSocket();
    void keepResume();
};

// The core's clock is looked at a few times a second: a host silent for 3 s,
// the next try, the end of the seat's hold.
constexpr auto kLookEvery = std::chrono::milliseconds(100);

void Client::Impl::tick() {
    // A tick already queued when the destructor runs must not set the ticker again, since it then
    // times the close.
    if (stopping) return;
    bool closeNow = false;
    bool connectNow = false;
    {
        // The decisions are made under the lock and carried out after it: keepResume() takes the
        // same mutex, which is not recursive.
        const std::lock_guard lock(mutex);
        const double now = nowMs();
        closeNow = core.tick(now);
        // Given up: a try still under way goes too.
        closeNow = closeNow || core.state() == GuestState::lost;
        connectNow = core.wantsConnection(now);
        if (connectNow) core.connecting(now);
    }
    if (closeNow) closeSocket();
    keepResume();
    if (connectNow) connect();
    ticker.expires_after(kLookEvery);
    ticker.async_wait([self = shared_from_this()](beast::error_code ec) {
        // A cancelled wait comes with an error, and that ends the chain of ticks.
        if (!ec) self->tick();
    });
}

// Drops the connection at once, without a WebSocket close. The operations under way still call
// their handlers later, with an error; the new number makes them return without a word.
void Client::Impl::closeSocket() {
    ++connection;  // whatever the old connection's handlers say now is of no account
    open = false;
    outgoing.clear();
    if (ws) {
        beast::error_code ignored;
        beast::get_lowest_layer(*ws).socket().close(ignored);
    }
}

void Client::Impl::keepResume() {
    Token resume;
    {
        const std::lock_guard lock(mutex);
        if (core.resumeVersion() == resumeKept) return;
        resumeKept = core.resumeVersion();
        resume = core.resume();
    }
    // Called with the lock released, so the callback may ask the client for its state without a
    // deadlock. It runs on the network thread.
    if (options.keepResume) options.keepResume(resume);
}

void Client::Impl::connect() {
    closeSocket();
    // Read after closeSocket(), which has just raised it: this is the new connection's number.
    const std::uint64_t id = connection;
    ws.emplace(ioc);
    in.clear();
    // The handler of a write cut off by closeSocket() returns before it clears this, so it is
    // cleared here; otherwise pump() would never write on the new connection.
    writing = false;
    auto self = shared_from_this();
    resolver.async_resolve(options.link.host, std::to_string(options.link.port),
                           [self, id](beast::error_code ec, const tcp::resolver::results_type& results) {
                               // Checked before anything else in each step's handler, because `ws`
                               // may by now be another connection's stream.
                               if (id != self->connection) return;
                               if (ec) return self->broken(id, "cannot find " + self->options.link.host + ": " + ec.message());
                               // A host that does not answer within the 3 s of silence is tried again.
                               self->ws->next_layer().expires_after(std::chrono::milliseconds(static_cast<int>(kHostSilentMs)));
                               self->ws->next_layer().tcp().async_connect(
                                   results, [self, id](beast::error_code e, const tcp::endpoint&) {
                                       if (id != self->connection) return;
                                       if (e) return self->broken(id, "cannot connect: " + e.message());
                                       self->onConnected(id);
                                   });
                           });
}

void Client::Impl::onConnected(std::uint64_t id) {
    beast::error_code ignored;
    // Key presses are tiny messages; without this TCP may hold them back to send several together.
    // A failure only costs speed, so it is ignored.
    ws->next_layer().socket().set_option(tcp::no_delay(true), ignored);
    if (!options.link.tls) return handshake(id);
    // The host's certificate is checked against the trust given, for the
    // address or name in the link; a failure is never let through.
    if (!tls) {
        // Reached when the options brought no context. The one made here is kept for the later
        // tries.
        std::string error;
        tls = clientTls("", error);
        if (!tls) return broken(id, error);
    }
    Transport::Tls& stream = ws->next_layer().startTls(*tls);
    // Comes before the handshake, and when it fails no handshake is begun.
    if (!expectPeer(stream.native_handle(), options.link.host)) return broken(id, "cannot check the host's certificate");
    auto self = shared_from_this();
    // `stream` belongs to `ws` and is gone once connect() replaces it, so the handler may use it
    // only after the number has matched.
    stream.async_handshake(asio::ssl::stream_base::client, [self, id, &stream](beast::error_code ec) {
        if (id != self->connection) return;
        if (ec) return self->broken(id, handshakeFailure(stream.native_handle(), ec));
        self->handshake(id);
    });
}

void Client::Impl::handshake(std::uint64_t id) {
    // The TCP stream's own timer must be off from here on, as Beast's WebSocket stream brings its
    // own timeouts and the two would interfere.
    ws->next_layer().expires_never();
    websocket::permessage_deflate deflate;
    deflate.client_enable = true;
    ws->set_option(deflate);
    // The core watches the host's silence itself (3 s); this only ends a
    // handshake or a close that never completes.
    ws->set_option(websocket::stream_base::timeout{std::chrono::seconds(10), websocket::stream_base::none(), false});
    ws->read_message_max(kMaxHostMessage);
    ws->binary(true);
    // Only an IPv6 address has a colon in it, and the Host header wants it in brackets: "::1" with
    // port 8080 becomes "[::1]:8080".
    const bool v6 = options.link.host.find(':') != std::string::npos;
    const std::string hostHeader =
        (v6 ? "[" + options.link.host + "]" : options.link.host) + ":" + std::to_string(options.link.port);
    // Unless the options name another, the origin is the scheme and the Host header joined, the
    // form originAllowed() compares with.
    const std::string origin = options.origin.value_or((options.link.tls ? "https://" : "http://") + hostHeader);
    ws->set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
        request.set(beast::http::field::origin, origin);
        request.set(beast::http::field::user_agent, "rattledash --join");
    }));
    // Emptied for each try, so that a failure before any answer is not explained by the status of
    // the last one.
    refusal = {};
    auto self = shared_from_this();
    ws->async_handshake(refusal, hostHeader, "/ws", [self, id](beast::error_code ec) {
        if (id != self->connection) return;
        if (ec && self->refusal.result() == beast::http::status::bad_request && !self->options.link.tls &&
            self->refusal.body().find("https") != std::string::npos) {
            return self->broken(id, "the host serves https only: use its link with https:// in front");
        }
        // Shut out after wrong links: the host's second line says for how long.
        if (ec && self->refusal.result() == beast::http::status::too_many_requests) {
            const std::string& body = self->refusal.body();
            const std::size_t from = body.find('\n');
            // Cuts out the second line: in "line1\nline2\nline3" `from` is 5 and the next break is
            // at 11, which leaves 5 characters from index 6. Without a second break the count is
            // huge and substr stops at the end.
            const std::string why = from == std::string::npos ? "" : body.substr(from + 1, body.find('\n', from + 1) - from - 1);
            return self->broken(id, "the host refuses this address: " + (why.empty() ? std::string("too many requests") : why));
        }
        if (ec) return self->broken(id, "the host refused the connection: " + ec.message());
        // Set before pump() below, which does nothing while this is false.
        self->open = true;
        Bytes hello;
        {
            const std::lock_guard lock(self->mutex);
            hello = self->core.opened(self->nowMs());
        }
        // Goes straight to the front, so the hello is the first message the host gets.
        self->outgoing.push_front(std::move(hello));
        self->pump();
        self->read(id);
    });
}

// Reads one message, lets the core take it in and asks for the next, so only one read is ever
// under way. A write may run beside it.
void Client::Impl::read(std::uint64_t id) {
    auto self = shared_from_this();
    ws->async_read(in, [self, id](beast::error_code ec, std::size_t) {
        if (id != self->connection) return;
        if (ec) return self->broken(id, "the connection to the host broke: " + ec.message());
        const auto data = self->in.cdata();
        std::vector<Bytes> replies;
        bool stillOpen = false;
        {
            const std::lock_guard lock(self->mutex);
            const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data.data()), data.size());
            self->core.received(bytes, self->nowMs(), replies);
            stillOpen = self->core.open();
        }
        // Only now may the buffer be emptied, because `bytes` above looks into it rather than
        // copying.
        self->in.consume(self->in.size());
        for (Bytes& reply : replies) self->send(std::move(reply));
        self->keepResume();
        if (!stillOpen) {
            // The host said goodbye: the close handshake, then nothing more.
            self->open = false;
            self->ws->async_close(websocket::close_code::normal, [self](beast::error_code) {});
            return;
        }
        self->read(id);
    });
}

void Client::Impl::send(Bytes bytes) {
    // Messages are dropped without notice while there is no connection, or when 64 already wait.
    // The core's replies count towards that limit as well as the controls.
    if (!open || outgoing.size() >= kMaxControlsQueued) return;
    outgoing.push_back(std::move(bytes));
    pump();
}

void Client::Impl::pump() {
    if (writing || !open || outgoing.empty()) return;
    out = std::move(outgoing.front());
    outgoing.pop_front();
    writing = true;
    const std::uint64_t id = connection;
    auto self = shared_from_this();
    ws->async_write(asio::buffer(out), [self, id](beast::error_code ec, std::size_t) {
        // Must come before the flag is cleared: a late handler of an old connection would
        // otherwise allow a second write beside the new one's.
        if (id != self->connection) return;
        self->writing = false;
        if (ec) return self->broken(id, "the connection to the host broke: " + ec.message());
        self->pump();
    });
}

void Client::Impl::broken(std::uint64_t id, const std::string& why) {
    // When a read and a write fail together, the first report raises the number in closeSocket()
    // and the second ends here, so the core hears of one loss once.
    if (id != connection || stopping) return;
    closeSocket();
    {
        const std::lock_guard lock(mutex);
        core.closed(nowMs(), why);
    }
    // After the block above, since it takes the lock itself.
    keepResume();
}

Client::Client(const ClientOptions& options) : impl_(std::make_shared<Impl>(options)) {
    Impl* raw = impl_.get();
    // Posted before the thread starts, so the first tick is waiting for it. The plain pointer is
    // enough, as the destructor joins the thread before it lets go of impl_.
    asio::post(raw->ioc, [raw] { raw->tick(); });
    raw->thread = std::thread([raw] {
        // Keeps run() from returning when nothing is pending, so the thread ends only through
        // stop().
        const auto guard = asio::make_work_guard(raw->ioc);
        raw->ioc.run();
    });
}

// Says goodbye to the host if connected, then waits for the thread. The wait for the close is
// bounded by the one-second timer set below; without an open connection the context stops at once.
Client::~Client() {
    Impl* raw = impl_.get();
    asio::post(raw->ioc, [raw] {
        raw->stopping = true;
        raw->ticker.cancel();
        // A close that the host never answers must not hold the program.
        raw->ticker.expires_after(std::chrono::seconds(1));
        raw->ticker.async_wait([raw](beast::error_code) { raw->ioc.stop(); });
        if (raw->ws && raw->open) {
            raw->open = false;
            raw->ws->async_close(websocket::close_code::normal, [raw](beast::error_code) { raw->ioc.stop(); });
        } else {
            raw->ioc.stop();
        }
    });
    // The posted work uses `raw`, so the thread must have finished before impl_ is released.
    raw->thread.join();
}

void Client::control(Control control, bool pressed) {
    Impl* raw = impl_.get();
    // The work is done on the network thread, which alone may touch the queue and the socket.
    // Calls from one thread keep their order, so a release cannot overtake its press.
    asio::post(raw->ioc, [raw, control, pressed] {
        std::optional<Bytes> bytes;
        {
            const std::lock_guard lock(raw->mutex);
            bytes = raw->core.control(control, pressed);
        }
        // The core may have nothing to send for a control; then it ends here.
        if (bytes) raw->send(std::move(*bytes));
    });
}

Client::State Client::state() const {
    // This and the getters below return copies made under the lock, so the network thread can
    // change the core as soon as they return.
    const std::lock_guard lock(impl_->mutex);
    return impl_->core.state();
}
std::string Client::failure() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->core.failure();
}
std::optional<Welcome> Client::welcome() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->core.welcome();
}
std::optional<End> Client::ended() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->core.ended();
}
Seats Client::seats() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->core.seats();
}
int Client::seat() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->core.seat();
}
bool Client::seatGivenUp() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->core.seatGivenUp();
}
// `version` is the caller's memory of what it last saw. If it holds 7 and the core is at 9, the
// screen is copied, `version` becomes 9 and the answer is true; asked again with 9 it is false,
// and neither argument is touched.
bool Client::screenIfNewer(std::uint64_t& version, ScreenImage& screen) const {
    const std::lock_guard lock(impl_->mutex);
    // A reference into the core, good only while the lock is held; hence the copy before
    // returning.
    const ScreenImage& shown = impl_->core.screen(impl_->nowMs());
    if (impl_->core.screenVersion() == version) return false;
    version = impl_->core.screenVersion();
    screen = shown;
    return true;
}
void Client::takeTones(std::vector<Tone>& out) {
    const std::lock_guard lock(impl_->mutex);
    impl_->core.takeHeardTones(out);
}
void Client::takeScheduledTones(std::vector<ScheduledTone>& out) {
    const std::lock_guard lock(impl_->mutex);
    impl_->core.takeTones(out);
}
std::optional<double> Client::hostToLocalMs() const {
    const std::lock_guard lock(impl_->mutex);
    // Until the core knows the host's clock there is no offset to give, and a caller must be ready
    // for that.
    if (!impl_->core.clock().known()) return std::nullopt;
    return impl_->core.clock().offsetAt(impl_->nowMs());
}
// The same clock that hostToLocalMs() takes its moment from. It needs no lock, as it never looks
// at the core.
double Client::localMs() const { return impl_->nowMs(); }
std::uint64_t Client::screensApplied() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->core.screenVersion();
}

}  // namespace rd::net
