#pragma once
// The PC keyboard as the game sees it: a buffer of up to 15 KeyStrings,
// polled without waiting. A KeyString is one character, or NUL followed by
// the character whose code is the key's scan code; empty means no key.
#include <deque>
#include <string>

namespace rd {

class Host;

using KeyString = std::string;

inline constexpr std::size_t kKeyBufferSize = 15;

// Two-character KeyStrings of the keys the game names.
KeyString extendedKey(unsigned char scanCode);

class Keyboard {
  public:
    explicit Keyboard(Host& host) : host_(host) {}

    // The oldest waiting key, or "" when none waits.
    KeyString poll();

    // For hosts: a key has arrived. Returns false when the buffer was full
    // and the key was dropped, as the PC did.
    bool push(const KeyString& key);
    std::size_t waiting() const { return buffer_.size(); }

  private:
    Host& host_;
    std::deque<KeyString> buffer_;
    std::uint64_t seenWaits_ = 0;
    int emptyPolls_ = 0;
};

// a..z -> A..Z and the code page 437 letters with lower and upper forms
// (132 -> 142, 148 -> 153, 129 -> 154, 130 -> 144, 164 -> 165, 134 -> 143,
// 135 -> 128); every other code stays.
std::string upper(std::string_view text);

}  // namespace rd
