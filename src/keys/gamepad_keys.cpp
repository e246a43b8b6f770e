// SPDX-License-Identifier: GPL-2.0-or-later
#include "keys/gamepad_keys.h"

#include <algorithm>
#include <utility>

namespace rd {

namespace {

// Once held, a stick is let go only nearer the middle, so one resting at the
// edge of the dead zone does not chatter.
constexpr int kStickRelease = kStickDeadZone * 3 / 4;

// Pads count from 1 and pads_ has kMaxPads + 1 entries, so a pad number is its own index. down()
// and up() index without a check, which is why the public calls ask here first.
bool validPad(int pad) { return pad >= 1 && pad <= kMaxPads; }

}  // namespace

// The first state that applies decides: the question asked, then the round's controls, then the
// menus. An empty string means the input gives nothing at present. collect() asks this, not
// press(), so a press waiting in pressed_ gets the meaning of the moment it is collected.
KeyString GamepadKeys::keyFor(int pad, int input) const {
    // The stick's directions follow the 13 buttons in PadButton's own order, so taking 13 off
    // folds them onto the d-pad: input 13 is up, 16 is left.
    const auto button = static_cast<PadButton>(input >= kStickFirst ? input - kStickFirst : input);
    if (prompt_ == Prompt::language) {
        switch (button) {
            case PadButton::up:
            case PadButton::left: return "1";
            case PadButton::right:
            case PadButton::down: return "2";
            default: return {};
        }
    }
    if (prompt_ == Prompt::yesNo) {
        switch (button) {
            case PadButton::south: return "Y";
            case PadButton::east: return "N";
            default: return {};
        }
    }
    // Unlike the two questions above, this one falls through for the inputs it does not name.
    if (prompt_ == Prompt::options) {
        switch (button) {
            case PadButton::west: return "P";
            case PadButton::north: return "L";
            case PadButton::leftShoulder: return "-";
            case PadButton::rightShoulder: return "+";
            case PadButton::leftTrigger:
            case PadButton::rightTrigger: return "G";
            default: break;  // the arrows, Enter and Esc as in the menus
        }
    }
    if (controls_ != nullptr) {
        // Control 1 up, 2 right, 3 down, 4 left, 5 action, as the round counts them.
        const auto& keys = (*controls_)[static_cast<std::size_t>(pad)];
        switch (button) {
            case PadButton::up: return keys[1];
            case PadButton::right: return keys[2];
            case PadButton::down: return keys[3];
            case PadButton::left: return keys[4];
            case PadButton::south: return keys[5];
            case PadButton::start: return KeyString(kKeyEsc);
            default: return {};
        }
    }
    // Outside a round the other controllers only answer the questions handled above.
    if (pad != 1) return {};
    switch (button) {
        case PadButton::up: return KeyString(kKeyUp);
        case PadButton::right: return KeyString(kKeyRight);
        case PadButton::down: return KeyString(kKeyDown);
        case PadButton::left: return KeyString(kKeyLeft);
        case PadButton::south: return KeyString(kKeyEnter);
        case PadButton::east: return KeyString(kKeyEsc);
        case PadButton::start: return KeyString(kKeyEnter);
        default: return {};
    }
}

void GamepadKeys::down(int pad, int input, Pit now) {
    Pad& p = pads_[static_cast<std::size_t>(pad)];
    // A repeated press of a held input is dropped, so it neither queues a second key nor restarts
    // the repeat delay.
    if (p.held[static_cast<std::size_t>(input)]) return;
    p.held[static_cast<std::size_t>(input)] = true;
    // The newest press takes over the repeat. An older input still held stays silent, even after
    // the newer one is let go.
    p.repeating = input;
    p.nextRepeat = now + kPadRepeatDelay;
    pressed_.emplace_back(pad, input);
}

// The press stays in pressed_, so a tap that begins and ends between two collects still gives its
// key.
void GamepadKeys::up(int pad, int input) {
    Pad& p = pads_[static_cast<std::size_t>(pad)];
    p.held[static_cast<std::size_t>(input)] = false;
    if (p.repeating == input) p.repeating = -1;  // a keyboard too stops repeating when that key is let go
}

void GamepadKeys::press(int pad, PadButton button, Pit now) {
    if (validPad(pad)) down(pad, static_cast<int>(button), now);
}

void GamepadKeys::release(int pad, PadButton button) {
    if (validPad(pad)) up(pad, static_cast<int>(button));
}

// One value moves both directions of the axis. With the dead zone at 12000 and the release at
// 9000, a stick at 13000 is held, at 10000 it stays as it was, and at 8000 it is let go.
void GamepadKeys::axis(int pad, PadAxis axis, int value, Pit now) {
    if (!validPad(pad)) return;
    const int negative = kStickFirst + static_cast<int>(axis == PadAxis::leftX ? PadButton::left : PadButton::up);
    const int positive = kStickFirst + static_cast<int>(axis == PadAxis::leftX ? PadButton::right : PadButton::down);
    const Pad& p = pads_[static_cast<std::size_t>(pad)];
    auto follow = [&](int input, int amount) {
        const bool held = p.held[static_cast<std::size_t>(input)];
        if (!held && amount > kStickDeadZone) down(pad, input, now);
        else if (held && amount < kStickRelease) up(pad, input);
    };
    follow(negative, -value);
    follow(positive, value);
}

void GamepadKeys::releaseAll(int pad) {
    if (!validPad(pad)) return;
    pads_[static_cast<std::size_t>(pad)] = Pad{};
    // Presses not yet collected go too, so a controller that has gone types nothing more.
    std::erase_if(pressed_, [pad](const auto& press) { return press.first == pad; });
}

void GamepadKeys::collect(Pit now, std::vector<KeyString>& out) {
    for (const auto& [pad, input] : pressed_) {
        KeyString key = keyFor(pad, input);
        if (!key.empty()) out.push_back(std::move(key));
    }
    pressed_.clear();
    for (int pad = 1; pad <= kMaxPads; ++pad) {
        Pad& p = pads_[static_cast<std::size_t>(pad)];
        if (p.repeating < 0 || now < p.nextRepeat) continue;
        // Looked up anew for each repeat, so a button held while the prompt or the controls change
        // repeats as its new key.
        KeyString key = keyFor(pad, p.repeating);
        // The beat below moves on even when there is no key to give, so the input does not stay
        // due.
        if (!key.empty()) out.push_back(std::move(key));
        // Repeats keep their beat; a look that comes late gives one repeat, not a burst.
        p.nextRepeat = now - p.nextRepeat >= kPadRepeatInterval ? now + kPadRepeatInterval
                                                                : p.nextRepeat + kPadRepeatInterval;
    }
}

std::optional<Pit> GamepadKeys::nextDue() const {
    std::optional<Pit> due;
    // Time 0 is already past for a running clock: a waiting press is due at once.
    if (!pressed_.empty()) return Pit{0};
    for (int pad = 1; pad <= kMaxPads; ++pad) {
        const Pad& p = pads_[static_cast<std::size_t>(pad)];
        if (p.repeating >= 0 && (!due || p.nextRepeat < *due)) due = p.nextRepeat;
    }
    return due;
}

}  // namespace rd
