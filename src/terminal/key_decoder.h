// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Turns the bytes a terminal sends for key presses into the PC's KeyStrings:
// the escape sequences of the editing, cursor and function keys as xterm,
// VTE terminals, rxvt, the Linux console, screen/tmux and kitty send them
// become NUL + scan code; Backspace, Enter, Tab and Esc their PC characters;
// the Spanish letters of UTF-8 their code page 437 codes. Anything else that
// starts like a sequence (an unknown key, a broken or cut-off sequence,
// invalid UTF-8) is dropped whole, so no stray '[' or 'A' ever reaches the
// game.
//
// A lone Esc cannot be told from the start of a sequence until the next
// byte comes or enough time has passed; the decoder holds it and the host
// asks it when to look again (pendingDeadlineNs) and to let it go
// (flushTimeout).
//
// A terminal sends a key pressed with Alt as Esc and the key in one write,
// so an Esc followed in the same read by a key that starts no sequence is
// that key with Alt held, and the game has no Alt keys: both are dropped.
// An Esc and a key that come in reads of their own are the Esc key and then
// that key. Inside tmux or GNU screen, which hold an Esc back and send it
// glued to the next key, an Esc and a key in one read are both keys too
// (escGlued).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace rd {

// How long a lone Esc waits for a following byte before it counts as the
// Esc key. Terminals send a whole sequence in one write, so the bytes of one
// key arrive together; 25 ms is far below the gap between two key presses.
inline constexpr std::int64_t kEscTimeoutNs = 25'000'000;
// A sequence or UTF-8 character that has started but not finished is given
// longer before it is dropped, so one split by a slow link is still whole.
inline constexpr std::int64_t kSequenceTimeoutNs = 100'000'000;

class KeyDecoder {
  public:
    // Decodes bytes that arrived at nowNs (any monotonic clock), appending
    // each complete key to out. Whatever was pending from before and has
    // timed out by nowNs is settled first.
    void feed(std::string_view bytes, std::int64_t nowNs, std::vector<KeyString>& out);

    // The terminal is a multiplexer that glues an Esc to the key after it:
    // an Esc and a key in one read are two keys, never an Alt key.
    void escGlued(bool glued) { escGlued_ = glued; }

    // Settles what is pending once its time is up: a lone Esc becomes key 27,
    // an unfinished sequence is dropped.
    void flushTimeout(std::int64_t nowNs, std::vector<KeyString>& out);

    // When flushTimeout has something to do, or nothing if no byte waits.
    std::optional<std::int64_t> pendingDeadlineNs() const;

    // The terminal's last answer to a mode request (DECRPM, CSI ? mode ;
    // value $ y), read and cleared; such answers are never keys.
    struct ModeReport {
        int mode = 0;
        int value = 0;  // 1 set, 2 reset, 3 always set, 4 always reset, 0 unknown mode
    };
    std::optional<ModeReport> takeModeReport();

    // The terminal still owes this many cursor position reports (CSI row ;
    // col R), asked before the game began: they are answers, not keys, even
    // where one looks like a key (row 1 reads as a modified F3).
    void expectCursorReports(int count) { cursorReports_ = count; }

  private:
    enum class State {
        ground,
        escape,    // ESC seen
        csi,       // ESC [ and parameters
        linuxF,    // ESC [ [ : the Linux console's F1..F5
        ss3,       // ESC O and parameters
        utf8,      // inside a multi-byte character
    };

    void byte(unsigned char b, std::vector<KeyString>& out);
    void step(unsigned char b, std::vector<KeyString>& out);
    void ground(unsigned char b, std::vector<KeyString>& out);
    void finishCsi(unsigned char final, std::vector<KeyString>& out);
    void finishUtf8(std::vector<KeyString>& out);
    void reset();

    State state_ = State::ground;
    std::string params_;  // parameter bytes of the sequence in progress
    bool overlong_ = false;  // the parameters outgrew params_: drop the sequence
    bool report_ = false;    // CSI ? ... $ : the answer to a mode request
    std::optional<ModeReport> modeReport_;
    int cursorReports_ = 0;
    char32_t codePoint_ = 0;
    int utf8Left_ = 0;
    char32_t utf8Min_ = 0;  // smallest code point the lead byte may encode
    std::int64_t lastByteNs_ = 0;
    bool escGlued_ = false;
    bool escThisRead_ = false;  // the Esc in state escape came in the bytes being fed
    bool alt_ = false;          // the key being decoded has Alt held: dropped once whole
    std::size_t altFrom_ = 0;   // where its key starts in out
};

}  // namespace rd
