#pragma once
// The PC keyboard as the game sees it: a buffer of up to 15 KeyStrings,
// polled without waiting. A KeyString is one character, or NUL followed by
// the character whose code is the key's scan code; empty means no key.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace rd {

class Host;

using KeyString = std::string;

inline constexpr std::size_t kKeyBufferSize = 15;

// The PC's scan codes of the keys that have no character, the one table
// every host's keys come to (the terminal's decoder, the key table of the
// window and the page).
namespace scan {
inline constexpr unsigned char ctrl2 = 3;  // Ctrl-2 (Ctrl-@) gives NUL with scan code 3
inline constexpr unsigned char shiftTab = 15;
inline constexpr unsigned char f1 = 59, f2 = 60, f3 = 61, f4 = 62, f5 = 63;
inline constexpr unsigned char f6 = 64, f7 = 65, f8 = 66, f9 = 67, f10 = 68;
inline constexpr unsigned char home = 71, up = 72, pageUp = 73, left = 75, right = 77;
inline constexpr unsigned char end = 79, down = 80, pageDown = 81, insert = 82, del = 83;
inline constexpr unsigned char f11 = 133, f12 = 134;
}  // namespace scan

// NUL followed by the scan code: the KeyString of a key without a character.
KeyString extendedKey(unsigned char scanCode);

// The keys the screens compare against (as views, so any file may use them
// in its own constants without an order of initialisation to worry about).
inline constexpr std::string_view kKeyUp{"\0H", 2};
inline constexpr std::string_view kKeyDown{"\0P", 2};
inline constexpr std::string_view kKeyLeft{"\0K", 2};
inline constexpr std::string_view kKeyRight{"\0M", 2};
inline constexpr std::string_view kKeyEnter{"\r", 1};
inline constexpr std::string_view kKeyEsc{"\x1b", 1};

class Keyboard {
  public:
    explicit Keyboard(Host& host) : host_(host) {}

    // The oldest waiting key, or "" when none waits.
    KeyString poll();

    // For hosts: a key has arrived. Returns false when the buffer was full
    // and the key was dropped.
    bool push(const KeyString& key);
    // For hosts that stand between a host and the game: the oldest waiting
    // key, or "", without asking the host for more.
    KeyString take();
    std::size_t waiting() const { return buffer_.size(); }
    // Keys taken in so far, and keys gone (read, taken or forgotten): the
    // nth key taken in has left the buffer once keysOut() >= n.
    std::uint64_t keysIn() const { return in_; }
    std::uint64_t keysOut() const { return out_; }
    // For a host that writes down what the game is given: hears every key
    // push() takes in (not those a full buffer drops). An empty function
    // stops it.
    void watchArrivals(std::function<void(const KeyString&)> arrived) { arrived_ = std::move(arrived); }
    // For a host that stands between a host and the game: what a key that
    // arrives becomes, before it is buffered or heard (a round the computer
    // plays alone takes any key of a person's as Esc). An empty function
    // stops it.
    void translateArrivals(std::function<KeyString(const KeyString&)> translate) { translate_ = std::move(translate); }
    // Buffers a key as it is, past the translation (the translating host's own).
    bool pushUntranslated(const KeyString& key);
    // Forgets the waiting keys and the polls counted, as a keyboard just
    // switched on: for a game that starts after something else (the lobby
    // of a hosted game) has used the machine.
    void restart();

  private:
    Host& host_;
    std::deque<KeyString> buffer_;
    std::uint64_t seenWaits_ = 0;
    int emptyPolls_ = 0;
    std::uint64_t in_ = 0;
    std::uint64_t out_ = 0;
    std::function<void(const KeyString&)> arrived_;
    std::function<KeyString(const KeyString&)> translate_;
};

// a..z -> A..Z and the code page 437 letters with lower and upper forms
// (132 -> 142, 148 -> 153, 129 -> 154, 130 -> 144, 164 -> 165, 134 -> 143,
// 135 -> 128); every other code stays.
std::string upper(std::string_view text);

}  // namespace rd
