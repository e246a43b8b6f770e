// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/websocket_session.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "net/limits.h"
#include "net/protocol.h"
#include "net/screen_diff.h"
#include "net/shared_state.h"

namespace rd::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr auto kHelloTimeout = std::chrono::seconds(5);
constexpr std::int64_t kBehindForWholeMs = 2000;

// What Beast writes itself (the upgrade's answer, a close, the pong to a
// client's ping) waits here for the session's next write, whose bytes it
// joins, and hears it is written once they are.
class Waiting {
  public:
    virtual ~Waiting() = default;
    virtual void done(const beast::error_code& ec) = 0;
};

// The connection as the WebSocket stream sees it: reads pass through, and
// every write joins the session's own (one write at a time, in order), so
// the session can put many frames in one write of its own without Beast's
// writes coming between them.
class Outlet {
  public:
    using executor_type = Transport::executor_type;

    class Sink {
      public:
        virtual ~Sink() = default;
        virtual void beastWrites(Bytes bytes, std::unique_ptr<Waiting> waiting) = 0;
    };

    explicit Outlet(Transport&& t) : transport_(std::move(t)) {}
    void setSink(Sink* sink) { sink_ = sink; }

    executor_type get_executor() { return transport_.get_executor(); }
    Transport& next_layer() { return transport_; }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        transport_.async_read_some(buffers, std::forward<Handler>(handler));
    }
    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        Bytes bytes(asio::buffer_size(buffers));
        asio::buffer_copy(asio::buffer(bytes), buffers);
        using Kept = std::decay_t<Handler>;
        // Beast hears its write is done once the session's write has taken
        // it: never from inside this call.
        struct For : Waiting {
            For(Kept h, executor_type e, std::size_t n) : handler(std::move(h)), ex(std::move(e)), size(n) {}
            void done(const beast::error_code& ec) override {
                asio::post(ex, beast::bind_front_handler(std::move(handler), ec, ec ? 0 : size));
            }
            Kept handler;
            executor_type ex;
            std::size_t size;
        };
        const std::size_t size = bytes.size();
        sink_->beastWrites(std::move(bytes), std::make_unique<For>(Kept(std::forward<Handler>(handler)), get_executor(), size));
    }

    friend void teardown(beast::role_type role, Outlet& o, beast::error_code& ec) { teardown(role, o.transport_, ec); }
    template <class Handler>
    friend void async_teardown(beast::role_type role, Outlet& o, Handler&& handler) {
        async_teardown(role, o.transport_, std::forward<Handler>(handler));
    }
    friend void beast_close_socket(Outlet& o) { beast_close_socket(o.transport_); }

  private:
    Transport transport_;
    Sink* sink_ = nullptr;
};

// The two to ten bytes before a host frame's payload: one whole binary
// message (FIN, opcode 2), unmasked, its length in the shortest form.
// None (size 0) before bytes that are a frame already.
struct FrameHead {
    std::array<std::uint8_t, 10> bytes{};
    std::uint8_t size = 0;
    static FrameHead of(std::size_t length) {
        FrameHead head;
        head.bytes[0] = 0x82;
        if (length < 126) {
            head.bytes[1] = static_cast<std::uint8_t>(length);
            head.size = 2;
        } else if (length <= 0xFFFF) {
            head.bytes[1] = 126;
            head.bytes[2] = static_cast<std::uint8_t>(length >> 8);
            head.bytes[3] = static_cast<std::uint8_t>(length & 0xFF);
            head.size = 4;
        } else {
            head.bytes[1] = 127;
            for (std::size_t i = 0; i < 8; ++i) head.bytes[2 + i] = static_cast<std::uint8_t>(length >> (56 - 8 * i));
            head.size = 10;
        }
        return head;
    }
};

// What is sent waits as flags and the next difference, never as frames;
// each wake's messages go out together, in one write.
class WsSession : public GuestSession, public Outlet::Sink, public std::enable_shared_from_this<WsSession> {
  public:
    WsSession(Transport&& stream, SharedState& state, std::string address, ConnectionSlots::Hold slot)
        : ws_(std::move(stream)),
          state_(state),
          address_(std::move(address)),
          helloTimer_(state.ioc),
          slot_(std::move(slot)) {
        ws_.next_layer().setSink(this);
    }

    void run(http::request<http::empty_body> request) {
        // No permessage-deflate: the screens come coded already, and the same
        // bytes go to every guest that holds the same screen; deflating each
        // guest's stream on its own would cost a compressor for each (some
        // 170 KiB) and more CPU than the rest of the streaming, for 10%.
        websocket::permessage_deflate deflate;
        deflate.server_enable = false;
        ws_.set_option(deflate);
        ws_.read_message_max(kMaxClientMessage);
        ws_.set_option(websocket::stream_base::timeout{kHelloTimeout, websocket::stream_base::none(), false});
        ws_.binary(true);
        // After the guest's close nothing more is sent but Beast's answer.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::close) closing_ = closeStarted_ = true;
        });
        // Plain connections are written straight from the wake, without
        // waiting when the kernel has room (it nearly always has).
        Transport& transport = ws_.next_layer().next_layer();
        beast::error_code ignored;
        if (!transport.secure()) transport.socket().non_blocking(true, ignored);
        state_.waitingHello[this] = address_;
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->gone();
            self->helloTimer_.expires_after(kHelloTimeout);
            self->helloTimer_.async_wait([self](beast::error_code e) {
                if (!e && !self->helloDone_) self->closeWith(websocket::close_code::policy_error);
            });
            self->read();
        });
    }

    void kick() override;
    void queueSeats() override {
        seatsDirty_ = true;
        kick();
    }
    void queuePing(std::uint32_t sequence) override { ping_ = sequence; }
    void end(EndReason reason, int status, const std::string& text = "") override {
        if (end_ || closing_) return;
        end_ = End{reason, status, text.empty() ? std::string(endText(reason)) : text};
        kick();
    }
    void takenOver() override {
        setSeat(0);  // its seat is the other connection's now
        end(EndReason::takenOver, 0);
    }
    void drop() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }
    void seated(int seat, const Token& resume) override {
        setSeat(seat);
        queued_.push_back(encode(HostMessage{YourSeat{seat, resume, holdMs()}}));
        kick();
    }
    std::int64_t lastHeardMs() const override { return lastHeardMs_; }
    void bundleTime() override {
        if (!helloDone_) return;
        if (seat_ != 0) {
            if (!ping_) return;
            pingAlone_ = true;
        } else {
            bundleDue_ = true;
        }
        kick();
    }
    void beastWrites(Bytes bytes, std::unique_ptr<Waiting> waiting) override {
        if (broken_ || wentGone_) return waiting->done(asio::error::operation_aborted);
        add(std::make_shared<const Bytes>(std::move(bytes)), false);
        waitingNext_.push_back(std::move(waiting));
        flush();
    }

  private:
    void read() {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }
    void onRead(beast::error_code ec);
    void onHello(const Hello& hello);
    void onControl(const ControlChange& control, bool withinRate, std::int64_t nowMs);
    void closeWith(websocket::close_code code) {
        if (closing_) return;
        closing_ = true;
        closeCode_ = code;
        kick();  // closes once what is being written is out
    }
    void gone();
    // What this wake has for the guest, in the order it is to arrive.
    void compose();
    // A message for this wake's write: as a frame of its own, or (Beast's)
    // as the bytes it already is.
    void add(std::shared_ptr<const Bytes> bytes, bool frame = true);
    void add(Bytes bytes) { add(std::make_shared<const Bytes>(std::move(bytes))); }
    // Writes what was added: at once when the kernel takes it all, else
    // what is left waits in `rest_` for an asynchronous write.
    void flush();
    void written(const beast::error_code& ec, std::vector<std::unique_ptr<Waiting>>& waiting);
    std::uint32_t holdMs() const { return static_cast<std::uint32_t>(state_.seats.holdMs()); }
    void setSeat(int seat) {
        seat_ = seat;
        state_.setPlaying(this, seat != 0 && !wentGone_);
    }

    websocket::stream<Outlet> ws_;
    SharedState& state_;
    std::string address_;
    asio::steady_timer helloTimer_;
    beast::flat_buffer in_;
    ConnectionId id_ = 0;
    bool helloDone_ = false;
    ConnectionSlots::Hold slot_;  // until its hello
    int seat_ = 0;
    GuestLimits limits_;

    // This wake's frames: each message's head and its bytes (shared with the
    // other guests sent the same), gathered into one write.
    struct Frame {
        std::shared_ptr<const Bytes> bytes;
        FrameHead head;
    };
    std::vector<Frame> frames_;
    std::vector<asio::const_buffer> gather_;
    std::vector<std::unique_ptr<Waiting>> waitingNext_;  // Beast's writes among frames_
    Bytes rest_;  // what the kernel did not take at once, being written
    std::vector<std::unique_ptr<Waiting>> waitingRest_;  // Beast's writes among rest_
    bool writing_ = false;  // rest_ is being written
    bool broken_ = false;   // a write failed: nothing more is written
    bool closing_ = false;
    bool closeStarted_ = false;
    websocket::close_code closeCode_ = websocket::close_code::normal;
    bool wentGone_ = false;
    std::vector<Bytes> queued_;  // the welcome, only ever one or two small messages
    bool seatsDirty_ = false;
    std::optional<std::uint32_t> ping_;
    bool pingAlone_ = false;  // a seat's ping goes even with nothing to ride with
    std::optional<End> end_;
    SharedState::Held held_;  // the last screen sent (shared with the server's newest), the tones sent
    std::uint64_t checkedVersion_ = 0;  // the newest screen looked at (maybe the same as the one sent)
    std::int64_t writeStartMs_ = 0;
    std::int64_t lastHeardMs_ = 0;
    bool bundleDue_ = false;
};

void WsSession::add(std::shared_ptr<const Bytes> bytes, bool frame) {
    const FrameHead head = frame ? FrameHead::of(bytes->size()) : FrameHead{};
    frames_.push_back(Frame{std::move(bytes), head});
}

void WsSession::kick() {
    if (wentGone_ || broken_ || writing_) return;
    compose();
    flush();
    if (closing_ && !closeStarted_ && !writing_ && !broken_) {
        closeStarted_ = true;
        ws_.async_close(websocket::close_reason(closeCode_), [self = shared_from_this()](beast::error_code) { self->gone(); });
    }
}

void WsSession::compose() {
    if (closeStarted_) return;
    if (end_) {
        const EndReason reason = end_->reason;
        add(encode(HostMessage{*end_}));
        end_.reset();
        closing_ = true;
        closeCode_ = static_cast<websocket::close_code>(endCloseCode(reason));
        return;
    }
    if (closing_ || !helloDone_) return;
    for (Bytes& message : queued_) add(std::move(message));
    queued_.clear();
    if (seatsDirty_) {
        seatsDirty_ = false;
        add(state_.seatsMessage());
    }
    if (seat_ == 0) {
        // A spectator: everything since the last bundle, once its time has
        // come, the ping due inside it.
        if (!bundleDue_) return;
        bundleDue_ = false;
        if (std::shared_ptr<const Bytes> bundle = state_.bundleFor(held_, ping_)) {
            add(std::move(bundle));
            ping_.reset();
        }
        checkedVersion_ = held_.version;
        return;
    }
    // A seat: the tones, the newest whole tick, and the ping riding with them.
    // All of them: nothing else may come to write the rest soon.
    while (std::shared_ptr<const Bytes> tones = state_.tonesFrom(held_.toneCursor)) add(std::move(tones));
    const SharedState::Newest& newest = state_.refreshNewest();
    if (newest.screen && (newest.version != checkedVersion_ || held_.wholeNext)) {
        checkedVersion_ = newest.version;
        const bool whole = !held_.screen || held_.wholeNext;
        // Null: the same picture; the guest keeps the one it has, and its number.
        if (std::shared_ptr<const Bytes> bytes =
                state_.screenFrom(whole ? 0 : held_.version, whole ? nullptr : held_.screen.get(), held_.ms)) {
            add(std::move(bytes));
            held_.screen = newest.screen;
            held_.version = newest.version;
            held_.ms = newest.ms;
            held_.wholeNext = false;
        }
    }
    if (ping_ && (pingAlone_ || !frames_.empty())) {
        add(state_.pingMessage(*ping_));
        ping_.reset();
    }
    pingAlone_ = false;
}

void WsSession::flush() {
    if (frames_.empty() || writing_ || broken_ || wentGone_) return;
    gather_.clear();
    std::size_t total = 0;
    for (const Frame& f : frames_) {
        if (f.head.size > 0) gather_.emplace_back(f.head.bytes.data(), f.head.size);
        gather_.emplace_back(f.bytes->data(), f.bytes->size());
        total += f.head.size + f.bytes->size();
    }
    Transport& transport = ws_.next_layer().next_layer();
    std::size_t done = 0;
    if (!transport.secure()) {
        beast::error_code ec;
        done = transport.socket().write_some(gather_, ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            ec = {};
            done = 0;
        }
        if (ec) {
            broken_ = true;
            frames_.clear();
            written(ec, waitingNext_);
            // Not from inside the wake that is going over the guests.
            asio::post(ws_.get_executor(), [self = shared_from_this()] { self->gone(); });
            return;
        }
    }
    if (done == total) {
        frames_.clear();
        written({}, waitingNext_);
        return;
    }
    // The kernel's buffer is full (a slow link) or the bytes go through
    // TLS: what is left goes in one asynchronous write.
    beast::buffers_suffix<std::vector<asio::const_buffer>> left(gather_);
    left.consume(done);
    rest_.resize(total - done);
    asio::buffer_copy(asio::buffer(rest_), left);
    frames_.clear();
    for (auto& w : waitingNext_) waitingRest_.push_back(std::move(w));
    waitingNext_.clear();
    writing_ = true;
    writeStartMs_ = steadyMs();
    asio::async_write(transport, asio::buffer(rest_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing_ = false;
        self->written(ec, self->waitingRest_);
        if (ec || self->wentGone_) {
            self->broken_ = true;
            self->written(ec ? ec : beast::error_code(asio::error::operation_aborted), self->waitingNext_);
            return self->gone();
        }
        // Stuck for over 2 s (stopped, or on a link slower than the game):
        // what it has may be far off, so it gets everything once it drains.
        if (steadyMs() - self->writeStartMs_ > kBehindForWholeMs) self->held_.wholeNext = true;
        self->kick();
    });
}

void WsSession::written(const beast::error_code& ec, std::vector<std::unique_ptr<Waiting>>& waiting) {
    std::vector<std::unique_ptr<Waiting>> now;
    now.swap(waiting);
    for (auto& w : now) w->done(ec);
}

void WsSession::onRead(beast::error_code ec) {
    if (ec) return gone();
    if (!ws_.got_binary()) return closeWith(websocket::close_code::unknown_data);
    const auto data = in_.cdata();
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data.data()), data.size());
    const std::optional<ClientMessage> message = decodeClientMessage(bytes);
    in_.consume(in_.size());
    if (!message) return closeWith(websocket::close_code::protocol_error);
    if (const auto* hello = std::get_if<Hello>(&*message)) {
        if (helloDone_) return closeWith(websocket::close_code::protocol_error);
        onHello(*hello);
        if (!closing_ && !end_) read();
        return;
    }
    if (!helloDone_) return closeWith(websocket::close_code::protocol_error);
    const std::int64_t now = steadyMs();
    lastHeardMs_ = now;
    const GuestLimits::Verdict verdict = limits_.message(now);
    if (verdict == GuestLimits::Verdict::flood) return closeWith(websocket::close_code::policy_error);
    const std::uint64_t before = state_.seats.version();
    state_.seats.heard(id_, now);
    if (const auto* control = std::get_if<ControlChange>(&*message); control != nullptr && seat_ != 0) {
        onControl(*control, verdict == GuestLimits::Verdict::take, now);
    }
    if (state_.seats.version() != before) state_.publishSeats();
    read();
}

// Everything of the guest's own counts first against its own limits and
// then against its seat's own room in the feed: no guest's burst takes
// space or time from another's keys.
void WsSession::onControl(const ControlChange& control, bool withinRate, std::int64_t nowMs) {
    const int which = static_cast<int>(control.control);
    const ControlEvent event{seat_, control.control, control.pressed, false};
    if (control.pressed) {
        if (withinRate && limits_.press(nowMs) && state_.feed.pushControl(event)) limits_.setHeld(which, true);
    } else if (limits_.held(which) && state_.feed.pushControl(event)) {
        limits_.setHeld(which, false);
    }
}

void WsSession::onHello(const Hello& hello) {
    helloTimer_.cancel();
    slot_.reset();
    state_.waitingHello.erase(this);
    const SharedState::Admission admission = state_.admit(hello, address_, shared_from_this());
    if (admission.refused == EndReason::lockedOut) {
        return end(EndReason::lockedOut, 0, SharedState::lockedOutText(state_.lockout.lockedForMs(address_, steadyMs())));
    }
    if (admission.refused) return end(*admission.refused, 0);
    id_ = admission.id;
    helloDone_ = true;
    setSeat(admission.joined.seat);
    held_.toneCursor = state_.feed.toneEnd();
    const JoinResult& joined = admission.joined;
    queued_.push_back(encode(HostMessage{Welcome{kProtocolVersion, joined.role, joined.seat, joined.reason,
                                                 joined.resume, state_.hostMs()}}));
    queued_.push_back(encode(HostMessage{YourSeat{joined.seat, joined.resume, holdMs()}}));
    lastHeardMs_ = steadyMs();
    state_.publishSeats();
    kick();
}

void WsSession::gone() {
    if (wentGone_) return;
    wentGone_ = true;
    state_.setPlaying(this, false);
    // Beast's writes that were waiting for the session's hear they will not
    // go (they hold the session: kept, they would keep it for ever).
    if (!writing_) written(asio::error::operation_aborted, waitingNext_);
    helloTimer_.cancel();
    slot_.reset();
    state_.waitingHello.erase(this);
    drop();
    if (helloDone_) state_.gone(id_);
}

}  // namespace

void startWebSocket(Transport&& stream, SharedState& state, std::string address, ConnectionSlots::Hold slot,
                    http::request<http::empty_body>&& request) {
    std::make_shared<WsSession>(std::move(stream), state, std::move(address), std::move(slot))->run(std::move(request));
}

}  // namespace rd::net
