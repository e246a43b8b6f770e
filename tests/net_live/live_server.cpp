// SPDX-License-Identifier: GPL-2.0-or-later
#include "net_live/live_server.h"

#include <deque>
#include <stdexcept>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace rd::net::live {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Starts a server for the tests and reaches it over the loopback by client options made from its
// links, by single blocking HTTP exchanges, and by a WebSocket that sends whatever bytes a test
// picks. The WebSocket works asynchronously, but its handlers run only while a call drives the
// io_context, so a test needs no locks around it. Messages queue up until read() takes them, and
// only then do the close code, the end and the welcome become visible to the test. waitFor checks
// its condition before the clock, so even a zero limit tests it once.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

LiveServer::LiveServer(unsigned spectators, std::shared_ptr<TlsContext> tls, std::shared_ptr<TlsContext> trusted,
                       std::int64_t seatHoldMs)
    : trust(std::move(trusted)) {
    ServerOptions options;
    // Port 0 lets the system pick a free one; server->port() tells which.
    options.port = 0;
    options.spectators = spectators;
    options.seatHoldMs = seatHoldMs;
    options.tls = std::move(tls);
    // The clock counts milliseconds from this object's start, and it holds this, so the object
    // must stay in place while the server uses it.
    options.hostMs = [this] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    std::string error;
    server = Server::start(options, feed, error);
    if (!server) throw std::runtime_error(error);
}

ClientOptions LiveServer::player(std::string name) const {
    ClientOptions o;
    std::string error;
    parseGuestLink(server->playerLink(), o.link, error);
    o.name = std::move(name);
    o.tls = trust;
    return o;
}

ClientOptions LiveServer::spectator() const {
    ClientOptions o;
    std::string error;
    parseGuestLink(server->spectatorLink(), o.link, error);
    o.tls = trust;
    return o;
}

std::vector<ControlEvent> LiveServer::controls() {
    feed.takeControls(taken);
    return taken;
}

// Sends the request bytes unchanged, so that malformed ones can be tried. A connection closed
// without an answer gives empty text and leaves the status at its initial value.
HttpAnswer rawHttp(std::uint16_t port, const std::string& request, TlsContext* tls) {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    std::optional<asio::ssl::stream<tcp::socket&>> secure;
    beast::error_code ec;
    if (tls != nullptr) {
        secure.emplace(socket, tls->ssl);
        expectPeer(secure->native_handle(), "127.0.0.1");
        secure->handshake(asio::ssl::stream_base::client, ec);
        if (ec) return {};
        asio::write(*secure, asio::buffer(request), ec);
    } else {
        asio::write(socket, asio::buffer(request), ec);
    }
    std::string text;
    for (;;) {
        char buffer[4096];
        const std::size_t n = secure ? secure->read_some(asio::buffer(buffer), ec) : socket.read_some(asio::buffer(buffer), ec);
        // The server closing the connection ends the loop here as well, and what came before it is
        // kept.
        if (ec) break;
        text.append(buffer, n);
        // Enough to know the answer: the headers and the body they announce.
        const std::size_t end = text.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const std::size_t lengthAt = text.find("Content-Length: ");
        // A match beyond the header block belongs to the body and does not count; without an
        // announced length, reading stops at the headers.
        if (lengthAt == std::string::npos || lengthAt > end) break;
        const std::size_t length = std::stoul(text.substr(lengthAt + 16));
        // With the blank line found at 120 and a length of 4096, the answer is whole at 4220
        // bytes. A HEAD answer announces a length but sends no body, so waiting for one would hang
        // until the server closed.
        if (text.size() >= end + 4 + length || request.rfind("HEAD", 0) == 0) break;
    }
    HttpAnswer answer;
    answer.text = text;
    if (text.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(text.substr(9, 3));
    return answer;
}

// extraHeaders goes in as it stands, so each header in it must end with its own CR LF.
std::string httpGet(const std::string& path, std::uint16_t port, const std::string& extraHeaders, TlsContext* tls) {
    return rawHttp(port,
                   "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extraHeaders +
                       "Connection: close\r\n\r\n",
                   tls)
        .text;
}

// An empty origin leaves the header out altogether, which is not the same as sending it empty. The
// text ends with the blank line's two characters, which a caller can cut off to add more headers.
std::string upgradeRequest(const std::string& host, const std::string& origin, const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n";
}

// Puts the mark in one cell of a fresh screen and waits until the guest's client shows it there.
// The mark must differ from what the cell already showed, or an older screen would pass the check.
bool stillPlays(LiveServer& live, const Client& guest, std::size_t cell, std::uint8_t mark) {
    ScreenImage screen;
    screen.cells[cell].ch = mark;
    live.feed.publishScreen(screen, 1);
    std::uint64_t version = 0;
    ScreenImage got;
    return waitFor([&] { return guest.screenIfNewer(version, got) && got.cells[cell].ch == mark; });
}

// Reads run as one async loop into a queue; every call runs the
// io_context until what it waits for has come or its time is up, so a
// wait that ends empty leaves the WebSocket as it was.
struct RawSocket::Impl {
    asio::io_context ioc;
    websocket::stream<Transport> ws{ioc};
    beast::flat_buffer buffer;
    std::deque<Bytes> received;
    bool open = false;
    int closeCode = 0;

    // Keeps one read outstanding, as the stream allows no more, and starts the next from the
    // handler. The message is copied out before the buffer is emptied for the next one. After an
    // error no read follows, and closeCode is set only if the close came as a WebSocket close; a
    // broken connection leaves it at 0.
    void readNext() {
        ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
            if (ec) {
                if (ec == websocket::error::closed) closeCode = ws.reason().code;
                open = false;
                return;
            }
            const auto data = buffer.cdata();
            const auto* first = static_cast<const std::uint8_t*>(data.data());
            received.emplace_back(first, first + data.size());
            buffer.consume(buffer.size());
            readNext();
        });
    }
    // The poll runs handlers that are ready even when limit is zero, which read(0ms) depends on.
    // An io_context that has run out of work stays stopped until restart(), hence the call before
    // each run. Running one handler at a time lets done be checked after each.
    template <class Done>
    void runUntil(Done done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        ioc.restart();
        ioc.poll();
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            ioc.restart();
            ioc.run_one_until(deadline);
        }
    }
};

RawSocket::RawSocket(std::uint16_t port, const std::string& origin, TlsContext* tls, int receiveBuffer)
    : impl_(std::make_unique<Impl>()) {
    beast::error_code ec;
    tcp::socket& socket = impl_->ws.next_layer().socket();
    // The buffer size is set before connecting because TCP settles its window scaling during the
    // connection's handshake.
    if (receiveBuffer > 0) {
        socket.open(tcp::v4(), ec);
        if (!ec) socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer), ec);
    }
    if (!ec) socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    impl_->ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
        if (!origin.empty()) request.set(beast::http::field::origin, origin);
    }));
    bool done = false;
    auto finished = [&](beast::error_code e) {
        done = true;
        ec = e;
    };
    if (!ec && tls != nullptr) {
        Transport::Tls& secure = impl_->ws.next_layer().startTls(*tls);
        expectPeer(secure.native_handle(), "127.0.0.1");
        secure.async_handshake(asio::ssl::stream_base::client, finished);
        impl_->runUntil([&] { return done; }, 5000ms);
        if (!done) ec = asio::error::timed_out;
    }
    if (!ec) {
        // After a TLS handshake done is still true, and without this reset the wait below would
        // end at once.
        done = false;
        impl_->ws.async_handshake("127.0.0.1:" + std::to_string(port), "/ws", finished);
        impl_->runUntil([&] { return done; }, 5000ms);
        if (!done) ec = asio::error::timed_out;
    }
    impl_->open = !ec;
    impl_->ws.binary(true);
    // The stream calls this only while a read is in progress, so pongs are counted by way of the
    // standing read started below.
    impl_->ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) ++pongs;
    });
    if (impl_->open) impl_->readNext();
}

// Closes the TCP socket without a WebSocket close, so the server sees the guest simply drop away.
RawSocket::~RawSocket() {
    beast::error_code ignored;
    impl_->ws.next_layer().socket().close(ignored);
}

namespace {

// Waits up to five seconds for the write, and the standing read goes on meanwhile, so messages
// that arrive during a send are queued. A timeout returns false, as ok is still unset.
bool writeAll(RawSocket::Impl& impl, const void* data, std::size_t size) {
    if (!impl.open) return false;
    bool done = false;
    bool ok = false;
    impl.ws.async_write(asio::buffer(data, size), [&](beast::error_code ec, std::size_t) {
        done = true;
        ok = !ec;
    });
    impl.runUntil([&] { return done; }, 5000ms);
    return ok;
}

}  // namespace

// True means the ping was written, not that it was answered; the answer shows in pongs during this
// or a later call.
bool RawSocket::ping() {
    if (!impl_->open) return false;
    bool done = false;
    bool ok = false;
    impl_->ws.async_ping({}, [&](beast::error_code ec) {
        done = true;
        ok = !ec;
    });
    impl_->runUntil([&] { return done; }, 5000ms);
    return ok;
}

bool RawSocket::sendBinary(const Bytes& bytes) {
    impl_->ws.binary(true);
    return writeAll(*impl_, bytes.data(), bytes.size());
}

bool RawSocket::sendText(const std::string& text) {
    impl_->ws.text(true);
    return writeAll(*impl_, text.data(), text.size());
}

// The queue is looked at before the connection's state, so messages that came ahead of a close are
// still handed out. An empty result means that the time ran out or that the connection is closed
// and the queue drained.
std::optional<Bytes> RawSocket::read(std::chrono::milliseconds limit) {
    impl_->runUntil([this] { return !impl_->received.empty() || !impl_->open; }, limit);
    closeCode = impl_->closeCode;
    if (impl_->received.empty()) return std::nullopt;
    Bytes bytes = std::move(impl_->received.front());
    impl_->received.pop_front();
    if (const auto message = decodeHostMessage(bytes)) {
        if (const auto* e = std::get_if<End>(&*message)) endSeen = *e;
        if (const auto* w = std::get_if<Welcome>(&*message)) welcomeSeen = *w;
    }
    return bytes;
}

// Reads and drops whatever is queued, so afterwards a test has only endSeen, welcomeSeen and
// closeCode to go by.
bool RawSocket::closedWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        while (read(0ms)) {
        }
        if (!impl_->open && impl_->received.empty()) return true;
        // The cast rounds down, so 0.4 ms left would become a wait of zero; the extra millisecond
        // keeps the loop from spinning.
        read(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()) + 1ms);
    }
    // With a limit of zero the loop above is skipped, and this drain alone notices a close that
    // has already arrived.
    while (read(0ms)) {
    }
    return !impl_->open;
}

Bytes helloBytes(const Token& token, const Token& resume) { return encode(ClientMessage{Hello{kProtocolVersion, token, resume, ""}}); }

// The token is the link's last 32 characters, as hex digits; a shorter link makes substr throw.
Token linkToken(const std::string& link) { return *Token::fromHex(link.substr(link.size() - 32)); }

}  // namespace rd::net::live
