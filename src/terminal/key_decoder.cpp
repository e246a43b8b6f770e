// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/key_decoder.h"

#include <array>
#include <cstdlib>

#include "platform/cp437.h"

namespace rd {

namespace {

constexpr unsigned char ESC = 0x1b;
// Longest parameter string a key sends (kitty: "57399:57399:57399;255:3").
constexpr std::size_t kMaxParams = 32;

// Keys that end in a letter after CSI or SS3. SS3 is normalised to CSI:
// both forms of a key share its entry (xterm switches between them with the
// cursor-key mode; rxvt uses the lower-case letters for its shifted and
// control arrows).
constexpr std::array<unsigned char, 128> kLetterKeys = [] {
    std::array<unsigned char, 128> t{};
    t['A'] = scan::up, t['B'] = scan::down, t['C'] = scan::right, t['D'] = scan::left;
    t['a'] = scan::up, t['b'] = scan::down, t['c'] = scan::right, t['d'] = scan::left;
    t['H'] = scan::home, t['F'] = scan::end;
    t['P'] = scan::f1, t['Q'] = scan::f2, t['R'] = scan::f3, t['S'] = scan::f4;
    t['Z'] = scan::shiftTab;
    return t;
}();

// The numbered keys, CSI n ~ (and rxvt's shifted and control forms ending
// in $, ^ or @ instead): VT220 editing keys, rxvt's Home and End (7, 8) and
// its F1..F4 (11..14), and the function keys every terminal shares.
constexpr std::array<unsigned char, 25> kTildeKeys = [] {
    std::array<unsigned char, 25> t{};
    t[1] = scan::home, t[2] = scan::insert, t[3] = scan::del, t[4] = scan::end, t[5] = scan::pageUp, t[6] = scan::pageDown;
    t[7] = scan::home, t[8] = scan::end;
    t[11] = scan::f1, t[12] = scan::f2, t[13] = scan::f3, t[14] = scan::f4, t[15] = scan::f5;
    t[17] = scan::f6, t[18] = scan::f7, t[19] = scan::f8, t[20] = scan::f9, t[21] = scan::f10;
    t[23] = scan::f11, t[24] = scan::f12;
    return t;
}();

// The numeric keypad in application mode (ESC O p is 0 ...). The game never
// asks for that mode, but a terminal may be left in it; the keys are then still
// the digits and signs the PC keypad gives.
constexpr std::array<char, 128> kKeypadKeys = [] {
    std::array<char, 128> t{};
    for (int i = 0; i < 10; ++i) t[static_cast<std::size_t>('p' + i)] = static_cast<char>('0' + i);
    t['j'] = '*', t['k'] = '+', t['l'] = ',', t['m'] = '-', t['n'] = '.', t['o'] = '/';
    t['M'] = '\r', t['X'] = '=', t['I'] = '\t';
    return t;
}();

// kitty's keypad keys in its own key numbering.
constexpr char32_t kKittyKeypadFirst = 57399;  // KP_0
constexpr std::string_view kKittyKeypad = "0123456789./*-+\r=";

struct Params {
    std::array<long, 4> value{};  // first number of each field; -1 absent
    std::array<long, 4> sub{};    // second number (after ':') of each field; -1 absent
    int count = 0;
    bool valid = true;
};

// Fields separated by ';', sub-fields by ':'; digits only otherwise.
Params parseParams(std::string_view text) {
    Params p;
    p.value.fill(-1);
    p.sub.fill(-1);
    int field = 0;
    int subField = 0;
    for (char c : text) {
        if (c == ';') {
            ++field;
            subField = 0;
        } else if (c == ':') {
            ++subField;
        } else if (c >= '0' && c <= '9') {
            if (field >= static_cast<int>(p.value.size())) continue;  // fields never read
            long* slot = subField == 0 ? &p.value[static_cast<std::size_t>(field)]
                       : subField == 1 ? &p.sub[static_cast<std::size_t>(field)]
                                       : nullptr;
            if (slot == nullptr) continue;
            if (*slot < 0) *slot = 0;
            if (*slot < 1'000'000) *slot = *slot * 10 + (c - '0');
        } else {
            p.valid = false;  // private markers (?, <, >, =): a report, not a key
        }
    }
    p.count = text.empty() ? 0 : field + 1;
    return p;
}

void emitKey(std::vector<KeyString>& out, unsigned char scan) { out.push_back(extendedKey(scan)); }
void emitChar(std::vector<KeyString>& out, unsigned char c) { out.push_back(KeyString(1, static_cast<char>(c))); }

// A character from UTF-8 or kitty's key codes: the Latin-1 letters and signs
// that code page 437 has (n with tilde, the accented vowels, the Spanish
// question and exclamation marks ...). Anything else has no PC key.
int latinToCp437(char32_t cp) {
    if (cp < 0xA1 || cp > 0xFF) return -1;
    return unicodeToCp437(cp);
}

// A key of the kitty keyboard protocol (CSI code ; modifiers u) or of
// xterm's modifyOtherKeys (CSI 27 ; modifiers ; code ~): the plain key.
void emitCodedKey(std::vector<KeyString>& out, long code, long modifiers, long event) {
    if (event == 3) return;  // a release
    const long mods = modifiers > 0 ? modifiers - 1 : 0;
    const bool alt = (mods & 2) != 0;
    const bool ctrl = (mods & 4) != 0;
    if (alt || (mods & ~7L) != 0) return;  // Alt, Super, Hyper, Meta keys: the game has none
    switch (code) {
        case 9: emitChar(out, '\t'); return;
        case 13: emitChar(out, '\r'); return;
        case 27: emitChar(out, ESC); return;
        case 8:
        case 127: emitChar(out, 8); return;
        default: break;
    }
    if (code >= static_cast<long>(kKittyKeypadFirst) && code < static_cast<long>(kKittyKeypadFirst + kKittyKeypad.size())) {
        emitChar(out, static_cast<unsigned char>(kKittyKeypad[static_cast<std::size_t>(code - kKittyKeypadFirst)]));
        return;
    }
    if (code >= 32 && code <= 126) {
        auto c = static_cast<unsigned char>(code);
        if (ctrl) {
            if (c >= 'a' && c <= 'z') emitChar(out, static_cast<unsigned char>(c - 'a' + 1));
            return;
        }
        if ((mods & 1) != 0 && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        emitChar(out, c);
        return;
    }
    const int pc = latinToCp437(static_cast<char32_t>(code));
    if (pc >= 0 && !ctrl) emitChar(out, static_cast<unsigned char>(pc));
}

}  // namespace

void KeyDecoder::reset() {
    state_ = State::ground;
    params_.clear();
    overlong_ = false;
    report_ = false;
    utf8Left_ = 0;
}

std::optional<KeyDecoder::ModeReport> KeyDecoder::takeModeReport() {
    std::optional<ModeReport> report = modeReport_;
    modeReport_.reset();
    return report;
}

std::optional<std::int64_t> KeyDecoder::pendingDeadlineNs() const {
    if (state_ == State::ground) return std::nullopt;
    return lastByteNs_ + (state_ == State::escape ? kEscTimeoutNs : kSequenceTimeoutNs);
}

void KeyDecoder::flushTimeout(std::int64_t nowNs, std::vector<KeyString>& out) {
    const auto deadline = pendingDeadlineNs();
    if (!deadline || nowNs < *deadline) return;
    if (state_ == State::escape) emitChar(out, ESC);
    reset();
    alt_ = false;
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t nowNs, std::vector<KeyString>& out) {
    if (bytes.empty()) return;
    flushTimeout(nowNs, out);
    escThisRead_ = false;
    altFrom_ = out.size();
    for (char c : bytes) byte(static_cast<unsigned char>(c), out);
    lastByteNs_ = nowNs;
}

void KeyDecoder::byte(unsigned char b, std::vector<KeyString>& out) {
    step(b, out);
    if (alt_ && state_ == State::ground) {
        out.resize(altFrom_);  // the Alt key is whole: the game has none
        alt_ = false;
    }
}

void KeyDecoder::ground(unsigned char b, std::vector<KeyString>& out) {
    if (b == ESC) {
        state_ = State::escape;
        escThisRead_ = true;
    } else if (b == 0x7f || b == 0x08) {
        emitChar(out, 8);  // Backspace, whichever the terminal sends
    } else if (b == '\r' || b == '\n') {
        emitChar(out, '\r');
    } else if (b == 0) {
        emitKey(out, scan::ctrl2);
    } else if (b < 0x80) {
        emitChar(out, b);  // printable, Tab and the other control keys
    } else if (b >= 0xc2 && b <= 0xf4) {
        state_ = State::utf8;
        utf8Left_ = b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
        utf8Min_ = b < 0xe0 ? 0x80 : b < 0xf0 ? 0x800 : 0x10000;
        codePoint_ = b & (b < 0xe0 ? 0x1fu : b < 0xf0 ? 0x0fu : 0x07u);
        return;
    }
    // else a stray continuation byte or a byte that never starts UTF-8: dropped
}

void KeyDecoder::finishUtf8(std::vector<KeyString>& out) {
    const char32_t cp = codePoint_;
    const bool wellFormed = cp >= utf8Min_ && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
    if (wellFormed) {
        const int pc = latinToCp437(cp);
        if (pc >= 0) emitChar(out, static_cast<unsigned char>(pc));
    }
    reset();
}

void KeyDecoder::finishCsi(unsigned char final, std::vector<KeyString>& out) {
    const Params p = parseParams(params_);
    if (overlong_ || !p.valid) return;
    if (final == '~' || final == '$' || final == '^' || final == '@') {
        const long n = p.value[0];
        if (n == 27 && p.count >= 3) {
            emitCodedKey(out, p.value[2], p.value[1], -1);
        } else if (n >= 0 && n < static_cast<long>(kTildeKeys.size()) && kTildeKeys[static_cast<std::size_t>(n)] != 0) {
            emitKey(out, kTildeKeys[static_cast<std::size_t>(n)]);
        }
        return;
    }
    if (final == 'R' && p.count == 2 && p.value[1] >= 1 && cursorReports_ > 0) {
        --cursorReports_;
        return;
    }
    if (final == 'u') {
        if (p.value[0] >= 0) emitCodedKey(out, p.value[0], p.value[1], p.sub[1]);
        return;
    }
    // A letter key carries no number but its modifiers ("1;5A" is Ctrl-Up,
    // taken as Up; after SS3 the modifier comes alone: ESC O 5 A). A first
    // number other than 1 after CSI makes it something else, such as a
    // cursor position report (CSI row ; col R).
    if (state_ == State::csi && p.value[0] > 1) return;
    if (final < kLetterKeys.size() && kLetterKeys[final] != 0) emitKey(out, kLetterKeys[final]);
}

void KeyDecoder::step(unsigned char b, std::vector<KeyString>& out) {
    switch (state_) {
        case State::ground:
            ground(b, out);
            return;

        case State::escape:
            if (b == '[') {
                state_ = State::csi;
            } else if (b == 'O') {
                state_ = State::ss3;
            } else if (b == ESC) {
                emitChar(out, ESC);  // the first was the Esc key; the second may start a sequence
                escThisRead_ = true;
            } else if (b == '\t') {
                reset();
                emitKey(out, scan::shiftTab);  // the Linux console's Shift-Tab
            } else if (escThisRead_ && !escGlued_) {
                reset();  // Alt and the key this byte begins
                alt_ = true;
                altFrom_ = out.size();
                ground(b, out);
            } else {
                // Esc, then another key, each in a read of its own, or glued
                // together by a multiplexer that held the Esc back.
                emitChar(out, ESC);
                reset();
                ground(b, out);
            }
            return;

        case State::csi:
        case State::ss3:
            if (b >= 0x30 && b <= 0x3f) {
                if (params_.size() < kMaxParams) params_ += static_cast<char>(b);
                else overlong_ = true;
            } else if (state_ == State::csi && b == '[' && params_.empty()) {
                state_ = State::linuxF;
            } else if (b >= 0x40 && b <= 0x7e) {
                if (report_) {
                    if (b == 'y' && !overlong_) {
                        // "?2026;2": the mode and its state.
                        const std::size_t semicolon = params_.find(';');
                        if (semicolon != std::string::npos) {
                            modeReport_ = ModeReport{std::atoi(params_.c_str() + 1), std::atoi(params_.c_str() + semicolon + 1)};
                        }
                    }
                } else if (state_ == State::csi) {
                    finishCsi(b, out);
                } else if (overlong_ || b >= kKeypadKeys.size()) {
                    // dropped
                } else if (kKeypadKeys[b] != 0) {
                    emitChar(out, static_cast<unsigned char>(kKeypadKeys[b]));
                } else if (kLetterKeys[b] != 0) {
                    finishCsi(b, out);  // SS3 letter keys are the CSI ones
                }
                reset();
            } else if (state_ == State::csi && b == '$' && !params_.empty() && params_[0] == '?') {
                report_ = true;  // no key starts with ?
            } else if (state_ == State::csi && b == '$') {
                finishCsi(b, out);  // rxvt's shifted editing keys end in $
                reset();
            } else if (b >= 0x20 && b <= 0x2f) {
                overlong_ = true;  // intermediates: no key has them
            } else {
                // Cut off by another key (ESC, a control or a UTF-8 byte): the
                // sequence is dropped, the byte counts as itself.
                reset();
                ground(b, out);
            }
            return;

        case State::linuxF:
            if (b >= 'A' && b <= 'E') {
                emitKey(out, static_cast<unsigned char>(scan::f1 + (b - 'A')));
                reset();
            } else if (b >= 0x40 && b <= 0x7e) {
                reset();
            } else {
                reset();
                ground(b, out);
            }
            return;

        case State::utf8:
            if (b >= 0x80 && b <= 0xbf) {
                codePoint_ = (codePoint_ << 6) | (b & 0x3fu);
                if (--utf8Left_ == 0) finishUtf8(out);
            } else {
                reset();  // cut short: the partial character is dropped
                alt_ = false;
                ground(b, out);
            }
            return;
    }
}

}  // namespace rd
