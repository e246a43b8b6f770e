// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the guests' sessions share, on the network's thread: the tokens of
// the links, the seats, the lockout of addresses that guess tokens, the
// connections counted against their limits, the guests past their hello,
// and the newest screen coded once for every guest that holds the same
// one. The listener, the HTTP sessions and the WebSocket sessions each
// hold a reference to it; it lives as long as the server.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "net/address_checks.h"
#include "net/game_feed.h"
#include "net/limits.h"
#include "net/seat_table.h"
#include "net/server.h"
#include "net/token.h"
#include "net/wire.h"

namespace rd::net {

// Spectators get their screens and tones this often, a few ticks to a
// message, and show each screen at its own time: one send every three or
// four ticks instead of each, for at most this much more delay.
inline constexpr auto kBundleEvery = std::chrono::milliseconds(100);
inline constexpr std::size_t kRecentScreens = 16;

// Milliseconds on the steady clock: the clock of every limit and deadline.
std::int64_t steadyMs();

// A guest past its hello, as the shared state sees it: something to tell
// it, or to end it with.
class GuestSession {
  public:
    virtual ~GuestSession() = default;
    // Something new may be there to send: the newest screen, tones.
    virtual void kick() = 0;
    virtual void queueSeats() = 0;
    // A ping is due: it goes with the next thing this guest is sent, or
    // alone at the next bundleTime().
    virtual void queuePing(std::uint32_t sequence) = 0;
    // Says `end` with its reason (and this text instead of the reason's
    // own, when given) and closes.
    virtual void end(EndReason reason, int status, const std::string& text = "") = 0;
    // Another connection took this one's seat with its resume token.
    virtual void takenOver() = 0;
    // Closed at once, without a word (a guest away too long to wait for).
    virtual void drop() = 0;
    // A guest that watched plays seat `seat` from now on, with this token.
    virtual void seated(int seat, const Token& resume) = 0;
    // A spectator's screens and tones go out now, a few ticks at a time;
    // a seat's ping that found nothing to ride with goes alone.
    virtual void bundleTime() = 0;
    // When its guest last said something (steadyMs()).
    virtual std::int64_t lastHeardMs() const = 0;
};

// Rung by the game's thread after each screen or tone it hands over; the
// network's thread answers with one round over the guests. It is an
// eventfd that the network's thread waits on among its sockets, so ringing
// takes no lock that the network's thread could then wait for, and rings
// that come before the answer are answered once.
class Doorbell {
  public:
    explicit Doorbell(boost::asio::io_context& ioc);
    // Any thread.
    void ring();
    // The network's thread: `answer` after every ring from now on.
    void listen(std::function<void()> answer);

  private:
    void wait();
    boost::asio::posix::stream_descriptor fd_;
    std::atomic<bool> rung_{false};
    std::uint64_t count_ = 0;
    std::function<void()> answer_;
};

struct SharedState {
    SharedState(const ServerOptions& o, GameFeed& f) : feed(f), options(o), seats(o.spectators, o.seatHoldMs) {}

    // Declared first, destroyed last: everything below, and the listener
    // and the sessions, use it.
    boost::asio::io_context ioc{1};
    boost::asio::steady_timer ticker{ioc};
    boost::asio::steady_timer bundleTicker{ioc};
    boost::asio::steady_timer endTimer{ioc};
    Doorbell doorbell{ioc};
    GameFeed& feed;
    ServerOptions options;
    Token playerToken = Token::random();
    Token spectatorToken = Token::random();
    std::string linkAddress;
    std::uint16_t port = 0;
    SeatTable seats;
    Lockout lockout;
    std::map<ConnectionId, std::shared_ptr<GuestSession>> sessions;  // those past their hello
    // Those of them that play a seat: each screen and tone goes to them at
    // once, so each ring of the doorbell looks at these only (a spectator's
    // go in its bundle).
    std::vector<GuestSession*> playing;
    // Every connection not yet a guest holds one of these.
    std::shared_ptr<ConnectionSlots> slots = ConnectionSlots::make();
    // The WebSockets waiting for their hello, and their addresses: a
    // lockout ends those of its address.
    std::map<GuestSession*, std::string> waitingHello;
    ConnectionId nextId = 1;
    std::uint32_t pingSequence = 0;
    std::uint64_t seatsVersionSent = ~std::uint64_t{0};
    bool stopping = false;

    // The newest screen, taken from the feed once for every guest, and the
    // messages already coded to it, by the screen they start from: guests
    // that hold the same screen are sent the same bytes, coded once.
    struct Newest {
        std::uint64_t version = 0;
        std::shared_ptr<const ScreenImage> screen;
        double ms = 0;
        std::vector<std::pair<std::uint64_t, std::shared_ptr<const Bytes>>> codings;  // by base version, 0 none
    } newest;

    // The screens the game showed lately that changed, each with the message
    // from the one before it (coded once): a spectator holding one of them
    // gets the rest in one bundle.
    struct Step {
        std::uint64_t version = 0;
        std::shared_ptr<const ScreenImage> screen;
        double ms = 0;
        std::shared_ptr<const Bytes> fromPrevious;
    };
    std::deque<Step> recent;

    // What a guest was sent last: its screen and the tones it has.
    struct Held {
        std::shared_ptr<const ScreenImage> screen;  // null: none yet
        std::uint64_t version = 0;
        double ms = 0;
        std::uint64_t toneCursor = 0;
        bool wholeNext = false;  // it fell behind: a whole screen next
    };

    // This wake's codings (beginWake() clears them).
    struct WakeCodings {
        std::uint64_t seatsVersion = ~std::uint64_t{0};
        std::shared_ptr<const Bytes> seats;
        std::optional<std::uint32_t> pingSequence;
        double pingMs = 0;
        std::shared_ptr<const Bytes> ping;
        struct Tones {
            std::uint64_t from = 0, to = 0;
            std::shared_ptr<const Bytes> bytes;
        };
        std::vector<Tones> tones;
        struct Bundle {
            std::uint64_t version = 0, toneCursor = 0;
            std::optional<std::uint32_t> ping;
            double pingMs = 0;  // its ping's host time
            Held after;
            std::shared_ptr<const Bytes> bytes;
        };
        std::vector<Bundle> bundles;
    } wake;

    // The newest screen (null before the first).
    const Newest& refreshNewest();
    // The message that brings a guest holding `held` (version `base`, shown
    // at `heldMs`; 0 and null for none) to the newest screen; null when
    // nothing changed.
    std::shared_ptr<const Bytes> screenFrom(std::uint64_t base, const ScreenImage* held, double heldMs);

    // ---- What one wake of the network's thread sends, coded once ----
    // A wake is one round over the guests (the game showed something, the
    // bundles' or the pings' time came): every guest in the same state is
    // sent the same bytes, coded for the first and shared with the rest.
    // Messages that depend on the moment (a ping's host time, the tones
    // published so far) are coded afresh in each wake.
    void beginWake();
    // The seats as they are now.
    std::shared_ptr<const Bytes> seatsMessage();
    // Ping `sequence`, stamped with this wake's host time.
    std::shared_ptr<const Bytes> pingMessage(std::uint32_t sequence);
    // The tones from `cursor` on (moved past them), or null for none.
    std::shared_ptr<const Bytes> tonesFrom(std::uint64_t& cursor);
    // A spectator's bundle: the tones since its last, the screens the game
    // showed since the one it holds, and the ping due (null: nothing to
    // send); `held` moves on to what it then holds.
    std::shared_ptr<const Bytes> bundleFor(Held& held, std::optional<std::uint32_t> ping);

    // What a hello gets: a seat or a place, or the end it is refused with.
    struct Admission {
        std::optional<EndReason> refused;
        ConnectionId id = 0;
        JoinResult joined;
    };
    Admission admit(const Hello& hello, const std::string& address, std::shared_ptr<GuestSession> session);

    double hostMs() const { return options.hostMs ? options.hostMs() : 0.0; }
    // Pings every second, and the seats that fall silent or stay away too long.
    void tick();
    // The spectators' bundles, every kBundleEvery.
    void bundleTick();
    void kickAll();
    void setPlaying(GuestSession* session, bool plays);
    void publishSeats();
    // Seats that freed go to the guests of the player link that watch.
    void promote();
    void gone(ConnectionId id);
    void finishIfDone() {
        if (stopping && sessions.empty()) ioc.stop();
    }
    // The words for a lockout that has `ms` left.
    static std::string lockedOutText(std::int64_t ms);
    std::string scheme() const { return options.tls ? "https://" : "http://"; }
    std::string link(char kind, const Token& token) const;
};

}  // namespace rd::net
