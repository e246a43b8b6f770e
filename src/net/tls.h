// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// https and wss for the guests' server and the join client: the host's
// certificate and key, a guest's trust, and the one connection type the
// HTTP and WebSocket sessions are written against, which carries its bytes
// over TLS or as they are.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace rd::net {

// TLS 1.2 or later with OpenSSL's default ciphers, and nothing to weaken it.
struct TlsContext {
    explicit TlsContext(boost::asio::ssl::context::method method) : ssl(method) {}
    boost::asio::ssl::context ssl;
};

// The host's side from the user's PEM certificate (with its chain, if any)
// and private key. nullptr and one line in `error` when a file cannot be
// read, holds no PEM of its kind, or the key is not the certificate's.
// The key's text is never shown, and is wiped once loaded.
std::shared_ptr<TlsContext> serverTls(const std::string& certFile, const std::string& keyFile, std::string& error);

// (A guest's side, clientTls(), is in net/client.h.)

// Names the host the certificate must be for: an address is checked as an
// address; a name is checked as a name and sent as the server name (SNI).
bool expectPeer(SSL* ssl, const std::string& host);

// What the host should know of its own certificate before guests meet it:
// "" when all is well, else one sentence (it has expired, is not valid yet,
// or does not name `address`, the address in the links).
std::string certificateWarning(TlsContext& context, const std::string& address);

// Why a TLS handshake with the host failed, in words for the user.
std::string handshakeFailure(SSL* ssl, const boost::system::error_code& ec);

// One connection, plain TCP until startTls() and TLS from then on. Both
// kinds read and write through this one type, so the sessions above it
// are the same code whichever the host serves.
class Transport {
  public:
    using Tcp = boost::beast::tcp_stream;
    using Tls = boost::beast::ssl_stream<Tcp>;
    using executor_type = Tcp::executor_type;

    explicit Transport(boost::asio::ip::tcp::socket&& socket) : tcp_(std::in_place, std::move(socket)) {}
    template <class ExecutionContext>
    explicit Transport(ExecutionContext& context) : tcp_(std::in_place, context) {}

    executor_type get_executor() { return tcp().get_executor(); }
    // The connection underneath, with its deadline.
    Tcp& tcp() { return tls_ ? tls_->next_layer() : *tcp_; }
    boost::asio::ip::tcp::socket& socket() { return tcp().socket(); }
    void expires_after(std::chrono::steady_clock::duration limit) { tcp().expires_after(limit); }
    void expires_never() { tcp().expires_never(); }

    bool secure() const { return tls_ != nullptr; }
    // Everything after this goes through TLS (the handshake is the caller's).
    Tls& startTls(TlsContext& context) {
        tls_ = std::make_unique<Tls>(std::move(*tcp_), context.ssl);
        tcp_.reset();
        return *tls_;
    }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        if (tls_) tls_->async_read_some(buffers, std::forward<Handler>(handler));
        else tcp_->async_read_some(buffers, std::forward<Handler>(handler));
    }
    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        if (tls_) tls_->async_write_some(buffers, std::forward<Handler>(handler));
        else tcp_->async_write_some(buffers, std::forward<Handler>(handler));
    }

    // How a WebSocket ends its connection: TLS's close first, when there.
    friend void teardown(boost::beast::role_type role, Transport& t, boost::system::error_code& ec) {
        if (t.tls_) boost::beast::teardown(role, *t.tls_, ec);
        else boost::beast::teardown(role, *t.tcp_, ec);
    }
    template <class Handler>
    friend void async_teardown(boost::beast::role_type role, Transport& t, Handler&& handler) {
        if (t.tls_) boost::beast::async_teardown(role, *t.tls_, std::forward<Handler>(handler));
        else boost::beast::async_teardown(role, *t.tcp_, std::forward<Handler>(handler));
    }
    // What a WebSocket's timeout does: closes the connection at once.
    friend void beast_close_socket(Transport& t) {
        boost::system::error_code ignored;
        t.socket().close(ignored);
    }

  private:
    std::optional<Tcp> tcp_;
    std::unique_ptr<Tls> tls_;
};

}  // namespace rd::net
