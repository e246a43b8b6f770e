// SPDX-License-Identifier: GPL-2.0-or-later
// Controllers numbered as they come and go, through SDL's virtual joysticks.
#include "window/sdl_pads.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

namespace rd {
namespace {

class Controllers : public ::testing::Test {
  protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        // pads_ is a member and outlives TearDown, so its controllers are closed here, while SDL
        // is still running.
        pads_.closeAll();
        for (SDL_Joystick* j : handles_) {
            if (j != nullptr) SDL_JoystickClose(j);
        }
        SDL_Quit();
    }

    // A controller is plugged in: returns its handle, to press its buttons with.
    SDL_Joystick* plug() {
        const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        SDL_Joystick* j = SDL_JoystickOpen(device);
        handles_.push_back(j);
        pump();
        return j;
    }
    void unplug(SDL_Joystick* j) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        for (SDL_Joystick*& h : handles_) {
            if (h == j) h = nullptr;
        }
        SDL_JoystickClose(j);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        }
        pump();
    }
    // A press and a release of a button; the keys it gave.
    std::vector<KeyString> tap(SDL_Joystick* j, SDL_GameControllerButton button) {
        SDL_JoystickSetVirtualButton(j, button, 1);
        pump();
        SDL_JoystickSetVirtualButton(j, button, 0);
        pump();
        std::vector<KeyString> out;
        keys_.collect(0, out);
        return out;
    }
    // A trigger pulled to `value` (0..32767, as a controller's trigger
    // reads: SDL takes a joystick's whole range for it); the keys it gave.
    std::vector<KeyString> pull(SDL_Joystick* j, SDL_GameControllerAxis trigger, int value) {
        SDL_JoystickSetVirtualAxis(j, trigger, static_cast<Sint16>(2 * value - 32768));
        pump();
        std::vector<KeyString> out;
        keys_.collect(0, out);
        return out;
    }
    void pump() {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) pads_.handle(event, 0);
    }

    GamepadKeys keys_;
    SdlPads pads_{keys_};
    std::vector<SDL_Joystick*> handles_;
};

TEST_F(Controllers, TakeTheLowestFreeNumberAsTheyArePluggedInAndOut) {
    PlayerControls controls;
    // Slot 1 is what the d-pad's up gives and slot 5 what A gives. Players count from 1, so the
    // second controller's A yields "act2".
    for (int p = 1; p <= 4; ++p) controls[static_cast<std::size_t>(p)] = {"", "up" + std::to_string(p), "", "", "", "act" + std::to_string(p)};
    keys_.setControls(&controls);

    SDL_Joystick* first = plug();
    SDL_Joystick* second = plug();
    EXPECT_EQ(pads_.connected(), 2);
    EXPECT_EQ(tap(first, SDL_CONTROLLER_BUTTON_DPAD_UP), std::vector<KeyString>{"up1"});
    EXPECT_EQ(tap(second, SDL_CONTROLLER_BUTTON_A), std::vector<KeyString>{"act2"});
    EXPECT_TRUE(tap(second, SDL_CONTROLLER_BUTTON_X).empty()) << "a button without a use gives nothing";

    unplug(first);
    EXPECT_EQ(pads_.connected(), 1);
    EXPECT_EQ(tap(second, SDL_CONTROLLER_BUTTON_DPAD_UP), std::vector<KeyString>{"up2"}) << "the others keep their numbers";
    SDL_Joystick* third = plug();  // plugged during the game
    EXPECT_EQ(tap(third, SDL_CONTROLLER_BUTTON_DPAD_UP), std::vector<KeyString>{"up1"}) << "the free number 1";
}

// On the Options screen a controller's spare buttons are its keys: X and
// Y the computer players' P and L, the shoulders - and +, a trigger
// pulled halfway G; the d-pad and A still move and choose.
TEST_F(Controllers, OnTheOptionsScreenTheSpareButtonsAreItsKeys) {
    SDL_Joystick* first = plug();
    SDL_Joystick* second = plug();
    keys_.setPrompt(Prompt::options);
    using Keys = std::vector<KeyString>;
    EXPECT_EQ(tap(first, SDL_CONTROLLER_BUTTON_X), Keys{"P"});
    EXPECT_EQ(tap(second, SDL_CONTROLLER_BUTTON_Y), Keys{"L"});
    EXPECT_EQ(tap(first, SDL_CONTROLLER_BUTTON_LEFTSHOULDER), Keys{"-"});
    EXPECT_EQ(tap(first, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), Keys{"+"});
    EXPECT_EQ(tap(first, SDL_CONTROLLER_BUTTON_DPAD_DOWN), Keys{std::string(1, '\0') + 'P'});
    EXPECT_TRUE(pull(second, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 12000).empty()) << "not halfway yet";
    EXPECT_EQ(pull(second, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000), Keys{"G"});
    EXPECT_TRUE(pull(second, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 12000).empty()) << "held, not let go";
    EXPECT_TRUE(pull(second, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0).empty());
    EXPECT_EQ(pull(second, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), Keys{"G"}) << "let go, a second pull";
    EXPECT_EQ(pull(first, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767), Keys{"G"});
    // Elsewhere in the menus they do nothing.
    keys_.setPrompt(Prompt::none);
    EXPECT_TRUE(tap(first, SDL_CONTROLLER_BUTTON_X).empty());
    EXPECT_TRUE(tap(first, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER).empty());
}

}  // namespace
}  // namespace rd
