// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/guest_core.h"

#include <algorithm>
#include <array>

namespace rd::net {

namespace {

// The pauses before each try after the link broke: growing, then every 4 s.
constexpr std::array<double, 5> kRetryMs = {250, 500, 1000, 2000, 4000};
constexpr std::size_t kMaxHeardTones = 512;

}  // namespace

// Attempt 0 waits 250 ms, attempt 3 waits 2000, and attempt 4 and later stay at 4000.
double retryDelayMs(unsigned attempt) { return kRetryMs[std::min<std::size_t>(attempt, kRetryMs.size() - 1)]; }

const char* guestStateName(GuestState state) {
    switch (state) {
        case GuestState::connecting: return "connecting";
        case GuestState::joined: return "joined";
        case GuestState::waiting: return "waiting";
        case GuestState::lost: return "lost";
        case GuestState::ended: return "ended";
        case GuestState::failed: return "failed";
    }
    return "";
}

// ---- The host's clock ----

void HostClock::heard(double hostMs, double nowMs) {
    // The lag is the clock difference plus the travel time, so the smallest one seen is nearest
    // the truth. After a lag of 80 one of 70 replaces it, while one of 95 is ignored until ageing
    // has raised the estimate above it.
    const double lag = nowMs - hostMs;
    if (!known_ || lag < offsetAt(nowMs)) {
        known_ = true;
        base_ = lag;
        baseAt_ = nowMs;
    }
}

// The estimate rises with age so that an old minimum gives way to fresh ones when the clocks
// drift; a time before baseAt_ counts as no age.
double HostClock::offsetAt(double nowMs) const { return base_ + std::max(0.0, nowMs - baseAt_) * kAgePerMs; }

// ---- The tones ----

void ToneTimer::late(double missedMs, double nowMs) {
    ++stats_.late;
    // The delay grows by what was missed plus a margin, up to the cap. Forgetting the spare and
    // restarting the interval keeps tick() from shrinking it again on measurements made with the
    // old delay.
    delayMs_ = std::min(kMaxDelayMs, delayMs_ + missedMs + kGrowExtraMs);
    spareMs_ = std::numeric_limits<double>::infinity();
    lastCheckMs_ = nowMs;
}

void ToneTimer::add(const std::vector<Tone>& tones, const HostClock& clock, double nowMs, std::vector<ScheduledTone>& out) {
    if (!clock.known()) return;
    const double offset = clock.offsetAt(nowMs);
    for (const Tone& tone : tones) {
        if (tone.endMs + offset + kMaxDelayMs <= nowMs) {
            // Beyond saving (the host or the network stood still): no cause
            // to hold every later tone back.
            ++stats_.dropped;
            continue;
        }
        double start = tone.startMs + offset + delayMs_;
        if (start < nowMs) late(nowMs - start, nowMs);
        else spareMs_ = std::min(spareMs_, start - nowMs);
        // Computed again because late() may have raised delayMs_. A tone for 1000 with offset 50
        // and delay 100 is due at 1150; arriving at 1170 it missed by 20, and the larger delay
        // puts its start after now unless the cap cuts the growth short.
        start = tone.startMs + offset + delayMs_;
        const double end = tone.endMs + offset + delayMs_;
        if (start < nowMs) {
            ++stats_.clipped;  // late by more than the largest delay: what is left of it
            start = nowMs;
        }
        // Tones must not overlap: when the delay has shrunk, a tone can map to before the previous
        // one's end. With that end at 2000, one mapped to 1990-2040 plays 2000-2040, and one over
        // by 2000 is dropped.
        start = std::max(start, scheduledUntilMs_);
        if (end <= start) {
            ++stats_.dropped;
            continue;
        }
        scheduledUntilMs_ = end;
        ++stats_.played;
        out.push_back(ScheduledTone{start, end, tone.freqHz, tone.startMs, nowMs});
    }
}

double ToneTimer::due(double hostMs, const HostClock& clock, double nowMs) {
    const double offset = clock.offsetAt(nowMs);
    const double at = hostMs + offset + delayMs_;
    // A late screen lengthens the same delay the tones use, keeping picture and sound together,
    // but only if the largest delay could still have saved it. The result is never before now.
    if (at < nowMs && hostMs + offset + kMaxDelayMs > nowMs) late(nowMs - at, nowMs);
    return std::max(nowMs, hostMs + offset + delayMs_);
}

void ToneTimer::tick(double nowMs) {
    const double seconds = (nowMs - lastCheckMs_) / 1000;
    if (seconds < 1) return;
    // Shrinks only between tones, and only if some tone came in time since the last check
    // (infinity means none did). The step is the surplus over kSpareMs, limited by the rate per
    // second elapsed.
    if (nowMs > scheduledUntilMs_ && spareMs_ != std::numeric_limits<double>::infinity() && spareMs_ > kSpareMs &&
        delayMs_ > kMinDelayMs) {
        delayMs_ = std::max(kMinDelayMs, delayMs_ - std::min(spareMs_ - kSpareMs, kShrinkMsPerSecond * seconds));
    }
    spareMs_ = std::numeric_limits<double>::infinity();
    lastCheckMs_ = nowMs;
}

// ---- The guest ----

GuestCore::GuestCore(const GuestConfig& config, double nowMs)
    : config_(config), connectAtMs_(nowMs), resume_(config.player ? config.resume : Token{}), tones_(nowMs) {}

bool GuestCore::wantsConnection(double nowMs) const {
    return (state_ == GuestState::connecting || state_ == GuestState::waiting) && !open_ && !trying_ &&
           nowMs >= connectAtMs_;
}

void GuestCore::connecting(double) { trying_ = true; }

Bytes GuestCore::opened(double nowMs) {
    trying_ = false;
    open_ = true;
    openedAtMs_ = nowMs;
    // Without this the silence of the previous connection would count, and tick() could break the
    // new one before the host answers.
    lastHeardMs_ = nowMs;
    Hello hello;
    hello.token = config_.token;
    hello.name = config_.name.substr(0, kMaxNameLength);
    hello.resume = resume_;
    askedToResume_ = !resume_.isZero();
    return encode(ClientMessage{hello});
}

void GuestCore::setResume(const Token& token) {
    if (sameToken(token, resume_)) return;
    resume_ = token;
    ++resumeVersion_;
}

void GuestCore::received(std::span<const std::uint8_t> bytes, double nowMs, std::vector<Bytes>& replies) {
    if (!open_) return;
    lastHeardMs_ = nowMs;
    const std::optional<HostMessage> message = decodeHostMessage(bytes);
    if (!message) {
        // A host of a later version may say more; nothing here depends on it.
        ++malformed_;
        return;
    }
    handle(*message, nowMs, replies, false);
}

// Session messages (Welcome, YourSeat, End) and a nested Bundle are ignored when bundled, which
// also limits the recursion to one level.
void GuestCore::handle(const HostMessage& message, double nowMs, std::vector<Bytes>& replies, bool bundled) {
    if (const auto* screen = std::get_if<ScreenBytes>(&message)) {
        screenMessage(screen->bytes, nowMs, bundled);
    } else if (const auto* w = std::get_if<Welcome>(&message)) {
        if (bundled) return;
        // A new connection: perhaps a host started again, with a clock of its own.
        clock_.reset();
        clock_.heard(w->hostMs, nowMs);
        tones_.reset();
        // The next screen must not build on one from the old connection. shown_ is left alone, so
        // the last picture stays up until then.
        haveScreen_ = false;
        due_.clear();
        welcome_ = *w;
        seat_ = w->role == Role::player ? w->seat : 0;
        seatGivenUp_ = askedToResume_ && w->reason != WelcomeReason::resumed;
        askedToResume_ = false;
        setResume(w->role == Role::player ? w->resume : Token{});
        state_ = GuestState::joined;
        attempt_ = 0;
    } else if (const auto* y = std::get_if<YourSeat>(&message)) {
        if (bundled) return;
        seat_ = y->seat;
        setResume(y->resume);
        holdMs_ = y->holdMs;
    } else if (const auto* t = std::get_if<Tones>(&message)) {
        tones_.add(t->tones, clock_, nowMs, scheduled_);
        if (scheduled_.size() > kMaxHeardTones) scheduled_.erase(scheduled_.begin(), scheduled_.end() - kMaxHeardTones);
        heard_.insert(heard_.end(), t->tones.begin(), t->tones.end());
        while (heard_.size() > kMaxHeardTones) heard_.pop_front();
    } else if (const auto* s = std::get_if<Seats>(&message)) {
        seats_ = *s;
    } else if (const auto* p = std::get_if<Ping>(&message)) {
        clock_.heard(p->hostMs, nowMs);
        replies.push_back(encode(ClientMessage{Pong{p->sequence}}));
    } else if (const auto* e = std::get_if<End>(&message)) {
        if (bundled) return;
        end_ = *e;
        state_ = GuestState::ended;
        open_ = false;
        seat_ = 0;
        // A seat taken over lives on elsewhere, with the same token.
        if (e->reason != EndReason::takenOver) setResume(Token{});
    } else if (const auto* b = std::get_if<Bundle>(&message)) {
        if (bundled) return;
        for (const Bytes& inner : b->messages) {
            const std::optional<HostMessage> m = decodeHostMessage(inner);
            if (!m) {
                ++malformed_;
                continue;
            }
            handle(*m, nowMs, replies, true);
        }
    }
}

void GuestCore::screenMessage(std::span<const std::uint8_t> bytes, double nowMs, bool bundled) {
    ScreenHeader header = netHeader_;
    if (!applyScreen(bytes, netScreen_, haveScreen_, header)) {
        ++malformed_;
        return;
    }
    haveScreen_ = true;
    netHeader_ = header;
    clock_.heard(header.hostMs, nowMs);
    // A single screen also queues while others wait; shown at once, it would be replaced by older
    // ones when they come due.
    if (!bundled && due_.empty()) {
        shown_ = netScreen_;
        ++screenVersion_;
        return;
    }
    // A spectator's screens come a few at a time: each shows at its own
    // host time, on the clock its tones keep.
    due_.push_back(Due{tones_.due(header.hostMs, clock_, nowMs), netScreen_});
}

const ScreenImage& GuestCore::screen(double nowMs) {
    // Stops at the first screen not yet due, which keeps their order. If several are due the last
    // one remains, yet each advances screenVersion_.
    while (!due_.empty() && due_.front().atMs <= nowMs) {
        shown_ = due_.front().screen;
        ++screenVersion_;
        due_.pop_front();
    }
    return shown_;
}

void GuestCore::takeHeardTones(std::vector<Tone>& out) {
    out.insert(out.end(), heard_.begin(), heard_.end());
    heard_.clear();
}

void GuestCore::takeTones(std::vector<ScheduledTone>& out) {
    out.insert(out.end(), scheduled_.begin(), scheduled_.end());
    scheduled_.clear();
}

void GuestCore::broken(double nowMs, const std::string& why) {
    open_ = false;
    trying_ = false;
    switch (state_) {
        case GuestState::ended:
        case GuestState::lost:
        case GuestState::failed: return;
        case GuestState::joined:
            // Straight back, with the seat's token; then more and more slowly.
            state_ = GuestState::waiting;
            // Counted from the last message rather than from noticing the break, so the silence
            // before it already counts towards the limit in giveUpIfDue().
            lostSinceMs_ = lastHeardMs_;
            attempt_ = 0;
            connectAtMs_ = nowMs;
            return;
        case GuestState::connecting:
            if (resume_.isZero()) {
                // Never in: a wrong address, a host that is not there.
                state_ = GuestState::failed;
                failure_ = why;
                return;
            }
            // Back after a restart with a seat to resume: tried as long as a link that broke.
            state_ = GuestState::waiting;
            lostSinceMs_ = nowMs;
            break;
        case GuestState::waiting: break;
    }
    // After a lost link the first try is immediate; its failure leads here with attempt 0, so the
    // next waits 250 ms, then 500.
    connectAtMs_ = nowMs + retryDelayMs(attempt_++);
    giveUpIfDue(nowMs);
}

void GuestCore::giveUpIfDue(double nowMs) {
    // An open connection is spared even past the limit, as its Welcome may still come.
    if (state_ != GuestState::waiting || open_ || nowMs - lostSinceMs_ < kHostSilentMs + holdMs_) return;
    // The host has let the seat go by now, if it is there at all (a try
    // still under way is abandoned).
    state_ = GuestState::lost;
    trying_ = false;
    seat_ = 0;
    setResume(Token{});
}

void GuestCore::closed(double nowMs, const std::string& why) { broken(nowMs, why); }

// True only when an open connection was just given up for silence; broken() has then already
// chosen between another try and failure.
bool GuestCore::tick(double nowMs) {
    tones_.tick(nowMs);
    if (open_ && nowMs - lastHeardMs_ >= kHostSilentMs) {
        broken(nowMs, "the host does not answer");
        return true;
    }
    giveUpIfDue(nowMs);
    return false;
}

// Nothing is queued for later: a control pressed while disconnected or watching yields nothing,
// and is not sent after rejoining.
std::optional<Bytes> GuestCore::control(Control control, bool pressed) const {
    if (!open_ || state_ != GuestState::joined || seat_ == 0) return std::nullopt;
    return encode(ClientMessage{ControlChange{control, pressed}});
}

}  // namespace rd::net
