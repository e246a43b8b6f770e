// SPDX-License-Identifier: GPL-2.0-or-later
// The computer players' league: seeded rounds on the virtual host at full
// speed, each level against each other and against two baselines (a
// player who never presses a key, and one who presses random controls at
// the rate of the player it meets), on random stages with 450 mice, the cat
// on in half of the rounds (or in all, or in none), two and four players.
// For every pairing it prints the share of rounds the first won (a tie
// counts half) and its mean share of the mice caught, each with a 95 %
// interval, and with the cat on, the mice it ate from each side a round;
// and how long the rounds took: how many reached the cap, and the median
// and 95th percentile of their lengths in ticks and in seconds of play.
//
//   computer_league [--rounds N] [--threads T] [--ticks CAP] [--players 2|4|both]
//                   [--cat on|off|both] [--only A-B[,C-D...]] [--mice N] [--stage S] [--show]
//
// A round ends with its last mouse or after CAP ticks (default 20000, about
// ten minutes of play); the scores then stand as they are. --mice (default
// 450) and --stage (default: a random one a seed) set the rounds. Two
// rounds share each seed (the stage, the bases, the mice) with the seats
// swapped, so a seat's luck counts for both sides. Rounds are independent
// and run on T threads (default: every core). --show prints every round.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "computer/computer_host.h"
#include "computer/computer_player.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "round/round_state.h"
#include "round/scripted_setup.h"
#include "round/tick_loop.h"

namespace {

using rd::computer::ComputerPlayer;
using rd::computer::Level;
using rd::computer::OwnRandom;
using rd::computer::SeatPlayer;

// Presses a random control whenever its rate allows.
class RandomPresser : public SeatPlayer {
  public:
    RandomPresser(double perSecond, std::uint64_t seed)
        : interval_(rd::computer::pressInterval(perSecond)), random_(seed) {}
    void roundStarts(int) override { next_ = 0; }
    int want(const rd::computer::Sight&, rd::Pit now) override { return now >= next_ ? 1 + random_.below(5) : 0; }
    void pressed(int, rd::Pit now) override { next_ = now + interval_; }

  private:
    rd::Pit interval_;
    OwnRandom random_;
    rd::Pit next_ = 0;
};

enum class Kind { none, random, easy, normal, hard };
const char* nameOf(Kind kind) {
    switch (kind) {
        case Kind::none: return "none";
        case Kind::random: return "random";
        case Kind::easy: return "easy";
        case Kind::normal: return "normal";
        case Kind::hard: return "hard";
    }
    return "?";
}
double rateOf(Kind kind) {
    switch (kind) {
        case Kind::easy: return rd::computer::styleOf(Level::easy).pressesPerSecond;
        case Kind::normal: return rd::computer::styleOf(Level::normal).pressesPerSecond;
        case Kind::hard: return rd::computer::styleOf(Level::hard).pressesPerSecond;
        default: return rd::computer::styleOf(Level::easy).pressesPerSecond;
    }
}

std::unique_ptr<SeatPlayer> playerOf(Kind kind, Kind opponent, int seat, std::uint64_t seed) {
    switch (kind) {
        case Kind::none: return nullptr;
        case Kind::random: return std::make_unique<RandomPresser>(rateOf(opponent), seed);
        case Kind::easy: return std::make_unique<ComputerPlayer>(seat, rd::computer::styleOf(Level::easy), seed);
        case Kind::normal: return std::make_unique<ComputerPlayer>(seat, rd::computer::styleOf(Level::normal), seed);
        case Kind::hard: return std::make_unique<ComputerPlayer>(seat, rd::computer::styleOf(Level::hard), seed);
    }
    return nullptr;
}

struct Outcome {
    double won = 0;    // 1, 0.5 for a tie, 0
    double share = 0;  // of the mice caught
    long ticks = 0;
    double seconds = 0;  // of play, on the host's clock
    bool capped = false;
    std::array<int, 2> eaten{};  // by the cat, from each side
    std::string shown;           // the round in one line, for --show
};

// One round: side A in the odd seats when `swapped` is false, else in the even ones.
Outcome playOne(Kind a, Kind b, int players, bool cat, std::uint64_t seed, bool swapped, long tickCap, int mice,
                int stageWanted) {
    rd::VirtualHost host;
    host.deadline = std::numeric_limits<rd::Pit>::max();
    rd::computer::ComputerHost computers(host, seed);
    rd::Machine machine(computers);
    machine.rng.seed(static_cast<double>(seed % 86400));
    rd::Settings settings = rd::defaultSettings(rd::Language::english);
    settings.firstActor = cat ? 0 : 1;
    auto sideOf = [&](int seat) { return static_cast<std::size_t>(((seat % 2 == 1) != swapped) ? 0 : 1); };
    for (int seat = 1; seat <= players; ++seat) {
        const bool isA = sideOf(seat) == 0;
        computers.playSeat(seat,
                           playerOf(isA ? a : b, isA ? b : a, seat, seed * 31 + static_cast<std::uint64_t>(seat)));
    }
    OwnRandom stagePick(seed);
    const int picked = 1 + stagePick.below(16);
    const int stage = stageWanted != 0 ? stageWanted : picked;
    rd::RoundState round;
    rd::setupRoundByKeys(host, machine, round, settings, players, mice, stage);
    computers.roundControls(&settings.keyMap, players);
    Outcome outcome;
    std::array<int, 5> last{};
    const rd::Pit began = host.now();
    while (outcome.ticks < tickCap && rd::playTick(machine, round, settings) == rd::TickResult::running) {
        ++outcome.ticks;
        for (int seat = 1; seat <= players; ++seat) {
            const auto s = static_cast<std::size_t>(seat);
            if (round.score[s] < last[s]) outcome.eaten[sideOf(seat)] += last[s] - round.score[s];
            last[s] = round.score[s];
        }
    }
    outcome.capped = round.miceLeft > 0;
    outcome.seconds = rd::pitToSeconds(host.now() - began);
    computers.roundControls(nullptr, 0);

    std::array<int, 2> best{-1, -1};
    std::array<int, 2> total{0, 0};
    std::string scores;
    for (int seat = 1; seat <= players; ++seat) {
        const std::size_t side = sideOf(seat);
        const int score = round.score[static_cast<std::size_t>(seat)];
        best[side] = std::max(best[side], score);
        total[side] += score;
        scores += " " + std::to_string(score) + (side == 0 ? "a" : "b");
    }
    outcome.won = best[0] > best[1] ? 1.0 : best[0] == best[1] ? 0.5 : 0.0;
    const int caught = total[0] + total[1];
    outcome.share = caught > 0 ? static_cast<double>(total[0]) / caught : 0.5;
    char line[160];
    std::snprintf(line, sizeof line, "  seed %llu stage %d cat %s: scores%s, %d left after %ld ticks\n",
                  static_cast<unsigned long long>(seed), stage, cat ? "on" : "off", scores.c_str(), round.miceLeft,
                  outcome.ticks);
    outcome.shown = line;
    return outcome;
}

struct Interval {
    double mean = 0;
    double low = 0;
    double high = 0;
};
Interval meanInterval(const std::vector<double>& values) {
    const double n = static_cast<double>(values.size());
    double sum = 0;
    for (double v : values) sum += v;
    const double mean = sum / n;
    double sq = 0;
    for (double v : values) sq += (v - mean) * (v - mean);
    const double sd = values.size() > 1 ? std::sqrt(sq / (n - 1)) : 0;
    const double half = 1.96 * sd / std::sqrt(n);
    return {mean, std::max(0.0, mean - half), std::min(1.0, mean + half)};
}

// The value below which a share `q` of the sorted `values` lie.
double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

struct Pairing {
    Kind a;
    Kind b;
    int players;
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 200;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    long tickCap = 20000;
    std::string playersWanted = "both";
    std::string catWanted = "both";
    std::string only;
    bool show = false;
    int mice = 450;
    int stage = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--rounds" && value) rounds = std::atoi(argv[++i]);
        else if (arg == "--threads" && value) threads = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (arg == "--ticks" && value) tickCap = std::atol(argv[++i]);
        else if (arg == "--players" && value) playersWanted = argv[++i];
        else if (arg == "--cat" && value) catWanted = argv[++i];
        else if (arg == "--only" && value) only = argv[++i];
        else if (arg == "--mice" && value) mice = std::atoi(argv[++i]);
        else if (arg == "--stage" && value) stage = std::atoi(argv[++i]);
        else if (arg == "--show") show = true;
        else {
            std::fprintf(
                stderr,
                "usage: computer_league [--rounds N] [--threads T] [--ticks CAP] [--players 2|4|both]\n"
                "                       [--cat on|off|both] [--only A-B[,C-D...]] [--mice N] [--stage S] [--show]\n");
            return 2;
        }
    }
    if (catWanted != "on" && catWanted != "off" && catWanted != "both") {
        std::fprintf(stderr, "computer_league: --cat is on, off or both\n");
        return 2;
    }
    rounds = std::max(2, rounds / 2 * 2);
    threads = std::max(1u, threads);

    const std::vector<Kind> kinds = {Kind::hard, Kind::normal, Kind::easy, Kind::random, Kind::none};
    // The league's pairings, or those --only names (A-B[,C-D...]; a level
    // may also meet itself, as in hard-hard).
    std::vector<std::pair<Kind, Kind>> wanted;
    if (only.empty()) {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            for (std::size_t j = i + 1; j < kinds.size(); ++j) wanted.emplace_back(kinds[i], kinds[j]);
        }
    } else {
        auto kindNamed = [&](const std::string& name) -> std::optional<Kind> {
            for (Kind kind : kinds) {
                if (name == nameOf(kind)) return kind;
            }
            return std::nullopt;
        };
        std::size_t from = 0;
        while (from <= only.size()) {
            const std::size_t comma = std::min(only.find(',', from), only.size());
            const std::string item = only.substr(from, comma - from);
            const std::size_t dash = item.find('-');
            const auto a = dash == std::string::npos ? std::nullopt : kindNamed(item.substr(0, dash));
            const auto b = dash == std::string::npos ? std::nullopt : kindNamed(item.substr(dash + 1));
            if (!a || !b) {
                std::fprintf(stderr, "computer_league: --only takes pairings such as hard-normal,easy-easy\n");
                return 2;
            }
            wanted.emplace_back(*a, *b);
            from = comma + 1;
        }
    }
    std::vector<Pairing> pairings;
    for (int players : {2, 4}) {
        if (playersWanted != "both" && std::to_string(players) != playersWanted) continue;
        for (const auto& [a, b] : wanted) pairings.push_back({a, b, players});
    }

    std::printf("%-14s %7s %4s %6s  %-22s %-22s %6s  %-19s  %s\n", "pairing", "players", "cat", "rounds",
                "won by first (95 %)", "mice share (95 %)", "capped", "ticks (s) med / p95", "cat ate a round");
    for (const Pairing& pairing : pairings) {
        std::vector<Outcome> outcomes(static_cast<std::size_t>(rounds));
        std::atomic<int> next{0};
        auto catOf = [&](int r) { return catWanted == "both" ? (r / 2) % 2 == 0 : catWanted == "on"; };
        auto work = [&] {
            for (int r = next++; r < rounds; r = next++) {
                const std::uint64_t seed =
                    1000003ull * static_cast<std::uint64_t>(r / 2 + 1) + static_cast<std::uint64_t>(pairing.players);
                outcomes[static_cast<std::size_t>(r)] =
                    playOne(pairing.a, pairing.b, pairing.players, catOf(r), seed, r % 2 == 1, tickCap, mice, stage);
            }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
        for (std::thread& t : pool) t.join();
        std::vector<double> won, share, ticks, seconds;
        int capped = 0;
        std::array<double, 2> eaten{};
        int catRounds = 0;
        for (int r = 0; r < rounds; ++r) {
            const Outcome& o = outcomes[static_cast<std::size_t>(r)];
            won.push_back(o.won);
            share.push_back(o.share);
            ticks.push_back(static_cast<double>(o.ticks));
            seconds.push_back(o.seconds);
            capped += o.capped ? 1 : 0;
            if (catOf(r)) {
                ++catRounds;
                eaten[0] += o.eaten[0];
                eaten[1] += o.eaten[1];
            }
            if (show) std::fputs(o.shown.c_str(), stdout);
        }
        const Interval w = meanInterval(won);
        const Interval s = meanInterval(share);
        const std::string name = std::string(nameOf(pairing.a)) + "-" + nameOf(pairing.b);
        std::string ate = "-";
        if (catRounds > 0) {
            char text[40];
            std::snprintf(text, sizeof text, "%.1f / %.1f", eaten[0] / catRounds, eaten[1] / catRounds);
            ate = text;
        }
        char lengths[48];
        std::snprintf(lengths, sizeof lengths, "%.0f (%.0f) / %.0f (%.0f)", quantile(ticks, 0.5),
                      quantile(seconds, 0.5), quantile(ticks, 0.95), quantile(seconds, 0.95));
        std::printf("%-14s %7d %4s %6d  %5.1f %% [%5.1f, %5.1f]  %5.1f %% [%5.1f, %5.1f]  %6d  %-19s  %s\n",
                    name.c_str(), pairing.players, catWanted.c_str(), rounds, 100 * w.mean, 100 * w.low, 100 * w.high,
                    100 * s.mean, 100 * s.low, 100 * s.high, capped, lengths, ate.c_str());
        std::fflush(stdout);
    }
    return 0;
}
