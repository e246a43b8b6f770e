#pragma once
// A computer player: one seat's five controls, pressed at a person's pace,
// from what the round screen shows. Each tick it reads the screen (the
// host gives it the Sight), keeps track of the mice, the cat, the arrows
// and its own marker and arrow, and now and then plans: where its arrow
// would send the most mice into its own base (and the fewest into the
// others'), counting only mice it expects to pass there once the arrow can
// be in place; then it walks there, lays the arrow and turns it. Its own
// choices (slips of the finger, the spacing of its presses) come from its
// own generator; it never touches the game's.
#include <array>
#include <cstdint>
#include <optional>

#include "computer/mouse_tracker.h"
#include "computer/sight.h"
#include "platform/pit_time.h"

namespace rd::computer {

enum class Level { easy = 1, normal = 2, hard = 3 };

// How a level plays.
struct Style {
    double pressesPerSecond = 7;  // at most
    int lookAhead = 48;           // ticks of the mice's paths it follows
    int reach = 12;               // the farthest cell it considers for its arrow, in steps
    int replanTicks = 8;          // how often it thinks again while a plan runs
    double slips = 0.05;          // the share of presses that hit a wrong control
    bool watchesCat = false;      // sends the cat off when it heads for its base, keeps still when it heads for another's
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
    // 3 down, 4 left, 5 action) it would press now, or 0.
    virtual int want(const Sight& sight, Pit now) = 0;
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
    void pressed(int control, Pit now) override;

    // For tests: where it believes its marker and its arrow are, and its plan.
    int position() const { return pos_; }
    int arrowCell() const { return arrowCell_; }
    int arrowDir() const { return arrowDir_; }
    int targetCell() const { return plan_ ? plan_->cell : 0; }
    int targetDir() const { return plan_ ? plan_->dir : 0; }
    const MouseTracker& mice() const { return mice_; }

  private:
    struct Plan {
        int cell = 0;
        int dir = 0;  // the direction the arrow is to give
        double value = 0;
    };
    void see(const Sight& sight);
    void watchCat(const Sight& sight);
    // The shortest walk from the marker to every cell.
    void searchWalks();
    // The best place and direction for the arrow, or none worth the walk.
    std::optional<Plan> plan();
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
    int ticksPerPress_;

    Terrain terrain_;
    MouseTracker mice_;
    bool started_ = false;
    int pos_ = 0;
    int arrowCell_ = 0;
    int arrowDir_ = 1;  // as an actor takes it: a first arrow points up
    std::optional<Plan> plan_;
    double keepValue_ = 0;
    int sincePlan_ = 1 << 20;
    Pit nextPress_ = 0;
    int myScore_ = 0;
    int catCell_ = 0;
    int catDir_ = 0;

    // Scratch of the planner, kept to spare allocations.
    std::array<int, kCells> dist_{};
    std::array<int, kCells> parent_{};
    std::array<int, kCells> readyAt_{};
    std::array<int, kCells> lastVisit_{};
    std::array<int, kCells> visitStamp_{};
    std::array<float, kCells> toMine_{};
    std::array<float, kCells> toOther_{};
    std::array<float, kCells> through_{};
    int stamp_ = 0;
};

}  // namespace rd::computer
