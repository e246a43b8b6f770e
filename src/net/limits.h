// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The host's limits on what guests may do, on a clock the caller gives
// (milliseconds): a guest's messages (120 a second) and presses (30 a
// second), and the addresses that keep trying wrong tokens (five in a
// minute shut one out for a minute).
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace rd::net {

inline constexpr int kKeysPerSecond = 30;
inline constexpr int kBadTokensAllowed = 5;
inline constexpr std::int64_t kBadTokenWindowMs = 60000;
inline constexpr std::int64_t kLockoutMs = 60000;

// Every message a guest sends after its hello counts against a bucket of
// 120 that refills at 120 a second: twice what a guest pressing and
// releasing at the key rate sends, with its pongs. A guest that keeps
// sending beyond it for 3 s (its bucket never back to half full) is
// flooding, and is closed.
inline constexpr int kMessagesPerSecond = 120;
inline constexpr std::int64_t kFloodMs = 3000;

// A bucket of `size` that refills at `size` a second.
class Bucket {
  public:
    explicit Bucket(int size) : size_(size), tokens_(size) {}
    bool take(std::int64_t nowMs);
    // Refilled up to now; for looking, not taking.
    double tokens(std::int64_t nowMs);

  private:
    int size_;
    double tokens_;
    std::int64_t lastMs_ = -1;
};

// A bucket of 30 presses that refills at 30 a second.
class KeyRate {
  public:
    bool take(std::int64_t nowMs) { return bucket_.take(nowMs); }

  private:
    Bucket bucket_{kKeysPerSecond};
};

// One guest's limits on what it sends, and what of its controls the game
// got: a press counts against the key rate, and is the game's only once
// the seat's room took it; a release is passed on exactly when its press
// was, whatever the rates, so that no key the game holds for the guest is
// left held.
class GuestLimits {
  public:
    enum class Verdict { take, drop, flood };
    // Every message: within the guest's rate, beyond it (the message does
    // nothing, but a release still lets go), or a flood (close the guest).
    Verdict message(std::int64_t nowMs);
    // A press within the key rate, to be offered to the game.
    bool press(std::int64_t nowMs) { return keys_.take(nowMs); }
    // Whether the game holds this control for the guest; set when the game
    // took its press, cleared when it took its release.
    bool held(int control) const { return (held_ & (1u << control)) != 0; }
    void setHeld(int control, bool held) { held ? held_ |= 1u << control : held_ &= ~(1u << control); }
    void releasedAll() { held_ = 0; }

  private:
    Bucket messages_{kMessagesPerSecond};
    KeyRate keys_;
    std::int64_t overSinceMs_ = -1;
    unsigned held_ = 0;
};

class Lockout {
  public:
    bool lockedOut(const std::string& address, std::int64_t nowMs) { return lockedForMs(address, nowMs) > 0; }
    // How long the address stays shut out, 0 when it is not.
    std::int64_t lockedForMs(const std::string& address, std::int64_t nowMs);
    // A wrong token from this address; true when it shuts the address out.
    bool failed(const std::string& address, std::int64_t nowMs);

  private:
    struct Record {
        std::deque<std::int64_t> failures;
        std::int64_t lockedUntilMs = 0;
    };
    void forgetOld(std::int64_t nowMs);
    std::map<std::string, Record> records_;
};

}  // namespace rd::net
