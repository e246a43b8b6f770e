// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/http_session.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "net/address_checks.h"
#include "net/guest_files.h"
#include "net/shared_state.h"
#include "net/tls.h"
#include "net/websocket_session.h"
#include "vga/vga_image.h"

namespace rd::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A connection's first request, with the TLS handshake before it, must
// come within this of its accept; every later one within this of the answer
// before it.
constexpr auto kHttpIdle = std::chrono::seconds(10);
// A header longer than this fails the read, and onRead() then drops the connection without an
// answer.
constexpr std::size_t kMaxHeaderBytes = 4096;

constexpr std::string_view kNoPage =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>RATTLEDASH</title></head>"
    "<body><p>This RATTLEDASH was built without its guest page. Join the game from a terminal instead:</p>"
    "<p><code>rattledash --join</code> and this page's whole address, the part after # included.</p></body></html>";

// The VGA font as the page reads it: glyph g's row r at byte 16 g + r.
const std::string& fontBytes() {
    // Built once, on the first request for it, then shared by every connection. Row 3 of glyph 65
    // lands at byte 16 * 65 + 3 = 1043.
    static const std::string font = [] {
        std::string out;
        out.reserve(256 * 16);
        for (const VgaGlyph& glyph : vgaFont()) {
            for (const std::uint8_t row : glyph) out += static_cast<char>(row);
        }
        return out;
    }();
    return font;
}

// One HTTP connection: the page's files, the font, or the upgrade to the stream.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(tcp::socket&& socket, SharedState& state, std::string address, ConnectionSlots::Hold slot)
        : stream_(std::move(socket)),
          state_(state),
          address_(std::move(address)),
          slot_(std::move(slot)),
          firstDeadline_(std::chrono::steady_clock::now() + kHttpIdle) {}

    // Starts one round of the connection: read a request, answer it, and come back here if the
    // connection stays open. On a TLS port the first call goes to startTls(), which returns here
    // with either a secure stream or plainOnTls_ set, so the handshake is not tried twice.
    void read() {
        if (state_.options.tls && !stream_.secure() && !plainOnTls_) return startTls();
        // A parser serves a single message, so every request gets a new one. buffer_ is kept,
        // since it may already hold bytes of the next request.
        parser_.emplace();
        parser_->header_limit(kMaxHeaderBytes);
        // No request served here needs a body, so one that announces a body fails the read and
        // ends the connection.
        parser_->body_limit(0);
        expireForRequest();
        // The handler's `self` is what keeps the session alive. When a handler returns without
        // starting another operation, the last reference goes, and the socket and the slot go with
        // it.
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

  private:
    // The first request's time runs from the accept, through the handshake.
    void expireForRequest() {
        if (answered_) return stream_.expires_after(kHttpIdle);
        const auto left = firstDeadline_ - std::chrono::steady_clock::now();
        // A handshake of 4 s leaves 6 s for the request. Where nothing is left, the difference is
        // zero or negative, and the 1 ms floor turns it into a timeout that still runs out at
        // once.
        stream_.expires_after(std::max<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(1)));
    }
    // A TLS port: the handshake, within the first request's time and in the
    // connection's slot; a plain request is read only to answer it.
    void startTls() {
        expireForRequest();
        // Telling TLS from plain HTTP takes reading the first bytes, and they stay in buffer_.
        // Both ways on must therefore start from that buffer: the handshake is handed its data,
        // and the plain request is parsed out of it.
        beast::async_detect_ssl(stream_.tcp(), buffer_, [self = shared_from_this()](beast::error_code ec, bool tls) {
            if (ec) return;
            if (!tls) {
                self->plainOnTls_ = true;
                return self->read();
            }
            self->stream_.startTls(*self->state_.options.tls)
                .async_handshake(asio::ssl::stream_base::server, self->buffer_.data(),
                                 [self](beast::error_code e, std::size_t used) {
                                     if (e) return;
                                     // Takes out what the handshake used; otherwise the HTTP
                                     // parser would read those TLS bytes as the start of a
                                     // request.
                                     self->buffer_.consume(used);
                                     self->read();
                                 });
        });
    }
    void onRead(beast::error_code ec);
    template <class Body>
    void answer(http::response<Body>&& response) {
        // The write refers to the response until it completes, long after this function has
        // returned, so the handler shares ownership of it.
        auto shared = std::make_shared<http::response<Body>>(std::move(response));
        http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
            self->answered_ = true;
            // need_eof() is true for a response that does not keep the connection alive. Only the
            // sending side is shut down, which tells the client that the answer is complete, and
            // with no new read the session ends.
            if (ec || shared->need_eof()) {
                beast::error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        });
    }
    // With how long it lasts, for a person (`--join` says it) and a program.
    void refuseLockedOut(const http::request<http::empty_body>& request, std::int64_t ms) {
        http::response<http::string_body> response{http::status::too_many_requests, request.version()};
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.set(http::field::cache_control, "no-store");
        // Rounded up to whole seconds, so that a client obeying it does not return too early: 1 ms
        // gives 1, 1500 ms gives 2 and 2000 ms gives 2.
        response.set(http::field::retry_after, std::to_string((ms + 999) / 1000));
        response.keep_alive(false);
        response.body() = "Too Many Requests\n" + SharedState::lockedOutText(ms) + "\n";
        response.prepare_payload();
        answer(std::move(response));
    }
    // Every refusal made through here closes the connection, so a client that wants to go on has
    // to connect again and take a new slot.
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
    SharedState& state_;
    std::string address_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    ConnectionSlots::Hold slot_;  // until the connection is a guest, or closed
    std::chrono::steady_clock::time_point firstDeadline_;
    bool answered_ = false;
    bool plainOnTls_ = false;
};

// The checks run in a fixed order, and the first that fails answers and returns. The lockout comes
// first, so a locked-out address gets neither the page nor the font nor the stream, and the Host
// header is checked before anything uses it.
void HttpSession::onRead(beast::error_code ec) {
    if (ec) return;
    http::request<http::empty_body> request = parser_->release();
    if (const std::int64_t lockedMs = state_.lockout.lockedForMs(address_, steadyMs()); lockedMs > 0) {
        return refuseLockedOut(request, lockedMs);
    }
    if (plainOnTls_) {
        return plain(http::status::bad_request, request,
                     "This game is served over https only: open the same link with https:// in front.\n");
    }
    // Two Host headers could name two hosts to two readers: neither is taken.
    if (request.count(http::field::host) > 1) return plain(http::status::bad_request, request);
    const std::string host(request[http::field::host]);
    // The scheme's default port goes along because clients leave it out of the Host header when
    // they use it.
    if (!hostAllowed(host, state_.port, state_.options.tls ? 443 : 80)) return plain(http::status::forbidden, request);
    const std::string target(request.target());

    if (websocket::is_upgrade(request)) {
        if (target != "/ws") return plain(http::status::not_found, request);
        // A browser always names the page's origin; an Origin that is there
        // but empty names none, and is no program's either.
        const auto origins = request.equal_range(http::field::origin);
        // A missing Origin and an empty one both read as "" below, so the empty one must be caught
        // here by its presence. A request without the header goes on to originAllowed() with an
        // empty string; two headers are refused.
        if (origins.first != origins.second && (request[http::field::origin].empty() ||
                                                std::next(origins.first) != origins.second)) {
            return plain(http::status::bad_request, request);
        }
        const std::string origin(request[http::field::origin]);
        if (!originAllowed(origin, state_.scheme(), host)) return plain(http::status::forbidden, request);
        if (state_.stopping) return plain(http::status::service_unavailable, request);
        // The HTTP deadline must not follow the stream into the game, where it would cut off a
        // guest after ten seconds.
        stream_.expires_never();
        // The stream and the slot now belong to the WebSocket session. Nothing may read, write or
        // answer through this object afterwards.
        startWebSocket(std::move(stream_), state_, address_, std::move(slot_), std::move(request));
        return;
    }

    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        return plain(http::status::method_not_allowed, request);
    }
    std::string_view type;
    std::string_view body;
    if (target == "/vga-font.bin") {
        type = "application/octet-stream";
        body = fontBytes();
    } else {
        const std::string_view name = target == "/" ? std::string_view("index.html") : std::string_view(target).substr(1);
        for (const GuestFile& file : guestFiles()) {
            // The whole target has to equal a built-in name, and no path on disk is ever looked
            // up. A query is not stripped, so "/index.html?x=1" matches nothing and ends as not
            // found.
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
    // Generic because HEAD and GET use responses of different body types but must send the same
    // headers. `host` can be put into the policy since hostAllowed() has accepted it by now.
    auto headers = [&](auto& response) {
        response.set(http::field::content_type, beast::string_view(type.data(), type.size()));
        response.set(http::field::cache_control, "no-store");
        response.set("X-Content-Type-Options", "nosniff");
        response.set("Referrer-Policy", "no-referrer");
        response.set("X-Frame-Options", "DENY");
        response.set("Content-Security-Policy", "default-src 'self'; connect-src 'self' ws://" + host + " wss://" + host +
                                                     "; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                                                     "frame-ancestors 'none'");
        response.keep_alive(request.keep_alive());
    };
    if (request.method() == http::verb::head) {
        http::response<http::empty_body> response{http::status::ok, request.version()};
        headers(response);
        // HEAD states the length that GET would send, without the bytes.
        response.content_length(body.size());
        return answer(std::move(response));
    }
    http::response<http::string_body> response{http::status::ok, request.version()};
    headers(response);
    response.body() = std::string(body);
    response.prepare_payload();
    answer(std::move(response));
}

}  // namespace

void serveHttp(tcp::socket&& socket, SharedState& state, std::string address, ConnectionSlots::Hold slot) {
    // The session must be owned by a shared_ptr before read() runs, because read() calls
    // shared_from_this(). This temporary pointer goes at the end of the statement, and the pending
    // operation holds the session from then on.
    std::make_shared<HttpSession>(std::move(socket), state, std::move(address), std::move(slot))->read();
}

}  // namespace rd::net
