// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/virtual_host.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/text_console.h"

namespace rd {

VirtualHost::VirtualHost(double startSeconds)
    : midnight_(static_cast<Pit>(std::llround(startSeconds * static_cast<double>(kPitHz))) % kPitPerDay) {}

void VirtualHost::attach(TextConsole& console, Keyboard& keyboard) {
    console_ = &console;
    keyboard_ = &keyboard;
}

void VirtualHost::checkDeadline() {
    if (now_ > deadline) throw VirtualTimeExceeded("virtual time passed the test's deadline");
}

void VirtualHost::waitStep(Pit t) {
    // A time already behind now_ leaves the clock where it stands, so a wait never turns it back.
    if (t > now_) now_ = t;
    deliverKeys();
    if (onWait) onWait();
    checkDeadline();
}

void VirtualHost::deliverKeys() {
    if (keyboard_ == nullptr) return;
    // A key that finds the buffer full stays at the front and holds back those behind it, so their
    // order survives until a later call finds room.
    while (!script_.empty() && script_.front().at <= now_ && keyboard_->waiting() < kKeyBufferSize) {
        keyboard_->push(script_.front().key);
        script_.pop_front();
    }
}

void VirtualHost::idle() {
    // Nothing can change before the next clock tick or the next key.
    Pit next = nextClockTickAt(midnight_, now_);
    // A key held back by a full buffer may be overdue: due at 300 with now_ at 500, it counts as
    // 500, so time doesn't run backwards.
    if (!script_.empty()) next = std::min(next, std::max(script_.front().at, now_));
    now_ = next;
    deliverKeys();
    if (onIdle) onIdle();
    checkDeadline();
}

void VirtualHost::keyAt(Pit at, const KeyString& key) {
    // Inserting after equal times keeps the scripting order, and the sorted queue lets deliverKeys
    // look only at the front.
    auto pos = std::upper_bound(script_.begin(), script_.end(), at,
                                [](Pit t, const Scripted& s) { return t < s.at; });
    script_.insert(pos, Scripted{at, key});
    // A key already due goes in at once, without a wait or an idle.
    deliverKeys();
}

std::vector<ToneSegment> RecordingSink::tones() const {
    std::vector<ToneSegment> out;
    std::copy_if(segments.begin(), segments.end(), std::back_inserter(out),
                 [](const ToneSegment& s) { return s.freqHz > 0.0; });
    return out;
}

}  // namespace rd
