// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Two players who play a round on stage 1 to its end by looking at the
// screen: they find the mice's lines (a mouse runs straight and bounces off
// the frame, so it sweeps one row or one column), walk over, and lay an
// arrow on that line pointing along a clear row or column into a base.
//
// They count time in the game's ticks, on a clock of their own: the wall
// clock at the game's pace of 32.37 ticks a second (the game paces itself
// to absolute deadlines on the monotonic clock, so its ticks follow it).
// Nothing the game draws or leaves out can stop that clock: a frame that
// changes only a cell or two is drawn without the markers that frame a
// larger one, and a lone mouse walking along a row draws exactly that.
// Every key they press is waited for until the screen shows what it did.
#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/pty_session.h"

namespace rd::e2e {

struct Spot {
    int row = 0, col = 0;
    friend bool operator==(const Spot&, const Spot&) = default;
    friend auto operator<=>(const Spot&, const Spot&) = default;
};

struct PlayerControls {
    std::string up, right, down, left, action;
};

class RoundAutopilot {
  public:
    // Players 1 and 2 at their start corners; `controls` indexed 1..2.
    RoundAutopilot(PtySession& game, std::array<PlayerControls, 3> controls);

    // The bases as drawn: false when there are not `players` of them.
    bool readBases(int players);
    // Plays until the side panel shows no mouse left; false once `ticks`
    // ticks of the game's time have passed without.
    bool playToTheEnd(std::size_t ticks);
    // Ticks of the game's time since the players sat down.
    std::size_t ticks() const { return now(); }

    // Presses player p's action key where the player stands, and walks,
    // keeping the model of markers and arrows in step.
    void action(int p, int presses = 1);
    bool walk(int p, Spot to);

    Spot position(int p) const { return players_[static_cast<std::size_t>(p)]; }
    std::optional<Spot> arrow(int p) const { return arrows_[static_cast<std::size_t>(p)]; }
    int arrowDir(int p) const { return dirs_[static_cast<std::size_t>(p)]; }
    int arrowsPlaced() const { return placed_; }
    std::string log() const { return log_; }

  private:
    struct Line {
        bool vertical;
        int index;  // the column of a vertical line, the row of a horizontal one
        friend auto operator<=>(const Line&, const Line&) = default;
    };
    struct Plan {
        int player;
        Spot target;
        int dir;  // 1 up, 2 right, 3 down, 4 left
        std::size_t steps;
    };

    using Frame = std::size_t;  // a tick of the game's time, on the players' clock
    Frame now() const;
    void observe(Frame frames);
    // Waits until the game has read what was typed and shows p's arrow
    // as the model has it (when no marker or arrow drawn later hides it);
    // takes the direction from the screen if it shows another.
    void confirmArrow(int p, int keys);
    // The game has read the keys typed at that frame and had the ticks to
    // take them from its keyboard.
    bool keysTaken(Frame typedAt, int keys) const;
    std::vector<Line> mouseLines() const;
    bool throughBase(const Line& line) const;
    std::optional<Plan> plan(const Line& line, int player) const;
    bool pathClear(int player, Spot from, int dir) const;
    std::vector<Spot> route(Spot from, Spot to) const;
    bool isBase(Spot c) const;
    std::optional<Spot> findMarker(int p) const;
    void execute(const Plan& plan);
    int miceLeft() const;

    PtySession& game_;
    std::chrono::steady_clock::time_point seated_;
    std::array<PlayerControls, 3> controls_;
    std::array<Spot, 3> players_{Spot{}, Spot{2, 2}, Spot{2, 21}};
    std::array<std::optional<Spot>, 3> arrows_{};
    std::array<int, 3> dirs_{0, 1, 1};
    std::vector<Spot> bases_;
    std::deque<std::pair<Frame, Spot>> seen_;
    std::map<Line, Frame> handled_;
    int placed_ = 0;
    int nextPlayer_ = 2;
    std::string log_;
};

}  // namespace rd::e2e
