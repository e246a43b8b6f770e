// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a guest does with what its host says, the same in every client: the
// host's clock mapped onto the guest's, when each tone sounds, which screen
// shows, when the link counts as lost, when to try again and when to give
// up, and what goes back to the host. Pure rules on the clock the caller
// gives (its own steady milliseconds): the network around it only carries
// bytes, so every rule here is tested on virtual time, against the same
// table of cases as the guest page's JavaScript (src/net/guest/session.js),
// which follows the same rules line by line (docs/remote-play.md, "One guest
// behaviour").
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "net/screen_diff.h"
#include "platform/text_console.h"

namespace rd::net {

// The host says something at least every second; this long without a
// word, the link counts as lost.
inline constexpr double kHostSilentMs = 3000;
// How long a host keeps a seat for its resume token once it is away, unless
// the host says otherwise (the `seat` message).
inline constexpr double kDefaultSeatHoldMs = 60000;

// Host time onto this guest's clock: the smallest `arrival - hostTime` seen,
// aged. Between samples it grows by kAgePerMs of the time passed (500 ppm,
// well beyond the drift of two quartz clocks), so a clock that runs ahead of
// the host's never makes tones late; a smaller sample replaces it at once.
class HostClock {
  public:
    static constexpr double kAgePerMs = 0.0005;

    void heard(double hostMs, double nowMs);
    bool known() const { return known_; }
    // This guest's time minus the host's, as of `nowMs`.
    double offsetAt(double nowMs) const;
    void reset() { known_ = false; }

  private:
    bool known_ = false;
    double base_ = 0;
    double baseAt_ = 0;
};

// A tone on this guest's clock.
struct ScheduledTone {
    double startMs = 0;
    double endMs = 0;
    float freqHz = 0;
    double hostStartMs = 0;
    double arrivedMs = 0;
    friend bool operator==(const ScheduledTone&, const ScheduledTone&) = default;
};

// When the host's tones sound here: at `start + offset + delay`, the delay
// small and adaptive. A late tone raises the delay at once by what it
// missed and a little more, so that it and the tones after it play whole and
// in rhythm; a tone beyond saving (its end more than the largest delay ago)
// is dropped and changes nothing. Between tunes, once a second at most, the
// delay comes down by what every tone of the last tune had to spare (less a
// margin), 5 ms a second at most. Never a tone before the end of the last.
class ToneTimer {
  public:
    static constexpr double kStartDelayMs = 60;
    static constexpr double kMinDelayMs = 30;
    static constexpr double kMaxDelayMs = 300;
    static constexpr double kGrowExtraMs = 15;
    static constexpr double kSpareMs = 20;
    static constexpr double kShrinkMsPerSecond = 5;

    explicit ToneTimer(double nowMs = 0) : lastCheckMs_(nowMs) {}

    // One message's tones, in order of start, arrived at `nowMs`.
    void add(const std::vector<Tone>& tones, const HostClock& clock, double nowMs, std::vector<ScheduledTone>& out);
    // A host time's moment here, with the delay (a spectator's screens keep
    // time with its tones); a late one raises the delay as a late tone does.
    double due(double hostMs, const HostClock& clock, double nowMs);
    // Called now and then: between tunes the delay comes down.
    void tick(double nowMs);
    // A new connection: nothing scheduled is in the way of what comes.
    void reset() { scheduledUntilMs_ = 0; }

    double delayMs() const { return delayMs_; }
    struct Stats {
        std::uint64_t played = 0, dropped = 0, clipped = 0, late = 0;
    };
    const Stats& stats() const { return stats_; }

  private:
    void late(double missedMs, double nowMs);

    double delayMs_ = kStartDelayMs;
    double scheduledUntilMs_ = 0;
    double lastCheckMs_ = 0;
    double spareMs_ = std::numeric_limits<double>::infinity();
    Stats stats_;
};

// The growing pause between two tries to reach a host that went quiet.
double retryDelayMs(unsigned attempt);

enum class GuestState : std::uint8_t {
    connecting,  // the first connection is being made
    joined,      // welcomed: a seat or a spectator's place
    waiting,     // the host fell silent or the link broke: trying again
    lost,        // the host stayed out of reach past its seat hold: given up
    ended,       // the host said goodbye (or refused)
    failed,      // never reached the host
};
const char* guestStateName(GuestState state);

struct GuestConfig {
    Token token;
    bool player = true;  // the player link (#p=)
    std::string name;
    Token resume;  // from an earlier run (zero for none)
};

class GuestCore {
  public:
    GuestCore(const GuestConfig& config, double nowMs);

    // ---- The network's side ----
    // Whether to open a connection now; the caller then calls connecting().
    bool wantsConnection(double nowMs) const;
    void connecting(double nowMs);
    // The connection is open: the hello to send.
    Bytes opened(double nowMs);
    // A message from the host; what to answer goes into `replies`.
    void received(std::span<const std::uint8_t> bytes, double nowMs, std::vector<Bytes>& replies);
    // The connection closed, or could not be made (`why`, in one line).
    void closed(double nowMs, const std::string& why);
    // Time passes. True when the open connection is to be closed now (the
    // host fell silent); closed() is then not needed.
    bool tick(double nowMs);
    // A control of this guest's seat: the message, or nothing when there is
    // no seat to play (a spectator, a link that is down, a game that ended).
    std::optional<Bytes> control(Control control, bool pressed) const;

    // ---- What the guest shows ----
    GuestState state() const { return state_; }
    bool open() const { return open_; }
    const std::optional<Welcome>& welcome() const { return welcome_; }
    // The seat played (2..4), 0 while watching.
    int seat() const { return seat_; }
    // The resume token to keep for this game (zero: keep none), and a number
    // that changes whenever it does.
    const Token& resume() const { return resume_; }
    std::uint64_t resumeVersion() const { return resumeVersion_; }
    // The seat held for this guest before was gone when it came back.
    bool seatGivenUp() const { return seatGivenUp_; }
    double holdMs() const { return holdMs_; }
    const Seats& seats() const { return seats_; }
    const std::optional<End>& ended() const { return end_; }
    const std::string& failure() const { return failure_; }
    // The screen to show at `nowMs` (a spectator's screens keep their host
    // times), and a number that grows with every new one.
    const ScreenImage& screen(double nowMs);
    std::uint64_t screenVersion() const { return screenVersion_; }
    // Tones scheduled since the last call, on this guest's clock.
    void takeTones(std::vector<ScheduledTone>& out);
    // The tones as the host sent them since the last call (the newest 512), for tests.
    void takeHeardTones(std::vector<Tone>& out);
    const HostClock& clock() const { return clock_; }
    const ToneTimer& tones() const { return tones_; }
    std::uint64_t malformed() const { return malformed_; }

  private:
    void handle(const HostMessage& message, double nowMs, std::vector<Bytes>& replies, bool bundled);
    void screenMessage(std::span<const std::uint8_t> bytes, double nowMs, bool bundled);
    // The link is down (closed, never made, or silent): try again or give up.
    void broken(double nowMs, const std::string& why);
    void giveUpIfDue(double nowMs);
    void setResume(const Token& token);

    GuestConfig config_;
    GuestState state_ = GuestState::connecting;
    bool open_ = false;
    bool trying_ = false;  // a connection is being made
    double connectAtMs_ = 0;
    double openedAtMs_ = 0;
    double lastHeardMs_ = 0;
    double lostSinceMs_ = 0;
    unsigned attempt_ = 0;
    bool askedToResume_ = false;

    std::optional<Welcome> welcome_;
    int seat_ = 0;
    Token resume_;
    std::uint64_t resumeVersion_ = 0;
    bool seatGivenUp_ = false;
    double holdMs_ = kDefaultSeatHoldMs;
    Seats seats_;
    std::optional<End> end_;
    std::string failure_;
    std::uint64_t malformed_ = 0;

    HostClock clock_;
    ToneTimer tones_;
    std::vector<ScheduledTone> scheduled_;
    std::deque<Tone> heard_;

    // The screen as the messages so far make it, and what is shown.
    ScreenImage netScreen_;
    ScreenHeader netHeader_;
    bool haveScreen_ = false;
    ScreenImage shown_;
    std::uint64_t screenVersion_ = 0;
    struct Due {
        double atMs;
        ScreenImage screen;
    };
    std::deque<Due> due_;  // a spectator's screens waiting for their time
};

}  // namespace rd::net
