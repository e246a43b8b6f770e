// SPDX-License-Identifier: GPL-2.0-or-later
#include "net_faults/hosted_game.h"

#include <cstdio>
#include <stdexcept>

#include "platform/machine.h"
#include "round/round_state.h"

namespace rd::net::faults {

// The condition is tested before the clock, so one that already holds succeeds even with no time
// left, and one more test follows the last sleep. It runs on the caller's thread, so whatever it
// reads from the game thread must be atomic or locked.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

HostedGame::HostedGame(const TwoHosts& net, std::int64_t seatHoldMs) {
    net.onHost([this, seatHoldMs] {
        ServerOptions options;
        options.seatHoldMs = seatHoldMs;
        options.address = TwoHosts::kHostAddress;
        options.port = 0;
        // The same clock stamps the tones in loop(), so their start times and the server's time
        // can be compared.
        options.hostMs = [this] { return pitToMs(real_.now()); };
        std::string error;
        server_ = Server::start(options, feed_, error);
        if (!server_) throw std::runtime_error(error);
    });
}

// The loop uses the feed and the stream, so its thread ends before the server stops. After join()
// there is nothing left to wait for.
HostedGame::~HostedGame() {
    if (game_.joinable()) game_.join();
    server_->stop(0);
}

void HostedGame::play(double seconds) {
    game_ = std::thread([this, seconds] { loop(seconds); });
}

std::vector<KeyString> HostedGame::keys() {
    const std::lock_guard lock(mutex_);
    return keys_;
}

ScreenImage HostedGame::finalScreen() {
    const std::lock_guard lock(mutex_);
    return final_;
}

void HostedGame::loop(double seconds) {
    Machine machine(stream_);
    machine.console.setWidth(80);
    const Settings settings = defaultSettings(Language::english);
    stream_.roundControls(&settings.keyMap, 3);
    // For 12 seconds this gives 388 drawn ticks, and the rest adds 32.
    const int drawn = static_cast<int>(seconds / kTickSeconds);
    const int resting = static_cast<int>(1.0 / kTickSeconds);
    Pit at10 = 0;
    Pit atLast = 0;
    std::size_t keys = 0;
    for (int t = 0; t < drawn + resting; ++t) {
        char line[32];
        if (t < drawn) {
            std::snprintf(line, sizeof line, "TICK %06d", t);
            machine.console.locate(1, 1);
            machine.console.print(line);
            std::snprintf(line, sizeof line, "KEYS %03zu", keys);
            machine.console.locate(2, 1);
            machine.console.print(line);
            // Rows 3 to 22 in turn, 40 to 79 characters, always short of the 80 columns: tick 45
            // puts 45 T's on row 8.
            machine.console.locate(3 + t % 20, 1);
            machine.console.print(std::string(40 + t % 40, static_cast<char>('A' + t % 26)));
            tick_ = t;
        } else if (t == drawn) {
            machine.console.locate(2, 20);
            machine.console.print("REST");
        }
        // At most three keys a tick; resting ticks poll too, so presses delayed by the link still
        // count.
        for (int k = 0; k < 3; ++k) {
            const KeyString key = machine.keyboard.poll();
            if (key.empty()) continue;
            ++keys;
            const std::lock_guard lock(mutex_);
            keys_.push_back(key);
        }
        if (t % 8 == 0) {
            const double now = pitToMs(real_.now());
            feed_.publishTone(Tone{now + 40, now + 55, 440.0f + static_cast<float>(t % 100)});
        }
        machine.host.tickDrawn();
        machine.speaker.play("p64");
        if (t == 10) at10 = real_.now();
        if (t == drawn - 1) atLast = real_.now();
    }
    // Both stamps follow the speaker's wait, so 388 drawn ticks give 377 whole intervals. More
    // than 11 drawn ticks are needed, and rate_ has no lock: read it after join().
    rate_ = (drawn - 1 - 10) / pitToSeconds(atLast - at10);
    const std::lock_guard lock(mutex_);
    final_ = machine.console.image();
    // The key map belongs to the local settings, so the stream lets go of it before they vanish.
    stream_.roundControls(nullptr, 0);
}

ClientOptions guestOf(const std::string& link) {
    ClientOptions o;
    std::string error;
    parseGuestLink(link, o.link, error);
    return o;
}

bool sameShown(const ScreenImage& a, const ScreenImage& b) {
    if (a.width != b.width || a.palette != b.palette) return false;
    for (int r = 1; r <= kRows; ++r) {
        // Cells beyond the shown width are not compared.
        for (int c = 1; c <= a.width; ++c) {
            if (!(a.at(r, c) == b.at(r, c))) return false;
        }
    }
    return true;
}

}  // namespace rd::net::faults
