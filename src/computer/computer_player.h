// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A computer player: one seat's five controls, pressed at a person's pace,
// from what the round screen shows. Each tick it reads the screen (the
// host gives it the Sight), keeps track of the mice, the cat, the arrows
// and its own marker and arrow, and now and then thinks again: it follows
// every mouse it tracks along its path on the board without its own arrow
// (the flow map) and weighs each cell and direction for the arrow: the
// mice that would step onto it once the arrow can be there, and what they
// would be worth where the arrow sends them against where they run now (its
// own base a mouse more, another's a mouse less, a loop nothing). The best
// is the most mice won a tick of the walk and of the time the arrow is
// likely to stay, less what the arrow as it lies would still win; it walks
// there, lays the arrow and turns it, and moves it again as the flows
// change. When nothing in its reach is worth the walk while mice still run
// round loops that no base ends (the endgame), it goes after those loops
// however far: an arrow on a loop meets every mouse on it, so it lays its
// arrow where the loop's mice are sent home, or, where no single arrow
// does that, herds them first onto a loop from which one does, holding the
// arrow there until the loop's mice have come by. Its own choices (slips of
// the finger, the spacing of its presses) come from its own generator; it
// never touches the game's.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "computer/flow_map.h"
#include "computer/mouse_tracker.h"
#include "computer/sight.h"
#include "platform/pit_time.h"

namespace rd::computer {

enum class Level { easy = 1, normal = 2, hard = 3 };

// How a level plays.
struct Style {
    double pressesPerSecond = 7;  // at most
    int reach = 500;              // the farthest cell it considers for its arrow, in steps
    int readyCap = 64;          // ticks: a place the arrow takes longer to reach is judged as if it were there by then
    int horizon = 128;          // ticks of the mice's paths it follows
    double halfLife = 96;       // ticks: a mouse caught this much later counts half
    double stayHalfLife = 16;   // ticks its arrow is expected to stay where it is laid (half of the times)
    int thinkTicks = 1;         // how often it thinks again (at the most)
    double slips = 0;           // the share of its steps that go a wrong way
    int memory = 8;             // screens that tell it which way mice run (0: it sees only where they are)
    bool watchesCat = false;    // sends the cat off when it heads for its base, keeps still when it heads for another's
    int endgameThinkTicks = 8;  // endgame: how often it looks for loops again (at the most)
    int endgameAfter = 128;     // endgame: ticks without a mouse caught before the loops come first
    bool loopsWhenIdle = true;  // endgame: it looks for loops whenever nothing in reach is worth doing
    int endgameMemory = 8;      // endgame: screens that tell it which way the last mice run
};
Style styleOf(Level level);

// A seat's player as the host drives it: told of each round's start, shown
// each tick's screen, asked for a control and told when one was entered.
class SeatPlayer {
  public:
    virtual ~SeatPlayer() = default;
    // A round starts; `players` take part.
    virtual void roundStarts(int players) = 0;
    // The tick's screen, at host time `now`: the control (1 up, 2 right,
    // 3 down, 4 left, 5 action) it would press in this tick, or 0. The key
    // goes in at one of the tick's waits, once mayPress allows.
    virtual int want(const Sight& sight, Pit now) = 0;
    // Whether a key of its own may go in at `at`: never sooner after the
    // last than its rate allows.
    virtual bool mayPress(Pit at) const {
        (void)at;
        return true;
    }
    // The control went into the keyboard at `now`.
    virtual void pressed(int control, Pit now) = 0;
};

// A small generator of the player's own (splitmix64).
class OwnRandom {
  public:
    explicit OwnRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    int below(int n) { return static_cast<int>(unit() * n); }

  private:
    std::uint64_t state_;
};

// The time between two presses at `perSecond`, in host time.
inline Pit pressInterval(double perSecond) { return static_cast<Pit>(static_cast<double>(kPitHz) / perSecond); }

class ComputerPlayer : public SeatPlayer {
  public:
    ComputerPlayer(int seat, const Style& style, std::uint64_t seed);

    void roundStarts(int players) override;
    int want(const Sight& sight, Pit now) override;
    bool mayPress(Pit at) const override { return at >= lastPress_ + interval_; }
    void pressed(int control, Pit now) override;

    // For tests: where it believes its marker and its arrow are, and its plan.
    int position() const { return pos_; }
    int arrowCell() const { return arrowCell_; }
    int arrowDir() const { return arrowDir_; }
    int targetCell() const { return plan_ ? plan_->cell : 0; }
    int targetDir() const { return plan_ ? plan_->dir : 0; }
    bool inEndgame() const { return endgamePlan_; }
    const MouseTracker& mice() const { return mice_; }

  private:
    struct Plan {
        int cell = 0;
        int dir = 0;  // the direction the arrow is to give
    };
    void see(const Sight& sight);
    void watchCat(const Sight& sight);
    // The shortest walk from the marker to every cell.
    void searchWalks();
    // What a mouse that ends with `owner` is worth to this player.
    double worthOf(int owner) const;
    double discount(int ticks) const {
        return ticks >= 0 && ticks < static_cast<int>(discount_.size()) ? discount_[static_cast<std::size_t>(ticks)]
                                                                        : 0.0;
    }
    // Follows every tracked mouse on the board without this player's arrow.
    void gather();
    // What laying (or turning) the arrow to give `dir` at `cell` is worth,
    // over keeping it as it lies: in mice, and in mice a tick of the time
    // it takes and the arrow is likely to stay.
    struct Gain {
        double net = 0;
        double rate = 0;
        double mice = 0;  // net, before the cost of the presses
    };
    Gain gain(int cell, int dir) const;
    // The best place and direction for the arrow, or none worth the walk.
    std::optional<Plan> plan();
    // Whether another player's arrow lies at `cell`: its own arrow goes
    // elsewhere, as two arrows on one cell show only one of them.
    bool othersArrow(int cell) const {
        return cell != arrowCell_ && terrain_.arrow[static_cast<std::size_t>(cell)] != 0;
    }
    // The endgame: the best place and direction for the arrow to bring home
    // the mice that run round loops, however far, or none.
    std::optional<Plan> endgame();
    // What a mouse that an arrow at `cell` giving `dir` meets is worth to
    // this player where the arrow sends it: home or into
    // another's base (at once, or once the arrow is taken up), or onto a
    // loop, whose worth `values` tell.
    double sentWorth(int cell, int dir, const std::vector<float>& values) const;
    // A walk to the cell beside its base nearest the marker.
    std::optional<Plan> towardsBase() const;
    // The control that takes the plan one press further (0: it is done).
    int stepOfPlan();
    // Where the cat is heading within a few steps: the owner of the base it
    // enters, or 0.
    int catHeadsFor() const;
    int slip(int control);

    int seat_;
    Style style_;
    OwnRandom random_;
    Pit interval_;
    double pressTicks_;  // ticks from one press to the next, on the average
    int ticksFor(int presses) const { return static_cast<int>(std::lround(pressTicks_ * presses)); }
    std::array<float, 1024> discount_{};
    std::array<float, 1024> stays_{};  // how likely a laid arrow still lies where it was laid, by ticks since

    Terrain terrain_;
    MouseTracker mice_;
    bool started_ = false;
    int screens_ = 0;
    int players_ = 2;
    double othersWeight_ = 1;
    int pos_ = 0;
    int lostStep_ = 0;  // the step it took while it could not see its marker
    int arrowCell_ = 0;
    int arrowDir_ = 1;  // as an actor takes it: a first arrow points up
    std::optional<Plan> plan_;
    bool endgamePlan_ = false;  // the running plan is the endgame's
    int holdTicks_ = 0;         // how long a laid endgame arrow is to stay, until its loop's mice came by
    int holdUntil_ = 0;         // the screen until which it holds its arrow where it lies
    int sincePlan_ = 1 << 20;
    int sinceEndgame_ = 1 << 20;
    // Places that did not work: where its arrow lay a good while and its
    // score did not rise, whatever the mice seemed to do there. Until the
    // screen kept for each (cell, direction), no plan takes them.
    std::array<int, kCells * 5> barrenUntil_{};
    bool barren(int cell, int dir) const { return barrenUntil_[static_cast<std::size_t>(cell * 5 + dir)] > screens_; }
    int arrowSince_ = 0;        // the screen its arrow came to lie as it lies
    int lastCatch_ = 0;         // the last screen its score rose
    int lastLeft_ = 0;          // the side panel's mice left, as last seen
    int sinceCaught_ = 0;       // ticks since that figure last fell
    int firstLeft_ = 0;         // the mice of the round
    bool engaged_ = false;      // it went after the loops this round
    bool watchesWays_ = false;  // it came to follow each mouse's way this round
    bool truce_ = false;        // the round went so long without a catch that any base will do
    int planAge_ = 0;           // ticks since the running plan was chosen
    int planTicks_ = 0;         // how long it holds against better ones
    Pit nextPress_ = 0;
    Pit lastPress_ = -(Pit{1} << 40);
    int myScore_ = 0;
    int catCell_ = 0;
    int catDir_ = 0;

    // Scratch of the planner, kept to spare allocations.
    FlowMap flows_;
    std::array<int, kCells> dist_{};
    std::array<int, kCells> parent_{};
    std::array<int, kCells> readyAt_{};
    std::array<int, kCells> seen_{};
    std::array<float, kCells> gathered_{};  // mice an arrow there would turn, each as likely and as soon as it comes
    std::array<float, kCells> forgone_{};   // what those mice were worth where they ran
    std::vector<double> keepGathered_;      // the same for the arrow as it lies, by the tick it turns them
    std::vector<double> keepForgone_;
    double keepWorth_ = 0;  // a mouse the arrow as it lies turns
    double keepCost_ = 0;   // what the arrow as it lies costs, over the mice it turns
    double trapWorth_ = 0;  // a mouse it holds round a loop of its own is worth this once let go
    // Scratch of the endgame.
    std::vector<float> loopMass_;   // the mice on each loop
    std::vector<float> loopValue_;  // what a mouse on each loop is worth, with the arrows it may lay in turn
    struct Sent {
        std::uint8_t owner = 0;  // the base an arrow here sends mice into, or 0
        std::uint8_t after = 0;  // the base they run into once the arrow is taken up, or 0
        std::int16_t loop = -1;  // else the loop they then run round
    };
    std::array<std::array<Sent, 5>, kCells> sent_{};
    int stamp_ = 0;
};

}  // namespace rd::computer
