// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/shared_state.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <sys/eventfd.h>
#include <unistd.h>

#include "net/screen_diff.h"

namespace rd::net {

namespace {

constexpr auto kPingInterval = std::chrono::seconds(1);
// Guests that hold different screens get different differences to the
// newest one; this many are kept for the others that hold the same.
constexpr std::size_t kMaxScreenCodings = 8;
// The host times of guests sent one ping in one wake differ by less.
constexpr double kPingSharedMs = 2.0;

}  // namespace

Doorbell::Doorbell(boost::asio::io_context& ioc) : fd_(ioc) {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    fd_.assign(fd);
}

void Doorbell::ring() {
    if (rung_.exchange(true)) return;
    const std::uint64_t one = 1;
    // Only a full counter (2^64 - 2 rings unanswered) could refuse it.
    [[maybe_unused]] const ssize_t n = ::write(fd_.native_handle(), &one, sizeof one);
}

void Doorbell::listen(std::function<void()> answer) {
    answer_ = std::move(answer);
    wait();
}

void Doorbell::wait() {
    fd_.async_read_some(boost::asio::buffer(&count_, sizeof count_), [this](boost::system::error_code ec, std::size_t) {
        if (ec) return;
        // Rings from here on come to the next answer: what the answer reads
        // of the feed may already be older than them.
        rung_ = false;
        answer_();
        wait();
    });
}

std::int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const SharedState::Newest& SharedState::refreshNewest() {
    if (feed.screenVersion() == newest.version) return newest;
    auto screen = std::make_shared<ScreenImage>();
    std::uint64_t version = newest.version;
    double ms = 0;
    if (feed.screenIfNewer(version, *screen, ms)) {
        Step step{version, screen, ms, nullptr};
        Bytes message;
        if (recent.empty()) {
            recent.push_back(step);
        } else if (const Step& last = recent.back();
                   encodeScreen(last.screen.get(), ScreenHeader{0, static_cast<std::uint32_t>(last.version), last.ms},
                                *screen, static_cast<std::uint32_t>(version), ms, message)) {
            step.fromPrevious = std::make_shared<const Bytes>(std::move(message));
            recent.push_back(std::move(step));
            if (recent.size() > kRecentScreens) recent.pop_front();
        }
        newest.version = version;
        newest.screen = std::move(screen);
        newest.ms = ms;
        newest.codings.clear();
        // A guest that holds the screen before gets the step already coded.
        if (recent.size() >= 2 && recent.back().version == version) {
            newest.codings.emplace_back(recent[recent.size() - 2].version, recent.back().fromPrevious);
        }
    }
    return newest;
}

std::shared_ptr<const Bytes> SharedState::screenFrom(std::uint64_t base, const ScreenImage* held, double heldMs) {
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
    if (newest.codings.size() < kMaxScreenCodings) newest.codings.emplace_back(base, bytes);
    return bytes;
}

void SharedState::beginWake() {
    wake.pingSequence.reset();
    wake.ping.reset();
    wake.tones.clear();
    wake.bundles.clear();
}

std::shared_ptr<const Bytes> SharedState::seatsMessage() {
    if (!wake.seats || wake.seatsVersion != seats.version()) {
        wake.seatsVersion = seats.version();
        wake.seats = std::make_shared<const Bytes>(encode(HostMessage{seats.view()}));
    }
    return wake.seats;
}

std::shared_ptr<const Bytes> SharedState::pingMessage(std::uint32_t sequence) {
    // A ping's host time is when it goes: a write that waited for a slow
    // link's room (outside any wake) codes its own.
    const double now = hostMs();
    if (!wake.ping || wake.pingSequence != sequence || now - wake.pingMs > kPingSharedMs) {
        wake.pingSequence = sequence;
        wake.pingMs = now;
        wake.ping = std::make_shared<const Bytes>(encode(HostMessage{Ping{sequence, now}}));
    }
    return wake.ping;
}

std::shared_ptr<const Bytes> SharedState::tonesFrom(std::uint64_t& cursor) {
    for (const WakeCodings::Tones& coded : wake.tones) {
        if (coded.from == cursor) {
            cursor = coded.to;
            return coded.bytes;
        }
    }
    const std::uint64_t from = cursor;
    std::vector<Tone> tones;
    feed.tonesFrom(cursor, kMaxTonesPerMessage, tones);
    std::shared_ptr<const Bytes> bytes;
    if (!tones.empty()) bytes = std::make_shared<const Bytes>(encode(HostMessage{Tones{std::move(tones)}}));
    wake.tones.push_back({from, cursor, bytes});
    return bytes;
}

std::shared_ptr<const Bytes> SharedState::bundleFor(Held& held, std::optional<std::uint32_t> ping) {
    // Spectators that hold the same screen and tones get the same bundle.
    const bool shared = held.screen && !held.wholeNext;
    if (shared) {
        for (const WakeCodings::Bundle& coded : wake.bundles) {
            if (coded.version == held.version && coded.toneCursor == held.toneCursor && coded.ping == ping &&
                (!ping || hostMs() - coded.pingMs <= kPingSharedMs)) {
                held = coded.after;
                return coded.bytes;
            }
        }
    }
    const Held before = held;
    Bundle bundle;
    std::size_t size = 2;
    // Room for a varint before each message, and nothing over a host message's bound.
    auto add = [&](const Bytes& message) {
        if (size + message.size() + 5 > kMaxHostMessage || bundle.messages.size() >= kMaxBundled) return false;
        size += message.size() + 5;
        bundle.messages.push_back(message);
        return true;
    };
    if (const std::shared_ptr<const Bytes> tones = tonesFrom(held.toneCursor)) add(*tones);
    const Newest& now = refreshNewest();
    const auto at = std::find_if(recent.begin(), recent.end(),
                                 [&](const Step& step) { return held.screen && step.version == held.version; });
    if (now.screen && at != recent.end() && !held.wholeNext) {
        // The screens it has not seen, one after the other, as the game showed them.
        for (auto step = std::next(at); step != recent.end(); ++step) {
            if (!add(*step->fromPrevious)) break;
            held.screen = step->screen;
            held.version = step->version;
            held.ms = step->ms;
        }
    } else if (now.screen && (now.version != held.version || held.wholeNext)) {
        // Far behind, or new: the newest screen at once, as a seat would get it.
        const bool whole = !held.screen || held.wholeNext;
        const std::shared_ptr<const Bytes> bytes =
            screenFrom(whole ? 0 : held.version, whole ? nullptr : held.screen.get(), held.ms);
        if (bytes && add(*bytes)) {
            held.screen = now.screen;
            held.version = now.version;
            held.ms = now.ms;
            held.wholeNext = false;
        }
    }
    if (ping) add(*pingMessage(*ping));
    std::shared_ptr<const Bytes> bytes;
    if (!bundle.messages.empty()) bytes = std::make_shared<const Bytes>(encode(HostMessage{std::move(bundle)}));
    if (shared) wake.bundles.push_back({before.version, before.toneCursor, ping, wake.pingMs, held, bytes});
    return bytes;
}

SharedState::Admission SharedState::admit(const Hello& hello, const std::string& address,
                                          std::shared_ptr<GuestSession> session) {
    Admission admission;
    if (hello.version != kProtocolVersion) {
        admission.refused = EndReason::wrongVersion;
        return admission;
    }
    const bool player = sameToken(hello.token, playerToken);
    const bool spectator = sameToken(hello.token, spectatorToken);
    const std::int64_t now = steadyMs();
    // An upgrade opened before its address was shut out gets no more than
    // a new one would.
    if (lockout.lockedOut(address, now)) {
        admission.refused = EndReason::lockedOut;
        return admission;
    }
    if (!player && !spectator) {
        if (lockout.failed(address, now)) {
            for (const auto& [waiting, from] : waitingHello) {
                if (from == address && waiting != session.get()) waiting->end(EndReason::lockedOut, 0, lockedOutText(kLockoutMs));
            }
        }
        admission.refused = EndReason::wrongToken;
        return admission;
    }
    if (stopping) {
        admission.refused = EndReason::hostEnded;
        return admission;
    }
    admission.id = nextId++;
    const GameFeed::ComputerSeats computer = feed.computerSeats();
    seats.setComputer(computer.seats, computer.level);
    admission.joined = seats.join(admission.id, player, hello.resume, hello.name, now);
    if (!admission.joined.admitted) {
        admission.refused = EndReason::full;
        return admission;
    }
    if (admission.joined.replaced) {
        const auto it = sessions.find(*admission.joined.replaced);
        if (it != sessions.end()) it->second->takenOver();
        // What the other connection held, this one has not pressed.
        feed.pushControl(ControlEvent{admission.joined.seat, Control::up, false, true});
    }
    sessions[admission.id] = std::move(session);
    return admission;
}

std::string SharedState::lockedOutText(std::int64_t ms) {
    return "wrong links came from this address: it is locked out for " + std::to_string((ms + 999) / 1000) + " s";
}

void SharedState::gone(ConnectionId id) {
    const auto it = sessions.find(id);
    if (it == sessions.end()) return;
    auto keep = it->second;  // lives until this handler ends
    sessions.erase(it);
    const int seat = seats.left(id, steadyMs());
    if (seat != 0) feed.pushControl(ControlEvent{seat, Control::up, false, true});
    publishSeats();
    finishIfDone();
}

void SharedState::promote() {
    for (const Promotion& p : seats.promote(steadyMs())) {
        const auto it = sessions.find(p.id);
        if (it != sessions.end()) it->second->seated(p.seat, p.resume);
    }
}

void SharedState::publishSeats() {
    if (seats.version() == seatsVersionSent) return;
    seatsVersionSent = seats.version();
    feed.setSeats(seats.view());
    for (auto& [id, session] : sessions) session->queueSeats();
}

void SharedState::tick() {
    ticker.expires_after(kPingInterval);
    ticker.async_wait([this](boost::system::error_code ec) {
        if (ec || stopping) return;
        beginWake();
        ++pingSequence;
        for (auto& [id, session] : sessions) session->queuePing(pingSequence);
        const std::int64_t now = steadyMs();
        const SeatTable::Expired expired = seats.expire(now);
        for (const int seat : expired.wentAway) feed.pushControl(ControlEvent{seat, Control::up, false, true});
        for (const ConnectionId id : expired.dropped) {
            const auto it = sessions.find(id);
            if (it != sessions.end()) it->second->drop();
        }
        // A guest silent as long as a seat takes to go away is let go: its
        // link is down, and it comes back with its token once the link heals.
        for (auto& [id, session] : sessions) {
            if (now - session->lastHeardMs() >= kAwayAfterMs) session->drop();
        }
        const GameFeed::ComputerSeats computer = feed.computerSeats();
        seats.setComputer(computer.seats, computer.level);
        promote();
        publishSeats();
        tick();
    });
}

void SharedState::bundleTick() {
    bundleTicker.expires_after(kBundleEvery);
    bundleTicker.async_wait([this](boost::system::error_code ec) {
        if (ec || stopping) return;
        beginWake();
        for (auto& [id, session] : sessions) session->bundleTime();
        bundleTick();
    });
}

void SharedState::kickAll() {
    beginWake();
    refreshNewest();  // every screen shown, for the spectators' bundles
    for (GuestSession* session : playing) session->kick();
}

void SharedState::setPlaying(GuestSession* session, bool plays) {
    const auto it = std::find(playing.begin(), playing.end(), session);
    if (plays && it == playing.end()) playing.push_back(session);
    if (!plays && it != playing.end()) playing.erase(it);
}

std::string SharedState::link(char kind, const Token& token) const {
    const bool v6 = linkAddress.find(':') != std::string::npos;
    return scheme() + (v6 ? "[" + linkAddress + "]" : linkAddress) + ":" + std::to_string(port) + "/#" + kind + "=" +
           token.hex();
}

}  // namespace rd::net
