// SPDX-License-Identifier: GPL-2.0-or-later
// What sharing the game costs, measured on the real server over the
// loopback:
//
//   build/release/bench/stream_bench bytes
//     bytes a second one guest receives in the menu's intro and in a round
//     of 900 mice with four players and the cat: the screen differences
//     and the tones as the server sends them, with the WebSocket frame
//     headers (and what permessage-deflate would make of them);
//   build/release/bench/stream_bench load [SPECTATORS] [SECONDS]
//     that round's screens published at the game's pace by a host process
//     that serves three players and SPECTATORS spectators (default 32): the
//     host's CPU for the streaming, its tick pace, and the time from a
//     player's key reaching the host to the first screen sent after it
//     (the key's effect shows in the screen of the tick that takes it);
//   build/release/bench/stream_bench capacity
//     the load run for 50, 100, 150 and 200 spectators: the pace each keeps;
//   build/release/bench/stream_bench guests PLAYER_LINK SPECTATOR_LINK [SPECTATORS]
//     three players and SPECTATORS spectators (default 32) on a real host
//     (rattledash --host), the players pressing keys now and then, until
//     standard input ends: scripts/measure-game round --host uses it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "frame_sequences.h"
#include "net/client.h"
#include "net/screen_diff.h"
#include "net/server.h"
#include "net/stream_host.h"
#include "platform/real_time.h"

namespace {

using namespace std::chrono_literals;
using rd::ScreenImage;
namespace net = rd::net;

constexpr double kTickSeconds = 18.0 * 2048 / 1193182;

// A server's WebSocket frame header (not masked) for a payload of n bytes.
std::size_t frameHeader(std::size_t n) { return n < 126 ? 2 : n < 65536 ? 4 : 10; }

// The bytes as permessage-deflate would have them, had the server offered
// it (it does not): one context for the connection, each message flushed
// to a byte boundary and the flush's 4-byte tail left off; zlib level 8,
// memory level 4, a 32 KiB window, as Beast's defaults.
class Deflater {
  public:
    Deflater() { deflateInit2(&z_, 8, Z_DEFLATED, -15, 4, Z_DEFAULT_STRATEGY); }
    ~Deflater() { deflateEnd(&z_); }
    std::size_t message(const net::Bytes& in) {
        std::vector<unsigned char> out(in.size() + 64);
        z_.next_in = const_cast<unsigned char*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        std::size_t total = 0;
        do {
            z_.next_out = out.data();
            z_.avail_out = static_cast<uInt>(out.size());
            deflate(&z_, Z_SYNC_FLUSH);
            total += out.size() - z_.avail_out;
        } while (z_.avail_out == 0);
        return total - 4 + frameHeader(total - 4);
    }

  private:
    z_stream z_{};
};

struct Stream {
    std::size_t bytes = 0;     // as sent, with the frame headers
    std::size_t deflated = 0;  // had permessage-deflate been on
    std::size_t messages = 0;
};

// What a guest that keeps up is sent: each frame's difference from the one
// before, after the tones that sounded since (when `log` has them).
Stream stream(const std::vector<ScreenImage>& frames, const rd::bench::ToneLog* log = nullptr) {
    Stream s;
    Deflater deflater;
    const ScreenImage* sent = nullptr;
    net::ScreenHeader sentHeader;
    auto count = [&](const net::Bytes& message) {
        s.bytes += message.size() + frameHeader(message.size());
        s.deflated += deflater.message(message);
        ++s.messages;
    };
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (log != nullptr && f > 0) {
            net::Tones tones;
            for (std::size_t t = log->byFrame[f - 1]; t < log->byFrame[f]; ++t) {
                const rd::ToneSegment& segment = log->tones[t];
                tones.tones.push_back({net::pitToMs(segment.start), net::pitToMs(segment.end), static_cast<float>(segment.freqHz)});
            }
            if (!tones.tones.empty()) count(net::encode(net::HostMessage{tones}));
        }
        net::Bytes message;
        const net::ScreenHeader header{0, static_cast<std::uint32_t>(f), net::pitToMs(static_cast<rd::Pit>(f) * 18 * 2048)};
        if (!net::encodeScreen(sent, sentHeader, frames[f], header.sequence, header.hostMs, message)) continue;
        count(message);
        sent = &frames[f];
        sentHeader = header;
    }
    return s;
}

int bytesMode() {
    double introSeconds = 0;
    const std::vector<ScreenImage> intro = rd::bench::introFrames(&introSeconds);
    const Stream introStream = stream(intro);
    std::printf("menu intro: %zu screens in %.2f s: %.0f B/s (%.0f B/s had permessage-deflate been on)\n", intro.size(),
                introSeconds, introStream.bytes / introSeconds, introStream.deflated / introSeconds);

    rd::bench::ToneLog log;
    const std::vector<ScreenImage> round = rd::bench::roundFrames(900, 600, &log);
    const double roundSeconds = static_cast<double>(round.size() - 1) * kTickSeconds;
    const Stream screensOnly = stream(round);
    const Stream roundStream = stream(round, &log);
    std::printf("900-mouse round: %zu ticks (%.1f s at the tick's pace), the screens and %zu tones: %.0f B/s (%.0f B/s had "
                "permessage-deflate been on); the screens alone %.0f B/s, %.0f B a tick\n",
                round.size() - 1, roundSeconds, log.tones.size(), roundStream.bytes / roundSeconds,
                roundStream.deflated / roundSeconds, screensOnly.bytes / roundSeconds,
                static_cast<double>(screensOnly.bytes) / static_cast<double>(round.size() - 1));
    std::size_t changed = 0;
    for (std::size_t f = 1; f < round.size(); ++f) {
        for (int r = 1; r <= rd::kRows; ++r) {
            for (int c = 1; c <= round[f].width; ++c) changed += round[f].at(r, c) == round[f - 1].at(r, c) ? 0 : 1;
        }
    }
    std::printf("  %.0f of the %d cells change a tick\n", static_cast<double>(changed) / static_cast<double>(round.size() - 1),
                rd::kRows * round[0].width);
    return 0;
}

// ---- The host process of the load runs ----

struct LoadResult {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    double ticksPerSecond = 0;
    double latencyP50Ms = 0, latencyP99Ms = 0, latencyMaxMs = 0;
};

// Publishes the round's screens at the game's pace for `seconds`; notes, for
// each key that arrives, how long after it the next screen is published.
void hostProcess(int reportFd, int linkFd, double seconds) {
    const std::vector<ScreenImage> round = rd::bench::roundFrames(900, 600);
    net::GameFeed feed;
    net::ServerOptions options;
    options.port = 0;
    options.spectators = 1000;
    const std::int64_t start = rd::monotonicNanos();
    options.hostMs = [start] { return static_cast<double>(rd::monotonicNanos() - start) / 1e6; };
    std::string error;
    auto server = net::Server::start(options, feed, error);
    if (!server) {
        std::fprintf(stderr, "stream_bench: %s\n", error.c_str());
        _exit(1);
    }
    const std::string links = server->playerLink() + "\n" + server->spectatorLink() + "\n";
    if (write(linkFd, links.data(), links.size()) < 0) _exit(1);
    close(linkFd);
    // Wait for the guests: the parent says go with a byte on the same pipe's partner.
    char go = 0;
    if (read(reportFd, &go, 1) != 1) _exit(1);

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const std::int64_t t0 = rd::monotonicNanos();
    const int ticks = static_cast<int>(seconds / kTickSeconds);
    std::vector<double> latencies;
    std::vector<net::ControlEvent> events;
    std::vector<std::int64_t> waiting;  // when keys arrived that no screen has followed yet
    std::int64_t lastTick = t0;
    for (int t = 0; t < ticks; ++t) {
        const std::int64_t deadline = t0 + static_cast<std::int64_t>(t * kTickSeconds * 1e9);
        rd::sleepUntilNanos(deadline);
        // The keys that came since the last look are taken in this tick.
        events.clear();
        feed.takeControls(events);
        const std::int64_t now = rd::monotonicNanos();
        for (const auto& e : events) {
            if (e.pressed) waiting.push_back(e.arrivedNs);
        }
        feed.publishScreen(round[static_cast<std::size_t>(1 + t % (round.size() - 1))], (now - start) / 1e6);
        const std::int64_t published = rd::monotonicNanos();
        // (The steady clock is CLOCK_MONOTONIC here, the same as monotonicNanos.)
        for (const std::int64_t arrived : waiting) latencies.push_back((published - arrived) / 1e6);
        waiting.clear();
        lastTick = now;
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    auto seconds_of = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    LoadResult r;
    r.cpuSeconds = seconds_of(after.ru_utime) + seconds_of(after.ru_stime) - seconds_of(before.ru_utime) -
                   seconds_of(before.ru_stime);
    r.wallSeconds = (lastTick - t0) / 1e9;
    r.ticksPerSecond = (ticks - 1) / r.wallSeconds;
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        r.latencyP50Ms = latencies[latencies.size() / 2];
        r.latencyP99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        r.latencyMaxMs = latencies.back();
    }
    if (write(reportFd, &r, sizeof r) < 0) _exit(1);
    server->stop(0);
    _exit(0);
}

// Three players and `spectators` spectators on those links, each welcomed
// (or failed).
std::vector<std::unique_ptr<net::Client>> joinGuests(const std::string& playerLink, const std::string& spectatorLink,
                                                     unsigned spectators) {
    auto options = [](const std::string& link) {
        net::ClientOptions o;
        std::string error;
        if (!net::parseGuestLink(link, o.link, error)) {
            std::fprintf(stderr, "stream_bench: %s\n", error.c_str());
            std::exit(2);
        }
        return o;
    };
    // One after the other: a guest that has not said hello yet holds one of
    // its address's few slots, and all of these come from one address.
    std::vector<std::unique_ptr<net::Client>> guests;
    for (unsigned i = 0; i < spectators + 3; ++i) {
        guests.push_back(std::make_unique<net::Client>(options(i < 3 ? playerLink : spectatorLink)));
        const auto& g = guests.back();
        while (!g->welcome() && g->state() != net::Client::State::failed) std::this_thread::sleep_for(2ms);
    }
    return guests;
}

// Note: the key's way from the guest to the feed is measured by the host from
// the moment the network hands it over; the loopback itself adds some 0.1 ms.
LoadResult load(unsigned spectators, double seconds, bool quiet) {
    int report[2], links[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, report) != 0 || pipe(links) != 0) std::exit(1);
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        close(links[0]);
        hostProcess(report[1], links[1], seconds);
    }
    close(report[1]);
    close(links[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(links[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(links[0]);
    const std::string playerLink = text.substr(0, text.find('\n'));
    const std::string spectatorLink = text.substr(text.find('\n') + 1, text.rfind('\n') - text.find('\n') - 1);
    std::vector<std::unique_ptr<net::Client>> guests = joinGuests(playerLink, spectatorLink, spectators);
    if (write(report[0], "g", 1) != 1) std::exit(1);
    // The players press keys at odd moments, each a few times a second.
    std::atomic<bool> playing{true};
    std::thread presser([&] {
        unsigned k = 0;
        while (playing) {
            guests[k % 3]->control(net::Control::left, true);
            guests[k % 3]->control(net::Control::left, false);
            ++k;
            std::this_thread::sleep_for(std::chrono::microseconds(47000 + (k * 7919) % 23000));
        }
    });
    LoadResult r;
    if (read(report[0], &r, sizeof r) != sizeof r) std::exit(1);
    playing = false;
    presser.join();
    waitpid(child, nullptr, 0);
    guests.clear();
    if (!quiet) {
        std::printf("%u spectators and 3 players, %.1f s: host CPU %.2f%% of a core for the streaming; %.4f ticks/s "
                    "(%.3f%% off the game's %.4f); key to the next screen sent: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                    spectators, r.wallSeconds, 100.0 * r.cpuSeconds / r.wallSeconds, r.ticksPerSecond,
                    100.0 * (r.ticksPerSecond * kTickSeconds - 1.0), 1.0 / kTickSeconds, r.latencyP50Ms, r.latencyP99Ms,
                    r.latencyMaxMs);
    }
    return r;
}

int guestsMode(const std::string& playerLink, const std::string& spectatorLink, unsigned spectators) {
    std::vector<std::unique_ptr<net::Client>> guests = joinGuests(playerLink, spectatorLink, spectators);
    for (auto& g : guests) {
        if (!g->welcome()) {
            std::fprintf(stderr, "stream_bench: a guest could not join: %s\n", g->failure().c_str());
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::atomic<bool> playing{true};
    std::thread presser([&] {
        unsigned k = 0;
        while (playing) {
            const auto control = static_cast<net::Control>(1 + (k / 3) % 4);
            guests[k % 3]->control(control, true);
            guests[k % 3]->control(control, false);
            ++k;
            std::this_thread::sleep_for(std::chrono::microseconds(147000 + (k * 7919) % 123000));
        }
    });
    // When the first seat and a few spectators first show each screen, on
    // this process's one clock: a spectator shows a screen later than a seat
    // by what its bundles add (the screens of 100 ms in one message, each
    // shown at its host time).
    const std::size_t watched = std::min<std::size_t>(guests.size(), 3 + 4);
    std::vector<std::unordered_map<std::size_t, double>> firstShown(watched);
    std::thread watcher([&] {
        std::vector<std::uint64_t> versions(watched, 0);
        ScreenImage screen;
        const auto start = std::chrono::steady_clock::now();
        while (playing) {
            const double now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            for (std::size_t i = 0; i < watched; ++i) {
                if ((i != 0 && i < 3) || !guests[i]->screenIfNewer(versions[i], screen)) continue;
                const std::string_view cells(reinterpret_cast<const char*>(screen.cells.data()), sizeof screen.cells);
                firstShown[i].emplace(std::hash<std::string_view>{}(cells), now);
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    char c = 0;
    while (read(0, &c, 1) > 0) {
    }
    playing = false;
    presser.join();
    watcher.join();
    std::uint64_t screens = 0;
    for (const auto& g : guests) screens += g->screensApplied();
    std::printf("%zu guests applied %llu screens\n", guests.size(), static_cast<unsigned long long>(screens));
    std::vector<double> later;
    for (std::size_t i = 3; i < watched; ++i) {
        for (const auto& [screen, at] : firstShown[i]) {
            const auto seat = firstShown[0].find(screen);
            if (seat != firstShown[0].end()) later.push_back(at - seat->second);
        }
    }
    if (!later.empty()) {
        std::sort(later.begin(), later.end());
        const auto at = [&](double q) { return later[std::min(later.size() - 1, static_cast<std::size_t>(q * later.size()))]; };
        std::printf("a spectator shows a screen after the seat: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu screens, %zu spectators)\n",
                    at(0.5), at(0.99), later.back(), later.size(), watched - 3);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "bytes";
    if (mode == "bytes") return bytesMode();
    if (mode == "load") {
        const unsigned spectators = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 32;
        const double seconds = argc > 3 ? std::stod(argv[3]) : 10.0;
        load(spectators, seconds, false);
        return 0;
    }
    if (mode == "capacity") {
        for (const unsigned n : {50u, 100u, 150u, 200u}) load(n, 10.0, false);
        return 0;
    }
    if (mode == "guests" && argc >= 4) {
        return guestsMode(argv[2], argv[3], argc > 4 ? static_cast<unsigned>(std::stoul(argv[4])) : 32);
    }
    std::fprintf(stderr, "usage: stream_bench [bytes | load [SPECTATORS] [SECONDS] | capacity | guests PLAYER_LINK SPECTATOR_LINK [SPECTATORS]]\n");
    return 2;
}
