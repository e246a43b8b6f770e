// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/shared_state.h"

#include <chrono>

#include "net/screen_diff.h"

namespace rd::net {

namespace {

constexpr auto kPingInterval = std::chrono::seconds(1);
// Guests that hold different screens get different differences to the
// newest one; this many are kept for the others that hold the same.
constexpr std::size_t kMaxScreenCodings = 8;

}  // namespace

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
        for (auto& [id, session] : sessions) session->bundleTime();
        bundleTick();
    });
}

void SharedState::kickAll() {
    kickPosted = false;
    refreshNewest();  // every screen shown, for the spectators' bundles
    for (auto& [id, session] : sessions) session->kick();
}

std::string SharedState::link(char kind, const Token& token) const {
    const bool v6 = linkAddress.find(':') != std::string::npos;
    return scheme() + (v6 ? "[" + linkAddress + "]" : linkAddress) + ":" + std::to_string(port) + "/#" + kind + "=" +
           token.hex();
}

}  // namespace rd::net
