// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the keys a terminal sends enter the keyboard. A full buffer drops a
// key as the PC's does, so however much arrives, no more keys wait than the
// keyboard can hold.
//
// An Esc reaches the game late and may bring the next key with it: the
// decoder holds a lone Esc back until it knows no sequence follows, and
// tmux and GNU screen hold it until the next key comes, then send both at
// once. On the PC the Esc would have opened the quit question before that
// key came, and the question's flush, which empties the keyboard of what
// was typed in the same tick, would have left the key for the question to
// read. So keys that arrive while an Esc waits in the keyboard (or came in
// with it) are held here until the game has taken that Esc and waited once,
// one Esc at a time, in the order they came. Held keys count as waiting:
// what the keyboard has no room for is dropped at once.
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/keyboard.h"

namespace rd {

class KeyIntake {
  public:
    // Keys decoded from what the terminal sent, in order, while the game
    // waits or idles (a host takes in keys nowhere else).
    void arrive(const std::vector<KeyString>& keys, Keyboard& keyboard);

    std::size_t held() const { return held_.size(); }

  private:
    // The keyboard still has the Esc that held keys wait behind.
    bool escWaiting(const Keyboard& keyboard) const { return escAt_ != 0 && keyboard.keysOut() < escAt_; }
    void enter(const KeyString& key, Keyboard& keyboard);

    std::deque<KeyString> held_;
    std::uint64_t escAt_ = 0;  // the last Esc entered, as the keyboard counts its keys in (0: none yet)
};

}  // namespace rd
