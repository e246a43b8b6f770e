// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/limits.h"

#include <algorithm>

namespace rd::net {

// Refills token buckets by elapsed time to rate a guest's messages, and counts failures by address
// over a sliding window. There are no timers: state catches up with the caller's nowMs when a
// method is called. A bucket starts full, and a clock that steps back adds nothing.
double Bucket::tokens(std::int64_t nowMs) {
    if (lastMs_ >= 0 && nowMs > lastMs_) {
        tokens_ = std::min<double>(size_, tokens_ + static_cast<double>(nowMs - lastMs_) * size_ / 1000.0);
    }
    lastMs_ = std::max(lastMs_, nowMs);
    return tokens_;
}

bool Bucket::take(std::int64_t nowMs) {
    if (tokens(nowMs) < 1.0) return false;
    tokens_ -= 1.0;
    return true;
}

GuestLimits::Verdict GuestLimits::message(std::int64_t nowMs) {
    const bool taken = messages_.take(nowMs);
    // Done before the flood test, so a guest that paused long enough to refill to 60 starts afresh
    // instead of being closed for an old overrun.
    if (messages_.tokens(nowMs) >= kMessagesPerSecond / 2.0) overSinceMs_ = -1;
    if (!taken && overSinceMs_ < 0) overSinceMs_ = nowMs;
    if (overSinceMs_ >= 0 && nowMs - overSinceMs_ >= kFloodMs) return Verdict::flood;
    return taken ? Verdict::take : Verdict::drop;
}

void Lockout::forgetOld(std::int64_t nowMs) {
    // Bounded by the addresses seen in the last minute: nothing grows for good.
    for (auto it = records_.begin(); it != records_.end();) {
        Record& r = it->second;
        while (!r.failures.empty() && nowMs - r.failures.front() >= kBadTokenWindowMs) r.failures.pop_front();
        // A lockout outlives its failures, which failed() clears, so both must be over before the
        // record goes.
        if (r.failures.empty() && nowMs >= r.lockedUntilMs) it = records_.erase(it);
        else ++it;
    }
}

std::int64_t Lockout::lockedForMs(const std::string& address, std::int64_t nowMs) {
    forgetOld(nowMs);
    const auto it = records_.find(address);
    return it != records_.end() && nowMs < it->second.lockedUntilMs ? it->second.lockedUntilMs - nowMs : 0;
}

bool Lockout::failed(const std::string& address, std::int64_t nowMs) {
    forgetOld(nowMs);
    Record& r = records_[address];
    r.failures.push_back(nowMs);
    if (r.failures.size() >= kBadTokensAllowed) {
        r.lockedUntilMs = nowMs + kLockoutMs;
        r.failures.clear();
        return true;
    }
    return false;
}

}  // namespace rd::net
