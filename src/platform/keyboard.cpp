// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keyboard.h"

#include <algorithm>
#include <cassert>

namespace rd {

namespace {
// An empty poll that follows this many others with no wait and no key
// between them belongs to a loop that does nothing but poll: the host may
// then rest until something can change. (A loop that has just emptied the
// keyboard, or read a key, looks again at once: every recording is paced
// so.)
constexpr int kSpinningPolls = 4;
}  // namespace

KeyString extendedKey(unsigned char scanCode) {
    KeyString key(1, '\0');
    key += static_cast<char>(scanCode);
    return key;
}

KeyString Keyboard::poll() {
    // A loop that spins must rest once a pass (Machine::idle), or it keeps
    // the machine busy and the screen unshown.
    assert(!spun_ && "a loop that only polls polls again without Machine::idle");
    if (looked_) looked_();
    if (waits_ != nullptr && *waits_ != seenWaits_) {
        seenWaits_ = *waits_;
        emptyPolls_ = 0;
    }
    if (!buffer_.empty()) {
        emptyPolls_ = 0;
        return take();
    }
    spun_ = ++emptyPolls_ >= kSpinningPolls;
    return {};
}

bool Keyboard::takeSpin() {
    const bool spun = spun_;
    spun_ = false;
    return spun;
}

bool Keyboard::enter(const KeyString& key, Seat seat) {
    if (key.empty()) return true;
    if (buffer_.size() >= kKeyBufferSize) return false;
    buffer_.push_back({key, seat});
    ++in_;
    if (arrived_) arrived_(key);
    return true;
}

bool Keyboard::push(const KeyString& key, Seat seat) {
    if (translate_ && !key.empty()) return enter(translate_(key), seat);
    return enter(key, seat);
}

bool Keyboard::offer(const KeyString& key, Seat seat) {
    if (room() < 1 + kRoomForPeople) return false;
    return enter(key, seat);
}

std::size_t Keyboard::room() const {
    const std::size_t taken = buffer_.size() + heldBack_;
    return taken >= kKeyBufferSize ? 0 : kKeyBufferSize - taken;
}

std::size_t Keyboard::waitingFrom(Seat seat) const {
    return static_cast<std::size_t>(
        std::count_if(buffer_.begin(), buffer_.end(), [seat](const Waiting& w) { return w.seat == seat; }));
}

void Keyboard::restart() {
    buffer_.clear();
    out_ = in_;
    if (waits_ != nullptr) seenWaits_ = *waits_;
    emptyPolls_ = 0;
    spun_ = false;
}

KeyString Keyboard::take() {
    if (buffer_.empty()) return {};
    KeyString key = std::move(buffer_.front().key);
    buffer_.pop_front();
    ++out_;
    return key;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto code = static_cast<unsigned char>(c);
        unsigned char to = code;
        if (code >= 'a' && code <= 'z') to = static_cast<unsigned char>(code - 'a' + 'A');
        switch (code) {
            case 132: to = 142; break;  // a diaeresis
            case 148: to = 153; break;  // o diaeresis
            case 129: to = 154; break;  // u diaeresis
            case 130: to = 144; break;  // e acute
            case 164: to = 165; break;  // n tilde
            case 134: to = 143; break;  // a ring
            case 135: to = 128; break;  // c cedilla
            default: break;
        }
        c = static_cast<char>(to);
    }
    return out;
}

}  // namespace rd
