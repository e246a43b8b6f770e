// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The game on the host's side of the faulty link, for the network tests: a
// real-time host shared through the streaming host and the guests' server,
// and a loop paced by the speaker as a round is. Each tick it draws its
// count ("TICK 000123") and a moving line, and the keys it took so far
// ("KEYS 007"), takes the players' keys and now and then sends a tone. It
// stops drawing for its last second, saying "REST", so the guests settle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/client.h"
#include "net/game_feed.h"
#include "net/server.h"
#include "net/stream_host.h"
#include "net_faults/two_hosts.h"
#include "platform/headless_host.h"

namespace rd::net::faults {

using namespace std::chrono_literals;

// Polls `done` every few milliseconds until it holds or `limit` passes.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The tick of the game as "p64" paces it: 18 speaker units.
inline constexpr double kTickSeconds = 18.0 * 2048 / 1193182;

class HostedGame {
  public:
    // The server listens on the host's side of `net`, and holds a seat away
    // for its guest for seatHoldMs.
    explicit HostedGame(const TwoHosts& net, std::int64_t seatHoldMs = kSeatKeptMs);
    ~HostedGame();

    const Server& server() const { return *server_; }
    GameFeed& feed() { return feed_; }

    // Plays `seconds` of drawn ticks, then the second of rest, on a thread of its own.
    void play(double seconds);
    void join() { game_.join(); }

    int tick() const { return tick_; }
    // Ticks a second from the 10th tick to the last drawn one.
    double ticksPerSecond() const { return rate_; }
    std::vector<KeyString> keys();
    ScreenImage finalScreen();

  private:
    void loop(double seconds);

    GameFeed feed_;
    HeadlessHost real_;
    StreamHost stream_{real_, feed_};
    std::unique_ptr<Server> server_;
    std::thread game_;
    std::atomic<int> tick_{0};
    double rate_ = 0;
    std::mutex mutex_;
    std::vector<KeyString> keys_;
    ScreenImage final_;
};

ClientOptions guestOf(const std::string& link);
bool sameShown(const ScreenImage& a, const ScreenImage& b);

inline void expectThePace(const HostedGame& game) {
    const double nominal = 1.0 / kTickSeconds;
    EXPECT_NEAR(game.ticksPerSecond(), nominal, nominal * 0.005) << "the host's pace";
}

}  // namespace rd::net::faults
