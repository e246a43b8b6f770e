// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/websocket_session.h"

#include <algorithm>
#include <chrono>
#include <optional>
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

// What is sent waits as flags and the next difference, never as frames.
class WsSession : public GuestSession, public std::enable_shared_from_this<WsSession> {
  public:
    WsSession(Transport&& stream, SharedState& state, std::string address, ConnectionSlots::Hold slot)
        : ws_(std::move(stream)),
          state_(state),
          address_(std::move(address)),
          helloTimer_(state.ioc),
          slot_(std::move(slot)) {}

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
    void queuePing(std::uint32_t sequence) override {
        ping_ = sequence;
        kick();
    }
    void end(EndReason reason, int status, const std::string& text = "") override {
        if (end_ || closing_) return;
        end_ = End{reason, status, text.empty() ? std::string(endText(reason)) : text};
        kick();
    }
    void takenOver() override {
        seat_ = 0;  // its seat is the other connection's now
        end(EndReason::takenOver, 0);
    }
    void drop() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }
    void seated(int seat, const Token& resume) override {
        seat_ = seat;
        queued_.push_back(encode(HostMessage{YourSeat{seat, resume, holdMs()}}));
        kick();
    }
    std::int64_t lastHeardMs() const override { return lastHeardMs_; }
    void bundleTime() override {
        if (!helloDone_ || seat_ != 0) return;
        bundleDue_ = true;
        kick();
    }

  private:
    void read() {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }
    void onRead(beast::error_code ec);
    void onHello(const Hello& hello);
    void onControl(const ControlChange& control, bool withinRate, std::int64_t nowMs);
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
        writing_ = true;
        ws_.async_close(websocket::close_reason(code), [self = shared_from_this()](beast::error_code) {
            self->writing_ = false;
            self->gone();
        });
    }
    void gone();
    // A spectator's screens and tones since the last bundle, in one message.
    void sendBundle();
    std::uint32_t holdMs() const { return static_cast<std::uint32_t>(state_.seats.holdMs()); }

    websocket::stream<Transport> ws_;
    SharedState& state_;
    std::string address_;
    asio::steady_timer helloTimer_;
    beast::flat_buffer in_;
    ConnectionId id_ = 0;
    bool helloDone_ = false;
    ConnectionSlots::Hold slot_;  // until its hello
    int seat_ = 0;
    GuestLimits limits_;

    bool writing_ = false;
    bool closing_ = false;
    websocket::close_code closeCode_ = websocket::close_code::normal;
    bool wentGone_ = false;
    std::shared_ptr<const Bytes> out_;  // being written; maybe shared with other guests
    std::vector<Bytes> queued_;  // the welcome, only ever one or two small messages
    bool seatsDirty_ = false;
    std::optional<std::uint32_t> ping_;
    std::optional<End> end_;
    std::shared_ptr<const ScreenImage> sent_;  // the last screen sent (shared with the server's newest)
    std::uint64_t sentVersion_ = 0;
    double sentMs_ = 0;
    std::uint64_t checkedVersion_ = 0;  // the newest screen looked at (maybe the same as the one sent)
    bool wholeNext_ = false;
    std::uint64_t toneCursor_ = 0;
    std::int64_t writeStartMs_ = 0;
    std::int64_t lastHeardMs_ = 0;
    bool bundleDue_ = false;
};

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

void WsSession::kick() {
    if (writing_ || wentGone_) return;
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
        return send(encode(HostMessage{state_.seats.view()}));
    }
    if (ping_) {
        const Ping ping{*ping_, state_.hostMs()};
        ping_.reset();
        return send(encode(HostMessage{ping}));
    }
    if (seat_ == 0) {
        // A spectator: everything since the last bundle, once its time has come.
        if (!bundleDue_) return;
        bundleDue_ = false;
        return sendBundle();
    }
    std::vector<Tone> tones;
    state_.feed.tonesFrom(toneCursor_, kMaxTonesPerMessage, tones);
    if (!tones.empty()) return send(encode(HostMessage{Tones{std::move(tones)}}));
    const SharedState::Newest& newest = state_.refreshNewest();
    if (!newest.screen || (newest.version == checkedVersion_ && !wholeNext_)) return;
    checkedVersion_ = newest.version;
    const bool whole = !sent_ || wholeNext_;
    std::shared_ptr<const Bytes> bytes =
        state_.screenFrom(whole ? 0 : sentVersion_, whole ? nullptr : sent_.get(), sentMs_);
    if (!bytes) return;  // the same picture: the guest keeps the one it has, and its number
    sent_ = newest.screen;
    sentVersion_ = newest.version;
    sentMs_ = newest.ms;
    wholeNext_ = false;
    send(std::move(bytes));
}

void WsSession::sendBundle() {
    Bundle bundle;
    std::size_t size = 2;
    // Room for a varint before each message, and nothing over a host message's bound.
    auto add = [&](Bytes message) {
        if (size + message.size() + 5 > kMaxHostMessage || bundle.messages.size() >= kMaxBundled) return false;
        size += message.size() + 5;
        bundle.messages.push_back(std::move(message));
        return true;
    };
    std::vector<Tone> tones;
    state_.feed.tonesFrom(toneCursor_, kMaxTonesPerMessage, tones);
    if (!tones.empty()) add(encode(HostMessage{Tones{std::move(tones)}}));
    const SharedState::Newest& newest = state_.refreshNewest();
    const auto held = std::find_if(state_.recent.begin(), state_.recent.end(),
                                   [&](const SharedState::Step& step) { return sent_ && step.version == sentVersion_; });
    if (newest.screen && held != state_.recent.end() && !wholeNext_) {
        // The screens it has not seen, one after the other, as the game showed them.
        for (auto step = std::next(held); step != state_.recent.end(); ++step) {
            if (!add(*step->fromPrevious)) break;
            sent_ = step->screen;
            sentVersion_ = step->version;
            sentMs_ = step->ms;
        }
        checkedVersion_ = sentVersion_;
    } else if (newest.screen && (newest.version != checkedVersion_ || wholeNext_)) {
        // Far behind, or new: the newest screen at once, as a seat would get it.
        checkedVersion_ = newest.version;
        const bool whole = !sent_ || wholeNext_;
        const std::shared_ptr<const Bytes> bytes =
            state_.screenFrom(whole ? 0 : sentVersion_, whole ? nullptr : sent_.get(), sentMs_);
        if (bytes && add(*bytes)) {
            sent_ = newest.screen;
            sentVersion_ = newest.version;
            sentMs_ = newest.ms;
            wholeNext_ = false;
        }
    }
    if (bundle.messages.empty()) return;
    send(encode(HostMessage{std::move(bundle)}));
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
    seat_ = admission.joined.seat;
    toneCursor_ = state_.feed.toneEnd();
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
