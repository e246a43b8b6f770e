/*
 * Serves the guest page over HTTP and streams the game over WebSocket, with the handlers on one
 * io_context thread that start() launches. accept() gives a connection an HttpSession, which
 * answers requests or hands its stream to a WsSession; that one needs a hello with a known token
 * before it enters the seat table and the session map. From then on publishes, ticks and finished
 * writes call kick(), which sends one message at a time, the screen last. Controls go the other
 * way, from WsSession::onRead() to the game feed. stop() ends the sessions and joins the thread.
 */
#include "net/server.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "net/guest_files.h"
#include "net/limits.h"
#include "net/screen_diff.h"
#include "net/tls.h"
#include "vga/vga_image.h"

namespace rd::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Guests do not count here: after an upgrade the HttpSession goes and its place is free again,
// while the WebSocket counts as waiting until its hello.
constexpr std::size_t kMaxHttpConnections = 64;
constexpr std::size_t kMaxWaitingHello = 16;
constexpr std::size_t kMaxWaitingHelloPerAddress = 8;
constexpr auto kHttpIdle = std::chrono::seconds(10);
// Used twice in a row, for the WebSocket handshake and then for the hello, so a silent connection
// can hold its waiting place for about 10 s.
constexpr auto kHelloTimeout = std::chrono::seconds(5);
constexpr auto kPingInterval = std::chrono::seconds(1);
constexpr auto kEndGrace = std::chrono::seconds(1);
constexpr std::int64_t kBehindForWholeMs = 2000;
constexpr std::size_t kMaxHeaderBytes = 4096;
// Guests that hold different screens get different differences to the
// newest one; this many are kept for the others that hold the same.
constexpr std::size_t kMaxScreenCodings = 8;

constexpr std::string_view kNoPage =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>RATTLEDASH</title></head>"
    "<body><p>This RATTLEDASH was built without its guest page. Join the game from a terminal instead:</p>"
    "<p><code>rattledash --join</code> and this page's whole address, the part after # included.</p></body></html>";

std::int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool parsePort(std::string_view text, std::uint16_t& port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not a digit, so "80x" fails on end, and
    // "70000", which fits an unsigned, fails on the range. 0 passes, and start() then lets the
    // system choose the port.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// The Host header must name this server by an address or as localhost:
// a page of another site whose name points here (DNS rebinding) is refused.
// Without a port it names the scheme's own (80, or 443 for https).
bool hostAllowed(std::string_view host, std::uint16_t port, std::uint16_t schemePort) {
    std::string_view name = host;
    std::string_view portText;
    bool hasPort = false;
    // "localhost:8765" is split at its colon, but "[::1]:8765" must be cut at the bracket first,
    // since the address has colons of its own.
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
        asio::ip::make_address_v6(std::string(name), ec);
        if (ec) return false;
    } else {
        const std::size_t colon = host.rfind(':');
        if (colon != std::string_view::npos) {
            name = host.substr(0, colon);
            portText = host.substr(colon + 1);
            hasPort = true;
        }
        if (!iequals(name, "localhost")) {
            boost::system::error_code ec;
            asio::ip::make_address_v4(std::string(name), ec);
            if (ec) return false;
        }
    }
    // A server on 8765 thus refuses a Host without a port, which would mean 80 or 443.
    if (!hasPort) return port == schemePort;
    std::uint16_t given = 0;
    return parsePort(portText, given) && given == port;
}

// For the links when listening on every address: this machine's first
// network address that is up and not the loopback.
std::string firstNetworkAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "127.0.0.1";
    std::string found = "127.0.0.1";
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // An entry may come without an address, and only IPv4 ones count. If none fits, the
        // loopback address stays, and the links then work on this machine alone.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        found = asio::ip::address_v4(ntohl(in->sin_addr.s_addr)).to_string();
        break;
    }
    freeifaddrs(list);
    return found;
}

std::string fontBytes() {
    std::string out;
    out.reserve(256 * 16);
    for (const VgaGlyph& glyph : vgaFont()) {
        for (const std::uint8_t row : glyph) out += static_cast<char>(row);
    }
    return out;
}

}  // namespace

// Parts left out keep what options already holds: ":9000" sets only the port, "[::1]" only the
// address. In "[::1]:8765" the bracket closes at 4, the colon is at 5 and the port starts at 6.
bool parseHostAddress(const std::string& text, ServerOptions& options, std::string& error) {
    std::string address = text;
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos) {
            error = "--host: '" + text + "' has no closing ']'";
            return false;
        }
        address = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                error = "--host: '" + text + "' is not ADDRESS:PORT";
                return false;
            }
            portText = text.substr(close + 2);
        }
    } else if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
        // A second colon means a bare IPv6 address, and there "::1:8765" could end in a port or in
        // one more group of the address.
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

class WsSession;
class HttpSession;

// The state shared by the sessions. Once start() has launched the thread, the seats, sessions and
// counts are touched by handlers on that thread alone and need no lock. The exceptions are
// kickPosted, which is atomic, and the port, link address and tokens, which are fixed before the
// thread runs and only read afterwards.
struct Server::Impl {
    Impl(const ServerOptions& o, GameFeed& f) : feed(f), options(o), seats(o.spectators) {}

    // Declared first, destroyed last: everything below uses it.
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    asio::steady_timer ticker{ioc};
    asio::steady_timer acceptRetry{ioc};
    asio::steady_timer endTimer{ioc};
    GameFeed& feed;
    ServerOptions options;
    Token playerToken = Token::random();
    Token spectatorToken = Token::random();
    std::string linkAddress;
    std::uint16_t port = 0;
    SeatTable seats;
    Lockout lockout;
    std::map<ConnectionId, std::shared_ptr<WsSession>> sessions;  // those past their hello
    // Shared with the HTTP connections, which may outlive the rest of this
    // when the io_context's end destroys the handlers that hold them.
    std::shared_ptr<std::size_t> httpConnections = std::make_shared<std::size_t>(0);
    // Both count connections between the upgrade and the hello. An address leaves the map when its
    // count falls to 0, so the map does not grow with each address ever seen.
    std::size_t waitingHello = 0;
    std::map<std::string, std::size_t> waitingByAddress;
    ConnectionId nextId = 1;
    std::uint32_t pingSequence = 0;
    std::uint64_t seatsVersionSent = ~std::uint64_t{0};
    bool stopping = false;
    // Set when a screen is published and cleared by kickAll(), so a burst of publishes puts one
    // kickAll() in the queue and not one for each.
    std::atomic<bool> kickPosted{false};
    std::thread thread;
    const std::string font = fontBytes();

    // The newest screen, taken from the feed once for every guest, and the
    // messages already coded to it, by the screen they start from: guests
    // that hold the same screen are sent the same bytes, coded once.
    struct Newest {
        std::uint64_t version = 0;
        std::shared_ptr<const ScreenImage> screen;
        double ms = 0;
        std::vector<std::pair<std::uint64_t, std::shared_ptr<const Bytes>>> codings;  // by base version, 0 none
    } newest;

    // The newest screen (null before the first).
    const Newest& refreshNewest();
    // The message that brings a guest holding `held` (version `base`, shown
    // at `heldMs`; 0 and null for none) to the newest screen; null when
    // nothing changed.
    std::shared_ptr<const Bytes> screenFrom(std::uint64_t base, const ScreenImage* held, double heldMs);

    double hostMs() const { return options.hostMs ? options.hostMs() : 0.0; }
    void accept();
    void tick();
    void kickAll();
    void publishSeats();
    void gone(ConnectionId id);
    // Called after a session has left, and once from stop() for the case of no guests. Connections
    // still waiting for their hello are not in sessions and do not hold up the end.
    void finishIfDone() {
        if (stopping && sessions.empty()) ioc.stop();
    }
    std::string scheme() const { return options.tls ? "https://" : "http://"; }
    // The token goes behind '#', a part of the address that browsers do not send in their
    // requests. An IPv6 address needs brackets to set its colons apart from the port's.
    std::string link(char kind, const Token& token) const {
        const bool v6 = linkAddress.find(':') != std::string::npos;
        return scheme() + (v6 ? "[" + linkAddress + "]" : linkAddress) + ":" + std::to_string(port) + "/#" + kind +
               "=" + token.hex();
    }
};

// One guest's WebSocket, from the upgrade to the end. One write at a time:
// what waits is only flags and the next difference, never frames.
class WsSession : public std::enable_shared_from_this<WsSession> {
  public:
    WsSession(Transport&& stream, Server::Impl& server, std::string address)
        : ws_(std::move(stream)), server_(server), address_(std::move(address)), helloTimer_(server.ioc) {}

    void run(http::request<http::empty_body> request) {
        // No permessage-deflate: the screens come coded already, and the same
        // bytes go to every guest that holds the same screen; deflating each
        // guest's stream on its own would cost a compressor for each (some
        // 170 KiB) and more CPU than the rest of the streaming, for 10%.
        websocket::permessage_deflate deflate;
        deflate.server_enable = false;
        ws_.set_option(deflate);
        ws_.read_message_max(kMaxClientMessage);
        // The time limit holds for the opening and closing handshakes. There is no idle limit: a
        // player's silence is judged by the seat table, and pings are messages of the game's own
        // protocol.
        ws_.set_option(websocket::stream_base::timeout{kHelloTimeout, websocket::stream_base::none(), false});
        ws_.binary(true);
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->gone();
            self->helloTimer_.expires_after(kHelloTimeout);
            // The expiry may already be queued when the hello arrives, too late for cancel() to
            // stop it, so the handler tests helloDone_ as well.
            self->helloTimer_.async_wait([self](beast::error_code e) {
                if (!e && !self->helloDone_) self->closeWith(websocket::close_code::policy_error);
            });
            self->read();
        });
    }

    ConnectionId id() const { return id_; }
    void kick();
    void queueSeats() {
        seatsDirty_ = true;
        kick();
    }
    void queuePing(std::uint32_t sequence) {
        ping_ = sequence;
        kick();
    }
    // The first reason stands and later calls do nothing. It works before a hello is accepted too,
    // since kick() looks at end_ ahead of helloDone_, so a refused guest is told why.
    void end(EndReason reason, int status) {
        if (end_ || closing_) return;
        end_ = End{reason, status, endText(reason)};
        kick();
    }
    // Closed at once, without a word (a guest away too long to wait for).
    void drop() {
        // Pending reads and writes then finish with an error, and their handlers lead to gone().
        // Nothing leaves the sessions map here, so tick() may call this with an iterator into it.
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

  private:
    void read() {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }
    void onRead(beast::error_code ec);
    void onHello(const Hello& hello);
    void send(Bytes bytes) { send(std::make_shared<const Bytes>(std::move(bytes))); }
    void send(std::shared_ptr<const Bytes> bytes);
    void closeWith(websocket::close_code code) {
        if (closing_) return;
        closing_ = true;
        closeCode_ = code;
        if (writing_) return;  // kick() closes once the write in flight is done
        startClose(code);
    }
    void startClose(websocket::close_code code) {
        // Kept set through the closing handshake, so that kick() starts no write beside it.
        writing_ = true;
        ws_.async_close(websocket::close_reason(code), [self = shared_from_this()](beast::error_code) {
            self->writing_ = false;
            self->gone();
        });
    }
    void gone();

    websocket::stream<Transport> ws_;
    Server::Impl& server_;
    std::string address_;
    asio::steady_timer helloTimer_;
    beast::flat_buffer in_;
    ConnectionId id_ = 0;
    bool helloDone_ = false;
    bool counted_ = true;  // among the connections waiting for their hello
    // The seat this connection plays; 0 for a spectator, and again once another connection has
    // taken the seat over.
    int seat_ = 0;
    KeyRate rate_;

    bool writing_ = false;
    bool closing_ = false;
    websocket::close_code closeCode_ = websocket::close_code::normal;
    bool wentGone_ = false;
    std::shared_ptr<const Bytes> out_;  // being written; maybe shared with other guests
    std::vector<Bytes> queued_;  // the welcome, only ever one or two small messages
    bool seatsDirty_ = false;
    // Only the newest ping waits: a guest stuck through three ticks gets one, with the last
    // number, and its time is read when it is sent.
    std::optional<std::uint32_t> ping_;
    std::optional<End> end_;
    std::shared_ptr<const ScreenImage> sent_;  // the last screen sent (shared with the server's newest)
    std::uint64_t sentVersion_ = 0;
    double sentMs_ = 0;
    std::uint64_t checkedVersion_ = 0;  // the newest screen looked at (maybe the same as the one sent)
    bool wholeNext_ = false;
    std::uint64_t toneCursor_ = 0;
    std::int64_t writeStartMs_ = 0;
};

// Needs writing_ to be false, as a WebSocket stream takes one write at a time. out_ keeps the
// bytes alive until the handler runs, even if the server clears its codings meanwhile.
void WsSession::send(std::shared_ptr<const Bytes> bytes) {
    out_ = std::move(bytes);
    writing_ = true;
    writeStartMs_ = steadyMs();
    ws_.async_write(asio::buffer(*out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing_ = false;
        if (ec) return self->gone();
        // Stuck for over 2 s (stopped, or on a link slower than the game):
        // what it has may be far off, so it gets everything once it drains.
        if (steadyMs() - self->writeStartMs_ > kBehindForWholeMs) self->wholeNext_ = true;
        self->kick();
    });
}

// Sends the first thing that is due and returns; the write's handler calls back here for the next,
// until nothing is left. The order is the end, the welcome, seats, ping, tones, screen. The screen
// is coded only when its turn comes, so frames published during a slow write are skipped, and the
// guest goes in one step from the last screen it was sent to the newest.
void WsSession::kick() {
    if (writing_ || wentGone_) return;
    // Setting closing_ makes the kick() after this write go on to startClose(), so the guest has
    // the reason before the close frame.
    if (end_) {
        const EndReason reason = end_->reason;
        send(encode(HostMessage{*end_}));
        end_.reset();
        closing_ = true;
        closeCode_ = static_cast<websocket::close_code>(endCloseCode(reason));
        return;
    }
    if (closing_) return startClose(closeCode_);
    if (!helloDone_) return;
    if (!queued_.empty()) {
        Bytes next = std::move(queued_.front());
        queued_.erase(queued_.begin());
        return send(std::move(next));
    }
    if (seatsDirty_) {
        seatsDirty_ = false;
        return send(encode(HostMessage{server_.seats.view()}));
    }
    if (ping_) {
        const Ping ping{*ping_, server_.hostMs()};
        ping_.reset();
        return send(encode(HostMessage{ping}));
    }
    std::vector<Tone> tones;
    server_.feed.tonesFrom(toneCursor_, kMaxTonesPerMessage, tones);
    if (!tones.empty()) return send(encode(HostMessage{Tones{std::move(tones)}}));
    const Server::Impl::Newest& newest = server_.refreshNewest();
    if (!newest.screen || (newest.version == checkedVersion_ && !wholeNext_)) return;
    // This moves on even for a screen that proves to be the same, while sentVersion_ stays with
    // what the guest holds. With 7 sent, 8 equal to it and 9 changed, 8 gives null, and 9 is coded
    // from 7 as a step of 2.
    checkedVersion_ = newest.version;
    // Version 0 stands for holding nothing, so the guests due a whole screen share one coding.
    const bool whole = !sent_ || wholeNext_;
    std::shared_ptr<const Bytes> bytes =
        server_.screenFrom(whole ? 0 : sentVersion_, whole ? nullptr : sent_.get(), sentMs_);
    if (!bytes) return;  // the same picture: the guest keeps the one it has, and its number
    sent_ = newest.screen;
    sentVersion_ = newest.version;
    sentMs_ = newest.ms;
    wholeNext_ = false;
    send(std::move(bytes));
}

const Server::Impl::Newest& Server::Impl::refreshNewest() {
    if (feed.screenVersion() == newest.version) return newest;
    // A new image is made for each version instead of writing over the old one, because guests'
    // sent_ may still point to that and their next difference is told against it. The codings lead
    // to the old screen, so they go when it is replaced.
    auto screen = std::make_shared<ScreenImage>();
    std::uint64_t version = newest.version;
    double ms = 0;
    if (feed.screenIfNewer(version, *screen, ms)) {
        newest.version = version;
        newest.screen = std::move(screen);
        newest.ms = ms;
        newest.codings.clear();
    }
    return newest;
}

std::shared_ptr<const Bytes> Server::Impl::screenFrom(std::uint64_t base, const ScreenImage* held, double heldMs) {
    // The version alone will do as the key, because a guest's screen, version and time are all set
    // together from newest. A null entry is kept too: it says that this base shows the same
    // picture, and saves comparing the two again for the next guest.
    for (const auto& [from, bytes] : newest.codings) {
        if (from == base) return bytes;
    }
    Bytes message;
    std::shared_ptr<const Bytes> bytes;
    // The sequence is the screen's own number, the same for every guest.
    const ScreenHeader heldHeader{0, static_cast<std::uint32_t>(base), heldMs};
    if (encodeScreen(held, heldHeader, *newest.screen, static_cast<std::uint32_t>(newest.version), newest.ms, message)) {
        bytes = std::make_shared<const Bytes>(std::move(message));
    }
    // Once the list is full, a message for a further base is coded for its guest and not kept.
    if (newest.codings.size() < kMaxScreenCodings) newest.codings.emplace_back(base, bytes);
    return bytes;
}

void WsSession::onRead(beast::error_code ec) {
    if (ec) return gone();
    if (!ws_.got_binary()) return closeWith(websocket::close_code::unknown_data);
    const auto data = in_.cdata();
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data.data()), data.size());
    const std::optional<ClientMessage> message = decodeClientMessage(bytes);
    // bytes points into this buffer, so the decoding has to come first.
    in_.consume(in_.size());
    if (!message) return closeWith(websocket::close_code::protocol_error);
    if (const auto* hello = std::get_if<Hello>(&*message)) {
        if (helloDone_) return closeWith(websocket::close_code::protocol_error);
        onHello(*hello);
        // A refused hello leaves end_ or closing_ set, and reading stops there.
        if (!closing_ && !end_) read();
        return;
    }
    if (!helloDone_) return closeWith(websocket::close_code::protocol_error);
    const std::int64_t now = steadyMs();
    // heard() raises the version when it brings an away seat back; comparing afterwards tells
    // whether the others must hear of it.
    const std::uint64_t before = server_.seats.version();
    server_.seats.heard(id_, now);
    if (const auto* control = std::get_if<ControlChange>(&*message); control != nullptr && seat_ != 0) {
        // A release passes whatever the rate, for a lost one would leave the control held; only
        // presses are put to the limit. Changes from a connection without a seat are dropped.
        if (!control->pressed || rate_.take(now)) {
            server_.feed.pushControl(ControlEvent{seat_, control->control, control->pressed, false});
        }
    }
    if (server_.seats.version() != before) server_.publishSeats();
    read();
}

void WsSession::onHello(const Hello& hello) {
    helloTimer_.cancel();
    // This comes before the checks, so a refused hello gives up its waiting place at once.
    // Clearing counted_ keeps gone() from taking the counts down a second time.
    if (counted_) {
        counted_ = false;
        --server_.waitingHello;
        if (--server_.waitingByAddress[address_] == 0) server_.waitingByAddress.erase(address_);
    }
    if (hello.version != kProtocolVersion) return end(EndReason::wrongVersion, 0);
    const bool player = sameToken(hello.token, server_.playerToken);
    const bool spectator = sameToken(hello.token, server_.spectatorToken);
    const std::int64_t now = steadyMs();
    if (!player && !spectator) {
        // Only a wrong token counts here, not a wrong version. HttpSession::onRead() asks the
        // lockout before it answers later requests from the same address.
        server_.lockout.failed(address_, now);
        return end(EndReason::wrongToken, 0);
    }
    if (server_.stopping) return end(EndReason::hostEnded, 0);
    id_ = server_.nextId++;
    const JoinResult joined = server_.seats.join(id_, player, hello.resume, hello.name, now);
    // helloDone_ is still false at this point, so gone() will not report to the server a guest
    // that was never admitted.
    if (!joined.admitted) return end(EndReason::full, 0);
    helloDone_ = true;
    seat_ = joined.seat;
    if (joined.replaced) {
        const auto it = server_.sessions.find(*joined.replaced);
        if (it != server_.sessions.end()) {
            // The old connection may go on sending controls until its close is through, and with
            // seat_ at 0 they are ignored. Its own gone() then frees nothing, as join() has
            // already given the seat the new id.
            it->second->seat_ = 0;  // its seat is this connection's now
            it->second->end(EndReason::takenOver, 0);
        }
    }
    server_.sessions[id_] = shared_from_this();
    toneCursor_ = server_.feed.toneEnd();
    // Queued before publishSeats(), which kicks this session as well. kick() takes queued_ ahead
    // of the seats, so the welcome is the first message a guest gets.
    queued_.push_back(encode(HostMessage{Welcome{kProtocolVersion, joined.role, joined.seat, joined.reason,
                                                 joined.resume, server_.hostMs()}}));
    server_.publishSeats();
    kick();
}

// The read, the write and the close can each fail for the same connection, and wentGone_ lets the
// first of them do the work. Closing the socket makes the others finish; when the last handler and
// the map entry are gone, nothing holds the session and it is destroyed.
void WsSession::gone() {
    if (wentGone_) return;
    wentGone_ = true;
    helloTimer_.cancel();
    if (counted_) {
        counted_ = false;
        --server_.waitingHello;
        if (--server_.waitingByAddress[address_] == 0) server_.waitingByAddress.erase(address_);
    }
    drop();
    if (helloDone_) server_.gone(id_);
}

void Server::Impl::gone(ConnectionId id) {
    const auto it = sessions.find(id);
    if (it == sessions.end()) return;
    auto keep = it->second;  // lives until this handler ends
    sessions.erase(it);
    // Gives 0 for a spectator, and for a connection whose seat was taken over or freed, and then
    // no controls are let go. For a seat they must be, or a key held when the link broke would
    // stay down.
    const int seat = seats.left(id, steadyMs());
    if (seat != 0) feed.pushControl(ControlEvent{seat, Control::up, false, true});
    publishSeats();
    finishIfDone();
}

// One HTTP connection: the page's files, the font, or the upgrade to the stream.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(tcp::socket&& socket, Server::Impl& server, std::string address)
        : stream_(std::move(socket)), server_(server), address_(std::move(address)), count_(server.httpConnections) {
        ++*count_;
    }
    // This can run while the io_context is being destroyed, when other members of the server are
    // already gone, so it uses the shared count and not server_.
    ~HttpSession() { --*count_; }

    void read() {
        // On a TLS port the first call goes to the handshake. That calls back here once the stream
        // is secure, or with plainOnTls_ set when the client spoke plain HTTP.
        if (server_.options.tls && !stream_.secure() && !plainOnTls_) return startTls();
        // A parser takes one message, so each request on a kept connection gets a new one. buffer_
        // stays, since it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(kMaxHeaderBytes);
        parser_->body_limit(0);
        stream_.expires_after(kHttpIdle);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

  private:
    // A TLS port: the handshake, within the same time and under the same
    // count as a request; a plain request is read only to answer it.
    void startTls() {
        stream_.expires_after(kHttpIdle);
        beast::async_detect_ssl(stream_.tcp(), buffer_, [self = shared_from_this()](beast::error_code ec, bool tls) {
            if (ec) return;
            if (!tls) {
                self->plainOnTls_ = true;
                return self->read();
            }
            // Detection has already read the start of the client's handshake into buffer_. The
            // handshake takes those bytes from there, and used says how many of them to remove
            // before HTTP is read.
            self->stream_.startTls(*self->server_.options.tls)
                .async_handshake(asio::ssl::stream_base::server, self->buffer_.data(),
                                 [self](beast::error_code e, std::size_t used) {
                                     if (e) return;
                                     self->buffer_.consume(used);
                                     self->read();
                                 });
        });
    }
    void onRead(beast::error_code ec);
    template <class Body>
    void answer(http::response<Body>&& response) {
        // The write refers to the response until it is done, so the handler holds it along with
        // the session.
        auto shared = std::make_shared<http::response<Body>>(std::move(response));
        http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
            // need_eof() is true when the connection is not to be kept. No new read is started
            // then, so the session ends with this handler.
            if (ec || shared->need_eof()) {
                beast::error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        });
    }
    void plain(http::status status, const http::request<http::empty_body>& request, std::string_view why = "") {
        http::response<http::string_body> response{status, request.version()};
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.set(http::field::cache_control, "no-store");
        response.keep_alive(false);
        response.body() = std::string(http::obsolete_reason(status)) + "\n" + std::string(why);
        response.prepare_payload();
        answer(std::move(response));
    }

    Transport stream_;
    Server::Impl& server_;
    std::string address_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::shared_ptr<std::size_t> count_;
    bool plainOnTls_ = false;
};

void HttpSession::onRead(beast::error_code ec) {
    if (ec) return;
    http::request<http::empty_body> request = parser_->release();
    // Asked before anything else, so a locked-out address gets 429 for pages and upgrades alike.
    if (server_.lockout.lockedOut(address_, steadyMs())) return plain(http::status::too_many_requests, request);
    if (plainOnTls_) {
        return plain(http::status::bad_request, request,
                     "This game is served over https only: open the same link with https:// in front.\n");
    }
    const std::string host(request[http::field::host]);
    if (!hostAllowed(host, server_.port, server_.options.tls ? 443 : 80)) return plain(http::status::forbidden, request);
    const std::string target(request.target());

    if (websocket::is_upgrade(request)) {
        if (target != "/ws") return plain(http::status::not_found, request);
        const std::string origin(request[http::field::origin]);
        // A browser names the page that opens the socket, and that page must have the scheme and
        // Host of this request. Clients that are not browsers need not send an Origin, and an
        // empty one passes.
        if (!origin.empty() && !iequals(origin, server_.scheme() + host)) return plain(http::status::forbidden, request);
        if (server_.stopping || server_.waitingHello >= kMaxWaitingHello ||
            server_.waitingByAddress[address_] >= kMaxWaitingHelloPerAddress) {
            // The lookup with [] makes an entry of 0 for a new address; it is taken out again, so
            // that refused addresses do not pile up.
            if (server_.waitingByAddress[address_] == 0) server_.waitingByAddress.erase(address_);
            return plain(http::status::service_unavailable, request);
        }
        ++server_.waitingHello;
        ++server_.waitingByAddress[address_];
        // From here the WebSocket's own time limits hold. The 10 s set for reading the request
        // would otherwise cut off the stream.
        stream_.expires_never();
        std::make_shared<WsSession>(std::move(stream_), server_, address_)->run(std::move(request));
        return;
    }

    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        return plain(http::status::method_not_allowed, request);
    }
    std::string_view type;
    std::string_view body;
    if (target == "/vga-font.bin") {
        type = "application/octet-stream";
        body = server_.font;
    } else {
        const std::string_view name = target == "/" ? std::string_view("index.html") : std::string_view(target).substr(1);
        // Names are compared whole with a list in memory and no path is opened. A target such as
        // "/?x" looks for a file named "?x" and gets 404 when there is none.
        for (const GuestFile& file : guestFiles()) {
            if (!target.empty() && target[0] == '/' && file.name == name) {
                type = file.type;
                body = file.data;
            }
        }
        if (type.empty() && name == "index.html") {
            // A build without the guest page still says how to join.
            type = "text/html; charset=utf-8";
            body = kNoPage;
        }
        if (type.empty()) return plain(http::status::not_found, request);
    }
    auto headers = [&](auto& response) {
        response.set(http::field::content_type, beast::string_view(type.data(), type.size()));
        response.set(http::field::cache_control, "no-store");
        response.set("X-Content-Type-Options", "nosniff");
        response.set("Referrer-Policy", "no-referrer");
        response.set("X-Frame-Options", "DENY");
        // The ws and wss sources are spelled out because some browsers do not take 'self' to cover
        // them.
        response.set("Content-Security-Policy", "default-src 'self'; connect-src 'self' ws://" + host + " wss://" + host +
                                                     "; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                                                     "frame-ancestors 'none'");
        response.keep_alive(request.keep_alive());
    };
    if (request.method() == http::verb::head) {
        http::response<http::empty_body> response{http::status::ok, request.version()};
        headers(response);
        // HEAD gives the length that GET would, without the body.
        response.content_length(body.size());
        return answer(std::move(response));
    }
    http::response<http::string_body> response{http::status::ok, request.version()};
    headers(response);
    response.body() = std::string(body);
    response.prepare_payload();
    answer(std::move(response));
}

void Server::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        // Closing the acceptor in stop() ends the chain here; otherwise this handler starts the
        // next accept itself, at once or after the pause.
        if (ec == asio::error::operation_aborted || stopping) return;
        if (ec) {
            // Out of descriptors, say: try again shortly rather than spin.
            acceptRetry.expires_after(std::chrono::milliseconds(100));
            acceptRetry.async_wait([this](beast::error_code e) {
                if (!e) accept();
            });
            return;
        }
        beast::error_code ignored;
        const tcp::endpoint remote = socket.remote_endpoint(ignored);
        if (*httpConnections >= kMaxHttpConnections) {
            socket.close(ignored);
        } else {
            // Most of the stream is small messages, which TCP might otherwise hold back until
            // earlier ones are acknowledged.
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<HttpSession>(std::move(socket), *this, remote.address().to_string())->read();
        }
        accept();
    });
}

void Server::Impl::publishSeats() {
    // An unchanged version sends nothing, so handlers may call this whenever seats might have
    // changed. A session only marks itself and takes the view when it writes, so several changes
    // during one write reach it as one message.
    if (seats.version() == seatsVersionSent) return;
    seatsVersionSent = seats.version();
    feed.setSeats(seats.view());
    for (auto& [id, session] : sessions) session->queueSeats();
}

void Server::Impl::tick() {
    ticker.expires_after(kPingInterval);
    // The handler sets the timer again through tick(), so expiry is looked at about once a second:
    // a guest that falls silent shows as away after some 3 to 4 s, and its seat is freed about 60
    // s after that.
    ticker.async_wait([this](beast::error_code ec) {
        if (ec || stopping) return;
        ++pingSequence;
        for (auto& [id, session] : sessions) session->queuePing(pingSequence);
        const SeatTable::Expired expired = seats.expire(steadyMs());
        for (const int seat : expired.wentAway) feed.pushControl(ControlEvent{seat, Control::up, false, true});
        for (const ConnectionId id : expired.dropped) {
            const auto it = sessions.find(id);
            if (it != sessions.end()) it->second->drop();
        }
        publishSeats();
        tick();
    });
}

void Server::Impl::kickAll() {
    // Cleared before the walk, so a publish that comes during it posts another kickAll(). Clearing
    // it afterwards could leave that screen unsent until something else kicks the sessions.
    kickPosted = false;
    for (auto& [id, session] : sessions) session->kick();
}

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
    // Each step runs only if those before it worked, so ec keeps the first failure. reuse_address
    // lets a restarted server bind while old connections on the port are still timing out.
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot host on " + where + ": " + ec.message();
        return nullptr;
    }
    // Read back from the socket, since port 0 in the options makes the system choose one; the
    // links and the Host check need the real number.
    impl->port = impl->acceptor.local_endpoint().port();
    impl->linkAddress = address.is_unspecified() ? firstNetworkAddress() : options.address;
    // The feed gets the starting seats here, and noting their version keeps publishSeats() from
    // sending the same view again.
    impl->feed.setSeats(impl->seats.view());
    impl->seatsVersionSent = impl->seats.version();
    Impl* raw = impl.get();
    // This may be called from a thread other than the server's, so it touches only the atomic flag
    // and posts the rest. raw outlives it because stop() takes the callback away and joins the
    // thread before Impl is destroyed.
    feed.onPublish([raw] {
        if (!raw->kickPosted.exchange(true)) asio::post(raw->ioc, [raw] { raw->kickAll(); });
    });
    // These two only start waiting; their handlers run once the thread below calls run().
    raw->accept();
    raw->tick();
    raw->thread = std::thread([raw] {
        // Keeps run() from returning when nothing is pending; ioc.stop() ends it all the same.
        const auto guard = asio::make_work_guard(raw->ioc);
        for (;;) {
            try {
                // After a handler has thrown, run() may be called again without a restart(). It
                // returns normally once the context is stopped, and that ends the thread.
                raw->ioc.run();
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

std::uint16_t Server::port() const { return impl_->port; }
std::string Server::playerLink() const { return impl_->link('p', impl_->playerToken); }
std::string Server::spectatorLink() const { return impl_->link('s', impl_->spectatorToken); }

void Server::stop(int status) {
    // The destructor calls this again after an explicit stop; by then the thread is joined, and
    // there is nothing left to do.
    if (!impl_->thread.joinable()) return;
    impl_->feed.onPublish(nullptr);
    Impl* raw = impl_.get();
    // The sessions belong to the server's thread, so the ending is posted there. stopping is set
    // first: later upgrades and hellos are refused, and the gone() that empties the map stops the
    // io_context.
    asio::post(raw->ioc, [raw, status] {
        raw->stopping = true;
        beast::error_code ignored;
        raw->acceptor.close(ignored);
        raw->ticker.cancel();
        // A guest that never takes its end message or answers the close can hold up stop() for
        // this second and no longer.
        raw->endTimer.expires_after(kEndGrace);
        raw->endTimer.async_wait([raw](beast::error_code) { raw->ioc.stop(); });
        for (auto& [id, session] : raw->sessions) session->end(EndReason::hostEnded, status);
        raw->finishIfDone();
    });
    impl_->thread.join();
}

}  // namespace rd::net
