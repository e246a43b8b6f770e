// SPDX-License-Identifier: GPL-2.0-or-later
#include "window/sdl_pads.h"

#include <optional>

namespace rd {

namespace {

// Gives each SDL game controller a numbered slot and passes its buttons, sticks and triggers to
// the GamepadKeys object under that number. Events come in through handle: a device event fills or
// empties a slot, and an input event is matched to its slot by instance id, then translated and
// forwarded. Buttons without a counterpart are dropped. Emptying a slot also releases all its
// number held, so no key stays down after its controller has gone.
std::optional<PadButton> padButton(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::up;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::right;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::down;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::left;
        case SDL_CONTROLLER_BUTTON_A: return PadButton::south;
        case SDL_CONTROLLER_BUTTON_B: return PadButton::east;
        case SDL_CONTROLLER_BUTTON_START: return PadButton::start;
        case SDL_CONTROLLER_BUTTON_X: return PadButton::west;
        case SDL_CONTROLLER_BUTTON_Y: return PadButton::north;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::leftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::rightShoulder;
        default: return std::nullopt;
    }
}

// A trigger (0..32767) pressed halfway is a press; let go to a quarter, a
// release, so one resting near the middle does not chatter.
constexpr int kTriggerPressed = 16384;
// Between the two limits nothing is sent: a trigger pressed at 17000 and eased to 12000 stays
// pressed until it reaches 8192.
constexpr int kTriggerReleased = 8192;

}  // namespace

// An earlier closeAll leaves only empty slots, so this second pass does nothing.
SdlPads::~SdlPads() { closeAll(); }

void SdlPads::closeAll() {
    for (int pad = 1; pad <= kMaxPads; ++pad) {
        Slot& slot = slots_[static_cast<std::size_t>(pad)];
        if (slot.controller == nullptr) continue;
        SDL_GameControllerClose(slot.controller);
        slot = Slot{};
        keys_.releaseAll(pad);
    }
}

int SdlPads::slotOf(SDL_JoystickID id) const {
    for (int pad = 1; pad <= kMaxPads; ++pad) {
        // The null test matters as well as the id: an empty slot holds -1, which is also what SDL
        // returns for a device it cannot identify.
        if (slots_[static_cast<std::size_t>(pad)].controller != nullptr && slots_[static_cast<std::size_t>(pad)].id == id) return pad;
    }
    return 0;
}

int SdlPads::connected() const {
    int count = 0;
    for (int pad = 1; pad <= kMaxPads; ++pad) count += slots_[static_cast<std::size_t>(pad)].controller != nullptr ? 1 : 0;
    return count;
}

void SdlPads::open(int deviceIndex) {
    // SDL can announce a controller more than once; a second slot would make one controller play
    // as two.
    if (slotOf(SDL_JoystickGetDeviceInstanceID(deviceIndex)) != 0) return;  // already taken
    for (int pad = 1; pad <= kMaxPads; ++pad) {
        Slot& slot = slots_[static_cast<std::size_t>(pad)];
        if (slot.controller != nullptr) continue;
        slot.controller = SDL_GameControllerOpen(deviceIndex);
        if (slot.controller == nullptr) return;  // it went away again, or is no controller after all
        // The device index shifts as controllers come and go, so the slot keeps the instance id,
        // which later events carry.
        slot.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot.controller));
        SDL_GameControllerSetPlayerIndex(slot.controller, pad - 1);  // the player lights, where it has them
        return;
    }
    // A fifth controller has no player to drive.
}

void SdlPads::close(SDL_JoystickID id) {
    const int pad = slotOf(id);
    if (pad == 0) return;
    Slot& slot = slots_[static_cast<std::size_t>(pad)];
    SDL_GameControllerClose(slot.controller);
    slot = Slot{};
    keys_.releaseAll(pad);
}

bool SdlPads::handle(const SDL_Event& event, Pit now) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // Here which is a device index; in the removal event below it is an instance id.
            open(event.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            close(event.cdevice.which);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const int pad = slotOf(event.cbutton.which);
            const auto button = padButton(event.cbutton.button);
            // Still true: the event was a controller's, even if nobody uses it.
            if (pad == 0 || !button) return true;
            if (event.type == SDL_CONTROLLERBUTTONDOWN) keys_.press(pad, *button, now);
            else keys_.release(pad, *button);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const int pad = slotOf(event.caxis.which);
            if (pad == 0) return true;
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) keys_.axis(pad, PadAxis::leftX, event.caxis.value, now);
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) keys_.axis(pad, PadAxis::leftY, event.caxis.value, now);
            const bool left = event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT;
            if (left || event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
                const PadButton trigger = left ? PadButton::leftTrigger : PadButton::rightTrigger;
                // No trigger state is kept here, so each further motion above the limit calls
                // press again.
                if (event.caxis.value >= kTriggerPressed) keys_.press(pad, trigger, now);
                else if (event.caxis.value <= kTriggerReleased) keys_.release(pad, trigger);
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace rd
