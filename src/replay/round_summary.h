// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One line per round for a replay's report, read off the screen the way a
// spectator reads it: the stage number from the stage prompt, the players
// from the side panel's labels, the mice from its figure at the start, the
// scores from the panel at the round's last tick.
#include <array>
#include <string>

namespace rd {
class TextConsole;
}

namespace rd::replay {

class RoundSummary {
  public:
    // At a wait or idle outside a round: remembers the stage prompt's number.
    void look(const TextConsole& console);
    // The round starts (its screen is drawn), at each of its ticks, and at its end.
    void start(const TextConsole& console);
    void tick(const TextConsole& console);
    // "round 2: stage 5, 3 players, 450 mice: 160 140 150" ("quit at ..."
    // for a round left with mice running, "stopped at ..." when the replay
    // ended in it).
    std::string end(int round, bool stopped = false) const;

  private:
    int stage_ = 0;
    int players_ = 0;
    int mice_ = 0;
    int left_ = 0;
    std::array<int, 5> scores_{};
};

}  // namespace rd::replay
