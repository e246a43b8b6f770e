// SPDX-License-Identifier: GPL-2.0-or-later
#include "keys/gamepad_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace rd {
namespace {

// Feeds button and stick events to a GamepadKeys at made-up times and compares the key strings it
// hands back. Whether a round is on is told through setControls (a table, or null for the menus),
// and setPrompt tells it what is being asked; both are set before the presses they should affect.
// Each press or axis call carries its own time, and collect(now) then takes the keys due by that
// time, so nothing waits on a real clock. The helper here builds an extended key's string, a zero
// character and then the scan code, in two parts because a plain literal would end at the zero.
std::string nul(char scan) { return std::string(1, '\0') + scan; }

// Rows are numbered by player from 1, so row 0 stays as constructed. Within a row, entry 0 is
// unused and entries 1 to 5 are up, right, down, left and the action key. Every key differs from
// the others, so an expected list shows both which player and which control gave it.
PlayerControls reboundControls() {
    PlayerControls controls;
    controls[1] = {"", nul('H'), nul('M'), nul('P'), nul('K'), "\r"};
    controls[2] = {"", "I", "L", ",", "J", "Q"};  // player 2 rebound from W D X A, Tab
    controls[3] = {"", "8", "6", "2", "4", "+"};
    controls[4] = {"", "U", "K", "M", "H", " "};
    return controls;
}

// Collecting also consumes: a second call for the same time returns only what was pressed since
// the first. The fresh vector keeps one look's keys apart from the next.
std::vector<KeyString> collect(GamepadKeys& pads, Pit now) {
    std::vector<KeyString> out;
    pads.collect(now, out);
    return out;
}

using Keys = std::vector<KeyString>;

TEST(GamepadKeys, OutsideRoundsTheFirstControllerIsTheArrowsEnterAndEsc) {
    GamepadKeys pads;
    pads.press(1, PadButton::down, 0);
    pads.release(1, PadButton::down);
    pads.press(1, PadButton::south, 0);
    pads.release(1, PadButton::south);
    pads.press(1, PadButton::east, 0);
    pads.release(1, PadButton::east);
    pads.press(2, PadButton::up, 0);  // the others have nothing to do in the menus
    pads.release(2, PadButton::up);
    // All the buttons were let go before this first look, yet their keys are still here, in the
    // order pressed. A tap shorter than the time between two looks must not be lost.
    EXPECT_EQ(collect(pads, 0), (Keys{nul('P'), "\r", "\x1b"}));
}

TEST(GamepadKeys, InARoundControllerNDrivesPlayerNWithTheirKeys) {
    const PlayerControls controls = reboundControls();
    GamepadKeys pads;
    pads.setControls(&controls);
    // The first five follow the order of the entries in a player's row, so the expected keys read
    // like the table. East has no entry there and gives nothing: 24 presses make 20 keys.
    const PadButton order[] = {PadButton::up, PadButton::right, PadButton::down, PadButton::left, PadButton::south,
                               PadButton::east};
    for (int pad = 1; pad <= 4; ++pad) {
        for (PadButton b : order) {
            pads.press(pad, b, 0);
            pads.release(pad, b);
        }
    }
    EXPECT_EQ(collect(pads, 0), (Keys{nul('H'), nul('M'), nul('P'), nul('K'), "\r",  //
                                      "I", "L", ",", "J", "Q",                      //
                                      "8", "6", "2", "4", "+",                      //
                                      "U", "K", "M", "H", " "}));
    pads.setControls(nullptr);
    pads.press(2, PadButton::up, 0);
    EXPECT_TRUE(collect(pads, 0).empty()) << "back in the menus, controller 2 rests";
}

TEST(GamepadKeys, AHeldButtonRepeatsLikeAHeldKey) {
    const PlayerControls controls = reboundControls();
    GamepadKeys pads;
    pads.setControls(&controls);
    // Starting away from zero shows that the repeat is timed from the press and not from the start
    // of the clock.
    const Pit t0 = 1000;
    pads.press(2, PadButton::left, t0);
    EXPECT_EQ(collect(pads, t0), Keys{"J"});
    EXPECT_EQ(pads.nextDue(), t0 + kPadRepeatDelay);
    // One tick short of the delay gives nothing and the exact tick gives the key, which pins the
    // limit as inclusive. The shorter repeat interval is checked the same way below.
    EXPECT_TRUE(collect(pads, t0 + kPadRepeatDelay - 1).empty());
    EXPECT_EQ(collect(pads, t0 + kPadRepeatDelay), Keys{"J"});
    EXPECT_TRUE(collect(pads, t0 + kPadRepeatDelay + kPadRepeatInterval - 1).empty());
    EXPECT_EQ(collect(pads, t0 + kPadRepeatDelay + kPadRepeatInterval), Keys{"J"});
    // A look that comes a whole second late gives one key, not ten.
    EXPECT_EQ(collect(pads, t0 + 3 * kPitHz), Keys{"J"});
    // The button last pressed repeats; letting it go stops the repeat.
    pads.press(2, PadButton::up, t0 + 3 * kPitHz);
    EXPECT_EQ(collect(pads, t0 + 3 * kPitHz), Keys{"I"});
    pads.release(2, PadButton::up);
    // Left was never released, but the repeat does not fall back to it once up is let go.
    EXPECT_FALSE(pads.nextDue().has_value());
    EXPECT_TRUE(collect(pads, t0 + 10 * kPitHz).empty());
}

TEST(GamepadKeys, TheStickHasADeadZone) {
    const PlayerControls controls = reboundControls();
    GamepadKeys pads;
    pads.setControls(&controls);
    pads.axis(2, PadAxis::leftX, kStickDeadZone - 1, 0);
    // A negative leftY means up, so the dead zone is tried on both axes and in both directions.
    pads.axis(2, PadAxis::leftY, -(kStickDeadZone - 1), 0);
    EXPECT_TRUE(collect(pads, 0).empty()) << "a stick resting near the middle gives nothing";
    pads.axis(2, PadAxis::leftX, 32767, 0);
    EXPECT_EQ(collect(pads, 0), Keys{"L"});
    pads.axis(2, PadAxis::leftX, kStickDeadZone - 1, 0);  // still held: no new press at the edge
    EXPECT_TRUE(collect(pads, 0).empty());
    pads.axis(2, PadAxis::leftX, 0, 0);
    EXPECT_FALSE(pads.nextDue().has_value()) << "back in the middle, nothing repeats";
    // The stick jumps from one end to the other with no event in the middle, so the second call
    // has to end up and start down by itself. The value -32768 is the 16-bit minimum and has no
    // positive counterpart in that range.
    pads.axis(2, PadAxis::leftY, -32768, 0);
    pads.axis(2, PadAxis::leftY, 32767, 0);
    EXPECT_EQ(collect(pads, 0), (Keys{"I", ","}));
}

TEST(GamepadKeys, StartIsEscInARoundAndEnterInTheMenus) {
    const PlayerControls controls = reboundControls();
    GamepadKeys pads;
    pads.press(1, PadButton::start, 0);
    pads.release(1, PadButton::start);
    // Collected before the round begins, so that the Enter from the menus cannot mix with the Esc
    // expected below.
    EXPECT_EQ(collect(pads, 0), (Keys{"\r"}));
    pads.setControls(&controls);
    pads.press(3, PadButton::start, 0);  // any player may open the quit question
    pads.release(3, PadButton::start);
    EXPECT_EQ(collect(pads, 0), (Keys{"\x1b"}));
}

// A question takes its answers from every controller, in a round or not.
TEST(GamepadKeys, EveryControllerAnswersTheQuestionAsked) {
    const PlayerControls controls = reboundControls();
    struct Case {
        Prompt prompt;
        bool inRound;
        // An input that gives no key leaves no gap, so a list can be shorter than the nine inputs.
        // In the last row B is the silent one, leaving eight.
        Keys expected;  // for up, right, down, left, A, B, Start, then the stick up and right, on controller 2
    };
    const Case cases[] = {
        {Prompt::language, false, {"1", "2", "2", "1", "1", "2"}},
        {Prompt::yesNo, false, {"Y", "N"}},
        {Prompt::yesNo, true, {"Y", "N"}},
        {Prompt::anyKey, false, {}},  // controller 2 has nothing to bind in the menus
        {Prompt::none, true, {"I", "L", ",", "J", "Q", "\x1b", "I", "L"}},
    };
    const PadButton buttons[] = {PadButton::up, PadButton::right, PadButton::down, PadButton::left,
                                 PadButton::south, PadButton::east, PadButton::start};
    for (const Case& c : cases) {
        // A new object for each case, so that no held button or waiting key carries over from the
        // one before.
        GamepadKeys pads;
        pads.setControls(c.inRound ? &controls : nullptr);
        pads.setPrompt(c.prompt);
        for (PadButton b : buttons) {
            pads.press(2, b, 0);
            pads.release(2, b);
        }
        pads.axis(2, PadAxis::leftY, -32767, 0);
        // Centring the stick ends the push up before the push right starts, so each counts as one
        // separate press.
        pads.axis(2, PadAxis::leftY, 0, 0);
        pads.axis(2, PadAxis::leftX, 32767, 0);
        pads.axis(2, PadAxis::leftX, 0, 0);
        EXPECT_EQ(collect(pads, 0), c.expected) << "prompt " << static_cast<int>(c.prompt) << (c.inRound ? " in a round" : "");
    }
}

TEST(GamepadKeys, AControllerThatGoesAwayLetsGo) {
    GamepadKeys pads;
    pads.press(1, PadButton::up, 0);
    // Unlike release, this also drops the key still waiting from the press, so the look below
    // finds neither the first key nor a repeat.
    pads.releaseAll(1);
    EXPECT_TRUE(collect(pads, kPitHz).empty());
    EXPECT_FALSE(pads.nextDue().has_value());
    pads.press(0, PadButton::up, 0);  // numbers the host never gives
    // 0 and 5 lie just outside the controllers 1 to 4, one at each end.
    pads.press(5, PadButton::up, 0);
    EXPECT_TRUE(collect(pads, 0).empty());
}

// The Options screen takes its own keys from every controller's spare
// buttons; nowhere else do those buttons give a key.
TEST(GamepadKeys, TheSpareButtonsAreTheOptionsScreensKeysOnlyThere) {
    const PlayerControls controls = reboundControls();
    // The expected keys follow this order. Both triggers give G on the Options screen, so six
    // buttons make six keys but only five different ones.
    const PadButton spare[] = {PadButton::west,          PadButton::north,       PadButton::leftShoulder,
                               PadButton::rightShoulder, PadButton::leftTrigger, PadButton::rightTrigger};
    struct Case {
        Prompt prompt;
        bool inRound;
        Keys expected;  // for the spare buttons, on controller 3
    };
    const Case cases[] = {
        {Prompt::options, false, {"P", "L", "-", "+", "G", "G"}},
        {Prompt::none, false, {}},
        {Prompt::none, true, {}},
        {Prompt::anyKey, false, {}},
        {Prompt::yesNo, true, {}},
        {Prompt::language, false, {}},
    };
    for (const Case& c : cases) {
        GamepadKeys pads;
        pads.setControls(c.inRound ? &controls : nullptr);
        pads.setPrompt(c.prompt);
        for (PadButton b : spare) {
            pads.press(3, b, 0);
            pads.release(3, b);
        }
        EXPECT_EQ(collect(pads, 0), c.expected) << "prompt " << static_cast<int>(c.prompt) << (c.inRound ? " in a round" : "");
    }
    // On the Options screen the first controller still moves the cursor and chooses.
    GamepadKeys pads;
    // No controls are set, so this is the menu case: up, south and east give the same keys as they
    // do with no prompt.
    pads.setPrompt(Prompt::options);
    for (PadButton b : {PadButton::up, PadButton::south, PadButton::east}) {
        pads.press(1, b, 0);
        pads.release(1, b);
    }
    EXPECT_EQ(collect(pads, 0), (Keys{nul('H'), "\r", "\x1b"}));
}

}  // namespace
}  // namespace rd
