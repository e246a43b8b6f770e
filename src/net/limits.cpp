/*
 * Keeps two limits on guests: KeyRate spends a token for a press and refills with time, and
 * Lockout counts wrong tokens by address. Both of Lockout's public calls first drop outdated
 * records, going by the time the caller passes.
 */
#include "net/limits.h"

#include <algorithm>

namespace rd::net {

bool KeyRate::take(std::int64_t nowMs) {
    if (lastMs_ >= 0 && nowMs > lastMs_) {
        // 100 ms give back 3 presses; fractions add up across refused calls.
        tokens_ = std::min<double>(kKeysPerSecond, tokens_ + static_cast<double>(nowMs - lastMs_) * kKeysPerSecond / 1000.0);
    }
    lastMs_ = std::max(lastMs_, nowMs);
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
}

void Lockout::forgetOld(std::int64_t nowMs) {
    // Bounded by the addresses seen in the last minute: nothing grows for good.
    for (auto it = records_.begin(); it != records_.end();) {
        Record& r = it->second;
        while (!r.failures.empty() && nowMs - r.failures.front() >= kBadTokenWindowMs) r.failures.pop_front();
        if (r.failures.empty() && nowMs >= r.lockedUntilMs) it = records_.erase(it);
        else ++it;
    }
}

bool Lockout::lockedOut(const std::string& address, std::int64_t nowMs) {
    forgetOld(nowMs);
    const auto it = records_.find(address);
    return it != records_.end() && nowMs < it->second.lockedUntilMs;
}

void Lockout::failed(const std::string& address, std::int64_t nowMs) {
    forgetOld(nowMs);
    Record& r = records_[address];
    r.failures.push_back(nowMs);
    if (r.failures.size() >= kBadTokensAllowed) {
        r.lockedUntilMs = nowMs + kLockoutMs;
        // The count starts again from nothing, so a new lock takes five more failures.
        r.failures.clear();
    }
}

}  // namespace rd::net
