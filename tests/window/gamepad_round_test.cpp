// SPDX-License-Identifier: GPL-2.0-or-later
// Game controllers through SDL, in the real game on the virtual host: SDL's
// virtual joysticks stand in for two controllers, their events go through
// the window's SdlPads and GamepadKeys into the keyboard as the window host
// delivers them, and the game tells the host when a round runs.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flow/program_rig.h"
#include "keys/gamepad_keys.h"
#include "window/sdl_pads.h"

namespace rd {
namespace {

using test::kEnter;
using test::kEscape;
using test::ProgramRig;
using test::shows;
using test::Spot;
using test::When;

constexpr int kSmileyGlyph = 2;
constexpr int kPlayer2Marker = 2 + 16 * 7;  // player 2's colour on the floor

bool menuShown(const TextConsole& screen) {
    return screen.width() == 80 && screen.palette(0) == 63 && screen.charAt(18, 34) == test::kCursorGlyph &&
           shows(screen, 18, 36, "Start");
}
bool optionsShown(const TextConsole& screen) { return screen.width() == 80 && shows(screen, 1, 29, "KEYBOARD  CONFIGURATION"); }
bool playersPromptShown(const TextConsole& screen) {
    return screen.width() == 40 && shows(screen, 1, 1, "How many players?") && test::rowBlank(screen, 4);
}
bool playing(const TextConsole& screen) { return screen.width() == 40 && !shows(screen, 1, 18, "GO!!"); }

std::vector<Spot> player2Markers(const TextConsole& screen) { return test::cellsShowing(screen, kSmileyGlyph, kPlayer2Marker); }

// SDL with game controllers only (no video), and two virtual controllers.
class VirtualControllers {
  public:
    VirtualControllers() {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ok_ = SDL_Init(SDL_INIT_GAMECONTROLLER) == 0;
        if (!ok_) return;
        for (int i = 0; i < 2; ++i) {
            const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                         SDL_CONTROLLER_BUTTON_MAX, 0);
            joysticks_.push_back(SDL_JoystickOpen(device));  // to set its state; the pads open it as a controller
        }
    }
    ~VirtualControllers() {
        for (SDL_Joystick* j : joysticks_) SDL_JoystickClose(j);
        SDL_Quit();
    }
    bool ok() const { return ok_ && joysticks_.size() == 2 && joysticks_[0] != nullptr && joysticks_[1] != nullptr; }
    // Controller n's button, pressed or let go.
    void set(int controller, SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joysticks_[static_cast<std::size_t>(controller - 1)], button, down ? 1 : 0);
    }

  private:
    bool ok_ = false;
    std::vector<SDL_Joystick*> joysticks_;
};

// What the window host does with its controllers whenever it looks at its
// events: SDL's events through SdlPads and GamepadKeys into the keyboard. A
// tap is let go once its key is in, long before it would repeat.
struct PadsAtWork {
    PadsAtWork(VirtualControllers& controllers, ProgramRig& rig) : controllers_(controllers) {
        rig.watchers.push_back([this, &rig] {
            SDL_Event event;
            while (SDL_PollEvent(&event) != 0) pads.handle(event, rig.host.now());
            padOut_.clear();
            keys.collect(rig.host.now(), padOut_);
            for (const KeyString& key : padOut_) rig.machine.keyboard.push(key);
            delivered.insert(delivered.end(), padOut_.begin(), padOut_.end());
            if (tapping && !padOut_.empty()) {
                controllers_.set(tapping->first, tapping->second, false);
                tapping.reset();
            }
        });
    }
    void tap(int controller, SDL_GameControllerButton button) {
        tapping = {controller, button};
        controllers_.set(controller, button, true);
    }

    GamepadKeys keys;
    SdlPads pads{keys};
    std::vector<KeyString> delivered;
    std::optional<std::pair<int, SDL_GameControllerButton>> tapping;

  private:
    VirtualControllers& controllers_;
    std::vector<KeyString> padOut_;
};

TEST(Gamepads, ControllerTwoMovesPlayerTwoWithTheKeysReboundInOptions) {
    VirtualControllers controllers;
    ASSERT_TRUE(controllers.ok()) << SDL_GetError();

    ProgramRig rig;
    const TextConsole& screen = rig.screen();
    PadsAtWork work(controllers, rig);
    SdlPads& pads = work.pads;
    auto tap = [&](int controller, SDL_GameControllerButton button) { work.tap(controller, button); };
    int roundsTold = 0;
    rig.host.onRoundControls = [&](const PlayerControls* controls) {
        work.keys.setControls(controls);
        if (controls != nullptr) ++roundsTold;
    };

    rig.when(When::rest, "the language question", [&] { return shows(screen, 8, 1, "2 = Español"); }, [&] { rig.type({"1"}); });
    rig.when(When::rest, "the menu", [&] { return menuShown(screen); }, [&] { rig.type({test::downKey(), kEnter}); });
    // Player 2's up, right, down, left become I, L, comma, J.
    rig.when(When::rest, "the options screen", [&] { return optionsShown(screen); }, [&] {
        rig.type({test::rightKey(), kEnter, "i", test::downKey(), kEnter, "l", test::downKey(), kEnter, ",",
                  test::downKey(), kEnter, "j", kEscape});
    });
    // Outside a round controller 1 is the arrow keys and Enter: it starts the round.
    // A moment after the menu is back, when its keyboard flush is long over.
    Pit menuSince = -1;
    rig.keepAt(When::rest, "the menu again", [&] {
        if (!menuShown(screen)) return false;
        if (menuSince < 0) menuSince = rig.host.now();
        if (rig.host.now() - menuSince < kPitHz / 2) return false;
        EXPECT_EQ(pads.connected(), 2);
        tap(1, SDL_CONTROLLER_BUTTON_A);
        return true;
    });
    rig.when(When::rest, "the players prompt", [&] { return playersPromptShown(screen); },
             [&] { rig.type(test::setupKeys(2, 450, 1)); });
    rig.when(When::wait, "READY", [&] { return shows(screen, 1, 12, " R  E  A  D  Y  ? "); }, [&] { rig.type({"x"}); });
    rig.when(When::either, "GO!!", [&] { return shows(screen, 1, 18, "GO!!"); }, [] {});

    // A mouse passing over a marker hides it until the tick redraws the players.
    rig.when(When::wait, "player 2 at its start", [&] { return playing(screen) && player2Markers(screen) == std::vector<Spot>{{2, 21}}; },
             [&] { tap(2, SDL_CONTROLLER_BUTTON_DPAD_LEFT); });
    rig.when(When::wait, "player 2 one to the left", [&] { return player2Markers(screen) == std::vector<Spot>{{2, 20}}; },
             [&] { tap(2, SDL_CONTROLLER_BUTTON_DPAD_DOWN); });
    rig.when(When::wait, "player 2 one down", [&] { return player2Markers(screen) == std::vector<Spot>{{3, 20}}; },
             [&] { throw test::Enough{}; });

    EXPECT_EQ(rig.run(), ProgramRig::Outcome::stopped);
    EXPECT_EQ(work.delivered, (std::vector<KeyString>{"\r", "J", ","})) << "Enter in the menu, then player 2's own keys";
    EXPECT_EQ(roundsTold, 1) << "the game tells the host its keys when the round starts";
    EXPECT_EQ(rig.host.controls(), nullptr) << "and takes them back when the round is left";
}

// A party with controllers and no keyboard: the language question, the
// prompts of a round, Start for the quit question, B to stay and A to quit.
TEST(Gamepads, ControllersAloneAnswerEveryQuestion) {
    VirtualControllers controllers;
    ASSERT_TRUE(controllers.ok()) << SDL_GetError();

    ProgramRig rig;
    const TextConsole& screen = rig.screen();
    PadsAtWork work(controllers, rig);
    // What the window host hears from the game.
    rig.host.onRoundControls = [&](const PlayerControls* controls) { work.keys.setControls(controls); };
    rig.host.onPrompt = [&](Prompt kind) { work.keys.setPrompt(kind); };
    // Each step a moment after its screen is up, when any keyboard flush is over.
    auto step = [&](When when, std::string name, std::function<bool()> shown, int controller, SDL_GameControllerButton button) {
        Pit since = -1;
        rig.keepAt(when, std::move(name), [&, shown, controller, button, since]() mutable {
            if (!shown() || work.tapping) return false;
            if (since < 0) since = rig.host.now();
            if (rig.host.now() - since < kPitHz / 4) return false;
            work.tap(controller, button);
            return true;
        });
    };
    const auto rest = When::rest;
    step(rest, "the language question", [&] { return shows(screen, 8, 1, "2 = Español"); }, 2, SDL_CONTROLLER_BUTTON_DPAD_UP);
    step(rest, "the menu", [&] { return menuShown(screen); }, 1, SDL_CONTROLLER_BUTTON_A);
    step(rest, "the players prompt", [&] { return playersPromptShown(screen); }, 1, SDL_CONTROLLER_BUTTON_A);
    step(rest, "the mice prompt", [&] { return shows(screen, 4, 1, "How many mice?"); }, 1, SDL_CONTROLLER_BUTTON_A);
    step(rest, "the stage prompt", [&] { return shows(screen, 1, 2, "STAGE SELECT"); }, 1, SDL_CONTROLLER_BUTTON_A);
    step(When::wait, "READY", [&] { return shows(screen, 1, 12, " R  E  A  D  Y  ? "); }, 1, SDL_CONTROLLER_BUTTON_A);
    step(When::wait, "the round", [&] { return playing(screen) && test::rowBlank(screen, 1); }, 2, SDL_CONTROLLER_BUTTON_START);
    step(rest, "the quit question", [&] { return shows(screen, 1, 2, "QUIT GAME? [Y/N]"); }, 2, SDL_CONTROLLER_BUTTON_B);
    step(When::wait, "the round again", [&] { return playing(screen) && test::rowBlank(screen, 1); }, 1, SDL_CONTROLLER_BUTTON_START);
    step(rest, "the quit question again", [&] { return shows(screen, 1, 2, "QUIT GAME? [Y/N]"); }, 2, SDL_CONTROLLER_BUTTON_A);
    rig.when(rest, "the menu after the round", [&] { return menuShown(screen); }, [&] { throw test::Enough{}; });

    EXPECT_EQ(rig.run(), ProgramRig::Outcome::stopped);
    EXPECT_EQ(work.delivered, (std::vector<KeyString>{"1", "\r", "\r", "\r", "\r", "\r", "\x1b", "N", "\x1b", "Y"}));
}

}  // namespace
}  // namespace rd
