#pragma once
// A round set up through the game's own prompts on the virtual host, for the
// benchmarks that time what a round tick costs and what it shows.
#include <cstdlib>
#include <deque>
#include <limits>

#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "round/round_setup.h"
#include "round/round_state.h"

namespace rd::bench {

inline constexpr int kDensestStage = 8;  // 272 of the field's 420 cells are walls

// A round set up through the real prompts: four players, the cat, `mice`
// mice, stage 8 unless told.
struct BenchRound {
    rd::VirtualHost host;
    rd::Machine machine{host};
    rd::Settings settings;
    rd::RoundState round;
    std::deque<KeyString> keys;
    bool blinkKeyDue = true;

    explicit BenchRound(int mice, int stage = kDensestStage) {
        host.deadline = std::numeric_limits<rd::Pit>::max();
        settings.keyMap[1] = {"", rd::extendedKey(72), rd::extendedKey(77), rd::extendedKey(80), rd::extendedKey(75), "\r"};
        settings.keyMap[2] = {"", "W", "D", "X", "A", "\t"};
        settings.keyMap[3] = {"", "8", "6", "2", "4", "+"};
        settings.keyMap[4] = {"", "U", "K", "M", "H", " "};

        keys = {rd::extendedKey(77), rd::extendedKey(77), "\r"};  // 2 -> 4 players
        // From the offered 450 by tens (Up, Down), then by ones (Right, Left).
        const int tens = (mice - 450) / 10;
        const int ones = (mice - 450) % 10;
        for (int i = 0; i < std::abs(tens); ++i) keys.push_back(rd::extendedKey(tens < 0 ? 80 : 72));
        for (int i = 0; i < std::abs(ones); ++i) keys.push_back(rd::extendedKey(ones < 0 ? 75 : 77));
        keys.push_back("\r");
        for (int s = 1; s < stage; ++s) keys.push_back(rd::extendedKey(77));
        keys.push_back("\r");
        host.onIdle = [this] {
            if (!keys.empty() && host.keysPending() == 0 && machine.keyboard.waiting() == 0) {
                host.type(keys.front());
                keys.pop_front();
            }
        };
        host.onWait = [this] {
            if (blinkKeyDue && keys.empty() && machine.console.palette(2) == 63) {
                host.type("x");
                blinkKeyDue = false;
            }
        };
        machine.console.setWidth(40);
        rd::setRoundPalette(machine.console);
        rd::setupRound(machine, round, settings);
        host.onIdle = nullptr;
        host.onWait = nullptr;
    }
};

// The players walk and lay arrows as they would in a busy round: one key a
// tick, each player in turn.
inline KeyString playerKey(const rd::Settings& settings, std::uint64_t tick) {
    const int player = 1 + static_cast<int>(tick % 4);
    const int control = 1 + static_cast<int>((tick / 4) % 5);
    return settings.keyMap[static_cast<std::size_t>(player)][static_cast<std::size_t>(control)];
}

}  // namespace rd::bench
