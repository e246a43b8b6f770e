// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Game controllers as keys, shared by every host that has them (the window,
// the web page). In a round controller n drives player n: its d-pad or left
// stick gives that player's up, right, down and left keys as bound in
// Options, its south button (A, cross) the action key, Start is Esc (the
// quit question). Outside rounds controller 1 is the arrow keys, A and
// Start are Enter and B is Esc, so a party can start a round without the
// keyboard. While the game asks a question (Host::prompt), every
// controller answers it: the language with the d-pad or the stick, up or
// left for "1" (English), down or right for "2" (Español), at once, as the
// keys answer it with no cursor to move first; yes or no with A for "Y"
// (which both languages take) and B for "N"; on the Options screen, X and
// Y for P and L (how many players the computer plays, and how well), the
// shoulder buttons for - and + (how much the cat eats) and either trigger
// for G (the cat on or off). A held button or stick repeats as a
// held key does (the first key at once, the next after half a second, then
// ten a second), in the host's time, so a paused or slow frame rate does
// not change it.
//
// The host numbers its controllers 1..4, tells this class what they do and
// delivers what collect() gives to the keyboard like any other key. SDL's
// game controllers (window/sdl_pads.cpp) and the web's "standard" gamepad
// layout name the same buttons: d-pad up/down/left/right (web buttons 12,
// 13, 14, 15), south A (0), east B (1), Start (9), west X (2), north Y (3),
// the shoulders (4, 5), the triggers (6, 7; SDL's are axes, which
// window/sdl_pads.cpp turns into presses), the left stick's axes (0, 1).
#include <array>
#include <optional>
#include <vector>

#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/pit_time.h"

namespace rd {

inline constexpr int kMaxPads = 4;

enum class PadButton {
    up,
    right,
    down,
    left,
    south,
    east,
    start,
    west,
    north,
    leftShoulder,
    rightShoulder,
    leftTrigger,
    rightTrigger
};
enum class PadAxis { leftX, leftY };  // SDL's and the web's sign: negative is left and up

// Of the axis range -32768..32767: a stick nearer the middle is let go.
inline constexpr int kStickDeadZone = 12000;
// The keyboard's typematic: the first repeat after 500 ms, then 10 a second.
inline constexpr Pit kPadRepeatDelay = kPitHz / 2;
inline constexpr Pit kPadRepeatInterval = kPitHz / 10;

class GamepadKeys {
  public:
    // The players' keys while a round runs, nullptr outside rounds. The
    // controls must stay valid until the next call.
    void setControls(const PlayerControls* controls) { controls_ = controls; }
    bool inRound() const { return controls_ != nullptr; }
    // The question the game waits on, Prompt::none when it asks nothing.
    void setPrompt(Prompt prompt) { prompt_ = prompt; }

    // pad: 1..4. Events for other numbers are ignored.
    void press(int pad, PadButton button, Pit now);
    void release(int pad, PadButton button);
    // A stick beyond the dead zone holds its direction, as a d-pad button.
    void axis(int pad, PadAxis axis, int value, Pit now);
    // The controller went away: whatever it held is let go.
    void releaseAll(int pad);

    // Appends the keys due by now: presses in the order they came, then
    // repeats of the buttons held.
    void collect(Pit now, std::vector<KeyString>& out);
    // When the next repeat falls due (for the host's wait), if one is held.
    std::optional<Pit> nextDue() const;

  private:
    // The buttons 0..12 (PadButton), then the stick's four directions.
    static constexpr int kStickFirst = static_cast<int>(PadButton::rightTrigger) + 1;
    static constexpr int kInputs = kStickFirst + 4;
    struct Pad {
        std::array<bool, kInputs> held{};
        int repeating = -1;  // the input last pressed while it is still held, as a keyboard repeats
        Pit nextRepeat = 0;
    };
    KeyString keyFor(int pad, int input) const;
    void down(int pad, int input, Pit now);
    void up(int pad, int input);

    const PlayerControls* controls_ = nullptr;
    Prompt prompt_ = Prompt::none;
    std::array<Pad, kMaxPads + 1> pads_{};  // index 0 unused, as the players are counted
    std::vector<std::pair<int, int>> pressed_;  // (pad, input) since the last collect
};

}  // namespace rd
