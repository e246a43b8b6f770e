// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A round set up through the game's own prompts on the virtual host, for the
// benchmarks that time what a round tick costs and what it shows.
#include <limits>

#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "round/round_state.h"
#include "round/scripted_setup.h"

namespace rd::bench {

inline constexpr int kDensestStage = 8;  // 272 of the field's 420 cells are walls

// A round set up through the real prompts: four players, the cat, `mice`
// mice, stage 8 unless told.
struct BenchRound {
    rd::VirtualHost host;
    rd::Machine machine{host};
    rd::Settings settings = rd::defaultSettings(rd::Language::english);
    rd::RoundState round;

    explicit BenchRound(int mice, int stage = kDensestStage) {
        host.deadline = std::numeric_limits<rd::Pit>::max();
        rd::setupRoundByKeys(host, machine, round, settings, 4, mice, stage);
    }
};

using rd::playerKey;

}  // namespace rd::bench
