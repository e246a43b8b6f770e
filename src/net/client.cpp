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

constexpr auto kRetryEvery = std::chrono::seconds(1);
constexpr double kResumeWithinMs = 60000;
constexpr std::size_t kMaxTonesKept = 512;
constexpr std::size_t kMaxControlsQueued = 64;

}  // namespace

bool parseGuestLink(const std::string& url, GuestLink& link, std::string& error) {
    std::string rest;
    std::uint16_t defaultPort = 80;
    bool tls = false;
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
    std::string authority = rest.substr(0, std::min(rest.find('/'), hash));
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
    link.port = defaultPort;
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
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

struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
    explicit Impl(const ClientOptions& o)
        : tls(o.tls), options(o), start(std::chrono::steady_clock::now()), resume(o.resume) {}

    asio::io_context ioc{1};
    asio::steady_timer retry{ioc};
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
    bool writing = false;
    bool open = false;
    Bytes out;
    ScreenImage netScreen;
    bool haveNetScreen = false;
    double lostSinceMs = -1;
    bool stopping = false;

    // Shared, under the lock.
    mutable std::mutex mutex;
    State state = State::connecting;
    std::string failure;
    std::optional<Welcome> welcome;
    std::optional<End> ended;
    Seats seats;
    ScreenImage screen;
    ScreenHeader header;
    std::uint64_t screenVersion = 0;
    std::deque<Tone> tones;
    std::optional<double> offset;
    Token resume;

    double nowMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    void setState(State s) {
        const std::lock_guard lock(mutex);
        if (state != State::ended) state = s;
    }
    void sawHostTime(double hostMs) {
        const double o = nowMs() - hostMs;
        const std::lock_guard lock(mutex);
        if (!offset || o < *offset) offset = o;
    }

    void connect();
    void onConnected();
    void handshake();
    void read();
    void onMessage(std::span<const std::uint8_t> bytes);
    void send(Bytes bytes);
    void pump();
    void lost(const std::string& why);
};

void Client::Impl::connect() {
    ws.emplace(ioc);
    in.clear();
    outgoing.clear();
    writing = false;
    open = false;
    haveNetScreen = false;
    auto self = shared_from_this();
    resolver.async_resolve(options.link.host, std::to_string(options.link.port),
                           [self](beast::error_code ec, tcp::resolver::results_type results) {
                               if (ec) return self->lost("cannot find " + self->options.link.host + ": " + ec.message());
                               self->ws->next_layer().expires_after(std::chrono::seconds(10));
                               self->ws->next_layer().tcp().async_connect(
                                   results, [self](beast::error_code e, const tcp::endpoint&) {
                                       if (e) return self->lost("cannot connect: " + e.message());
                                       self->onConnected();
                                   });
                           });
}

void Client::Impl::onConnected() {
    beast::error_code ignored;
    ws->next_layer().socket().set_option(tcp::no_delay(true), ignored);
    if (!options.link.tls) return handshake();
    // The host's certificate is checked against the trust given, for the
    // address or name in the link; a failure is never let through.
    if (!tls) {
        std::string error;
        tls = clientTls("", error);
        if (!tls) return lost(error);
    }
    Transport::Tls& stream = ws->next_layer().startTls(*tls);
    if (!expectPeer(stream.native_handle(), options.link.host)) return lost("cannot check the host's certificate");
    auto self = shared_from_this();
    stream.async_handshake(asio::ssl::stream_base::client, [self, &stream](beast::error_code ec) {
        if (ec) return self->lost(handshakeFailure(stream.native_handle(), ec));
        self->handshake();
    });
}

void Client::Impl::handshake() {
    ws->next_layer().expires_never();
    websocket::permessage_deflate deflate;
    deflate.client_enable = true;
    ws->set_option(deflate);
    ws->set_option(websocket::stream_base::timeout{std::chrono::seconds(10), websocket::stream_base::none(), false});
    ws->read_message_max(kMaxHostMessage);
    ws->binary(true);
    const bool v6 = options.link.host.find(':') != std::string::npos;
    const std::string hostHeader =
        (v6 ? "[" + options.link.host + "]" : options.link.host) + ":" + std::to_string(options.link.port);
    const std::string origin = options.origin.value_or((options.link.tls ? "https://" : "http://") + hostHeader);
    ws->set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
        request.set(beast::http::field::origin, origin);
        request.set(beast::http::field::user_agent, "rattledash --join");
    }));
    auto self = shared_from_this();
    ws->async_handshake(refusal, hostHeader, "/ws", [self](beast::error_code ec) {
        if (ec && self->refusal.result() == beast::http::status::bad_request && !self->options.link.tls &&
            self->refusal.body().find("https") != std::string::npos) {
            return self->lost("the host serves https only: use its link with https:// in front");
        }
        // Shut out after wrong links: the host's second line says for how long.
        if (ec && self->refusal.result() == beast::http::status::too_many_requests) {
            const std::string& body = self->refusal.body();
            const std::size_t from = body.find('\n');
            const std::string why = from == std::string::npos ? "" : body.substr(from + 1, body.find('\n', from + 1) - from - 1);
            return self->lost("the host refuses this address: " + (why.empty() ? std::string("too many requests") : why));
        }
        if (ec) return self->lost("the host refused the connection: " + ec.message());
        self->open = true;
        Hello hello;
        hello.token = self->options.link.token;
        hello.name = self->options.name.substr(0, kMaxNameLength);
        {
            const std::lock_guard lock(self->mutex);
            hello.resume = self->resume;
        }
        self->outgoing.push_front(encode(ClientMessage{hello}));
        self->pump();
        self->read();
    });
}

void Client::Impl::read() {
    auto self = shared_from_this();
    ws->async_read(in, [self](beast::error_code ec, std::size_t) {
        if (ec) return self->lost("the connection to the host broke: " + ec.message());
        const auto data = self->in.cdata();
        self->onMessage({static_cast<const std::uint8_t*>(data.data()), data.size()});
        self->in.consume(self->in.size());
        if (self->open) self->read();
    });
}

void Client::Impl::onMessage(std::span<const std::uint8_t> bytes) {
    const std::optional<HostMessage> message = decodeHostMessage(bytes);
    if (!message) return;  // a host of a later version may say more; nothing here depends on it
    if (const auto* screenBytes = std::get_if<ScreenBytes>(&*message)) {
        ScreenHeader h = header;
        if (!applyScreen(screenBytes->bytes, netScreen, haveNetScreen, h)) return;
        haveNetScreen = true;
        sawHostTime(h.hostMs);
        const std::lock_guard lock(mutex);
        screen = netScreen;
        header = h;
        ++screenVersion;
    } else if (const auto* w = std::get_if<Welcome>(&*message)) {
        sawHostTime(w->hostMs);
        const std::lock_guard lock(mutex);
        welcome = *w;
        resume = w->resume;
        state = State::joined;
        lostSinceMs = -1;
    } else if (const auto* t = std::get_if<Tones>(&*message)) {
        const std::lock_guard lock(mutex);
        for (const Tone& tone : t->tones) tones.push_back(tone);
        while (tones.size() > kMaxTonesKept) tones.pop_front();
    } else if (const auto* s = std::get_if<Seats>(&*message)) {
        const std::lock_guard lock(mutex);
        seats = *s;
    } else if (const auto* p = std::get_if<Ping>(&*message)) {
        sawHostTime(p->hostMs);
        send(encode(ClientMessage{Pong{p->sequence}}));
    } else if (const auto* e = std::get_if<End>(&*message)) {
        const std::lock_guard lock(mutex);
        ended = *e;
        state = State::ended;
    }
}

void Client::Impl::send(Bytes bytes) {
    if (outgoing.size() >= kMaxControlsQueued) return;
    outgoing.push_back(std::move(bytes));
    pump();
}

void Client::Impl::pump() {
    if (writing || !open || outgoing.empty()) return;
    out = std::move(outgoing.front());
    outgoing.pop_front();
    writing = true;
    auto self = shared_from_this();
    ws->async_write(asio::buffer(out), [self](beast::error_code ec, std::size_t) {
        self->writing = false;
        if (ec) return self->lost("the connection to the host broke: " + ec.message());
        self->pump();
    });
}

void Client::Impl::lost(const std::string& why) {
    open = false;
    if (ws) {
        beast::error_code ignored;
        beast::get_lowest_layer(*ws).socket().close(ignored);
    }
    if (stopping) return;
    bool joinedOnce = false;
    {
        const std::lock_guard lock(mutex);
        if (state == State::ended) return;
        joinedOnce = welcome.has_value();
    }
    const double now = nowMs();
    if (lostSinceMs < 0) lostSinceMs = now;
    if (!options.reconnect || !joinedOnce || now - lostSinceMs > kResumeWithinMs) {
        const std::lock_guard lock(mutex);
        state = State::failed;
        failure = why;
        return;
    }
    setState(State::lost);
    retry.expires_after(kRetryEvery);
    retry.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec && !self->stopping) self->connect();
    });
}

Client::Client(const ClientOptions& options) : impl_(std::make_shared<Impl>(options)) {
    Impl* raw = impl_.get();
    asio::post(raw->ioc, [raw] { raw->connect(); });
    raw->thread = std::thread([raw] {
        const auto guard = asio::make_work_guard(raw->ioc);
        raw->ioc.run();
    });
}

Client::~Client() {
    Impl* raw = impl_.get();
    asio::post(raw->ioc, [raw] {
        raw->stopping = true;
        // A close that the host never answers must not hold the program.
        raw->retry.expires_after(std::chrono::seconds(1));
        raw->retry.async_wait([raw](beast::error_code) { raw->ioc.stop(); });
        if (raw->ws && raw->open) {
            raw->open = false;
            raw->ws->async_close(websocket::close_code::normal, [raw](beast::error_code) { raw->ioc.stop(); });
        } else {
            raw->ioc.stop();
        }
    });
    raw->thread.join();
}

void Client::control(Control control, bool pressed) {
    Impl* raw = impl_.get();
    asio::post(raw->ioc, [raw, control, pressed] {
        if (raw->open) raw->send(encode(ClientMessage{ControlChange{control, pressed}}));
    });
}

Client::State Client::state() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->state;
}
std::string Client::failure() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->failure;
}
std::optional<Welcome> Client::welcome() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->welcome;
}
std::optional<End> Client::ended() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->ended;
}
Seats Client::seats() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->seats;
}
bool Client::screenIfNewer(std::uint64_t& version, ScreenImage& screen, ScreenHeader* header) const {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->screenVersion == version) return false;
    version = impl_->screenVersion;
    screen = impl_->screen;
    if (header != nullptr) *header = impl_->header;
    return true;
}
void Client::takeTones(std::vector<Tone>& out) {
    const std::lock_guard lock(impl_->mutex);
    out.insert(out.end(), impl_->tones.begin(), impl_->tones.end());
    impl_->tones.clear();
}
std::optional<double> Client::hostToLocalMs() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->offset;
}
double Client::localMs() const { return impl_->nowMs(); }
std::uint64_t Client::screensApplied() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->screenVersion;
}

}  // namespace rd::net
