#pragma once
// The host's limits on what guests may do, on a clock the caller gives
// (milliseconds): a seat's presses (30 a second), and the addresses that
// keep trying wrong tokens (five in a minute shut one out for a minute).
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace rd::net {

inline constexpr int kKeysPerSecond = 30;
inline constexpr int kBadTokensAllowed = 5;
inline constexpr std::int64_t kBadTokenWindowMs = 60000;
inline constexpr std::int64_t kLockoutMs = 60000;

// A bucket of 30 presses that refills at 30 a second.
class KeyRate {
  public:
    bool take(std::int64_t nowMs);

  private:
    double tokens_ = kKeysPerSecond;
    std::int64_t lastMs_ = -1;
};

class Lockout {
  public:
    bool lockedOut(const std::string& address, std::int64_t nowMs);
    // A wrong token from this address.
    void failed(const std::string& address, std::int64_t nowMs);

  private:
    struct Record {
        std::deque<std::int64_t> failures;
        std::int64_t lockedUntilMs = 0;
    };
    void forgetOld(std::int64_t nowMs);
    std::map<std::string, Record> records_;
};

}  // namespace rd::net
