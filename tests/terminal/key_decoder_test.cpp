// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace rd {
namespace {

constexpr std::int64_t kMs = 1'000'000;

KeyString ext(int scan) { return extendedKey(static_cast<unsigned char>(scan)); }
KeyString chr(int code) { return KeyString(1, static_cast<char>(code)); }

// Everything the bytes decode to once the terminal has gone quiet.
std::vector<KeyString> decode(std::string_view bytes) {
    KeyDecoder decoder;
    std::vector<KeyString> keys;
    decoder.feed(bytes, 0, keys);
    decoder.flushTimeout(1000 * kMs, keys);
    return keys;
}

std::string show(const std::vector<KeyString>& keys) {
    std::string text;
    for (const KeyString& key : keys) {
        text += '[';
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (i > 0) text += ' ';
            text += std::to_string(static_cast<unsigned char>(key[i]));
        }
        text += ']';
    }
    return text;
}

std::string showBytes(std::string_view bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c == 0x1b) text += "\\E";
        else if (c < 32 || c >= 127) text += "\\x" + std::to_string(c);
        else text += static_cast<char>(c);
    }
    return text;
}

// ---- The terminals' own key sequences, from the terminfo database ----

// A terminfo string capability in the escaped form infocmp prints.
std::string unescapeTerminfo(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '^' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == '?' ? '\x7f' : static_cast<char>(n & 0x1f);
        } else if (c == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            switch (n) {
                case 'E': case 'e': out += '\x1b'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 's': out += ' '; break;
                default:
                    if (n >= '0' && n <= '7') {
                        int value = n - '0';
                        for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k) value = value * 8 + (s[++i] - '0');
                        out += value == 0 ? '\x80' : static_cast<char>(value);  // \0 stands for NUL as 0x80
                    } else {
                        out += n;  // \\ \^ \, \:
                    }
            }
        } else {
            out += c;
        }
    }
    return out;
}

// The key capabilities of one terminal as `infocmp` prints them.
std::map<std::string, std::string> terminfoKeys(const std::string& terminal) {
    std::map<std::string, std::string> caps;
    const std::string command = "infocmp -1 -x -r " + terminal + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return caps;
    char line[4096];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::string_view text(line);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == '\n' || text.back() == ',')) text.remove_suffix(1);
        const auto eq = text.find('=');
        if (eq == std::string_view::npos || text.substr(0, 1) != "k") continue;
        caps[std::string(text.substr(0, eq))] = unescapeTerminfo(text.substr(eq + 1));
    }
    pclose(pipe);
    return caps;
}

const std::map<std::string, KeyString>& expectedForCapability() {
    static const std::map<std::string, KeyString> table = {
        {"kcuu1", ext(72)}, {"kcud1", ext(80)}, {"kcub1", ext(75)}, {"kcuf1", ext(77)},
        {"khome", ext(71)}, {"kend", ext(79)},  {"kich1", ext(82)}, {"kdch1", ext(83)},
        {"kpp", ext(73)},   {"knp", ext(81)},   {"kcbt", ext(15)},  {"kbs", chr(8)},
        {"kf1", ext(59)},   {"kf2", ext(60)},   {"kf3", ext(61)},   {"kf4", ext(62)},
        {"kf5", ext(63)},   {"kf6", ext(64)},   {"kf7", ext(65)},   {"kf8", ext(66)},
        {"kf9", ext(67)},   {"kf10", ext(68)},  {"kf11", ext(133)}, {"kf12", ext(134)},
    };
    return table;
}

class TerminfoKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminfoKeys, EveryKeyOfTheTerminalDecodesToItsPcKey) {
    const std::string terminal = GetParam();
    const auto caps = terminfoKeys(terminal);
    ASSERT_FALSE(caps.empty()) << "no terminfo entry for " << terminal << " (infocmp from ncurses-bin, entries from ncurses-term)";
    int checked = 0;
    for (const auto& [cap, expected] : expectedForCapability()) {
        const auto found = caps.find(cap);
        if (found == caps.end()) continue;
        ++checked;
        EXPECT_EQ(show(decode(found->second)), show({expected})) << terminal << ' ' << cap << '=' << showBytes(found->second);
    }
    // Every one of these terminals has at least the arrows, the editing keys
    // and ten function keys.
    EXPECT_GE(checked, 18) << terminal;
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminfoKeys,
                         ::testing::Values("xterm-256color", "screen-256color", "tmux-256color", "linux",
                                           "rxvt-unicode-256color", "vt220"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) if (c == '-') c = '_';
                             return name;
                         });

// ---- Sequences terminfo does not list ----

struct Case {
    std::string bytes;
    std::vector<KeyString> keys;
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(show(decode(c.bytes)), show(c.keys)) << showBytes(c.bytes);
}

TEST(KeyDecoder, CursorKeysInBothModesAndWithModifiers) {
    expectCases({
        // normal cursor mode (terminfo lists the application mode)
        {"\x1b[A", {ext(72)}}, {"\x1b[B", {ext(80)}}, {"\x1b[D", {ext(75)}}, {"\x1b[C", {ext(77)}},
        {"\x1b[H", {ext(71)}}, {"\x1b[F", {ext(79)}},
        {"\x1bOA", {ext(72)}}, {"\x1bOH", {ext(71)}}, {"\x1bOF", {ext(79)}},
        // xterm's modifiers: the plain key
        {"\x1b[1;5A", {ext(72)}}, {"\x1b[1;2D", {ext(75)}}, {"\x1b[1;3H", {ext(71)}},
        {"\x1b[5;5~", {ext(73)}}, {"\x1b[3;2~", {ext(83)}}, {"\x1b[15;2~", {ext(63)}},
        {"\x1b[1;2P", {ext(59)}}, {"\x1b[1;5S", {ext(62)}}, {"\x1bO5A", {ext(72)}},
        // rxvt's shifted and control forms
        {"\x1b[a", {ext(72)}}, {"\x1bOd", {ext(75)}}, {"\x1b[2$", {ext(82)}}, {"\x1b[7^", {ext(71)}},
        {"\x1b[11^", {ext(59)}}, {"\x1b[24@", {ext(134)}},
        // the Linux console and the VT220 numbers of every terminal
        {"\x1b[[A", {ext(59)}}, {"\x1b[[E", {ext(63)}}, {"\x1b[1~", {ext(71)}}, {"\x1b[4~", {ext(79)}},
        {"\x1b[11~", {ext(59)}}, {"\x1b[14~", {ext(62)}}, {"\x1b[23~", {ext(133)}}, {"\x1b[24~", {ext(134)}},
        {"\x1b[Z", {ext(15)}},
    });
}

TEST(KeyDecoder, PlainKeysAndControlCharacters) {
    expectCases({
        {"a", {chr('a')}}, {"Z", {chr('Z')}}, {" ", {chr(' ')}}, {"~", {chr('~')}}, {"+", {chr('+')}},
        {"\r", {chr(13)}}, {"\n", {chr(13)}}, {"\t", {chr(9)}}, {"\x7f", {chr(8)}}, {"\b", {chr(8)}},
        {"\x01", {chr(1)}}, {"\x1a", {chr(26)}}, {"\x1c", {chr(28)}},
        {std::string(1, '\0'), {ext(3)}},  // Ctrl-2 as the PC gives it
        {"q8\r", {chr('q'), chr('8'), chr(13)}},
        // the keypad left in application mode still gives digits and signs
        {"\x1bOx\x1bOv\x1bOr\x1bOt\x1bOk\x1bOM", {chr('8'), chr('6'), chr('2'), chr('4'), chr('+'), chr(13)}},
    });
}

TEST(KeyDecoder, KittyAndModifyOtherKeysFormsGiveThePlainKey) {
    expectCases({
        {"\x1b[97u", {chr('a')}}, {"\x1b[97;2u", {chr('A')}}, {"\x1b[97;5u", {chr(1)}},
        {"\x1b[13u", {chr(13)}}, {"\x1b[27u", {chr(27)}}, {"\x1b[127u", {chr(8)}}, {"\x1b[9;1u", {chr(9)}},
        {"\x1b[57407u", {chr('8')}}, {"\x1b[57413u", {chr('+')}},
        {"\x1b[241u", {chr(164)}},  // n with tilde
        {"\x1b[97;1:3u", {}},       // a release
        {"\x1b[97;3u", {}},         // Alt-a: no such key on the PC
        {"\x1b[27;5;97~", {chr(1)}}, {"\x1b[27;2;13~", {chr(13)}},
        {"\x1b[57441u", {}},        // Left Shift on its own
    });
}

TEST(KeyDecoder, SpanishLettersFromUtf8BecomeCodePage437) {
    expectCases({
        {"ñ", {chr(164)}}, {"Ñ", {chr(165)}}, {"á", {chr(160)}}, {"é", {chr(130)}}, {"í", {chr(161)}},
        {"ó", {chr(162)}}, {"ú", {chr(163)}}, {"ü", {chr(129)}}, {"Ü", {chr(154)}}, {"É", {chr(144)}},
        {"¿", {chr(168)}}, {"¡", {chr(173)}}, {"ç", {chr(135)}},
        {"año", {chr('a'), chr(164), chr('o')}},
        {"€x", {chr('x')}}, {"😀x", {chr('x')}}, {"░x", {chr('x')}},  // no PC key gives these
    });
}

TEST(KeyDecoder, InvalidUtf8IsDroppedWhole) {
    expectCases({
        {"\xc3x", {chr('x')}},                 // lead byte without its continuation
        {"\xe2\x82x", {chr('x')}},             // three-byte character cut short
        {"\xb1x", {chr('x')}},                 // stray continuation
        {"\xc1\xb1x", {chr('x')}},             // overlong two-byte form of 'q'
        {"\xe0\x83\xb1x", {chr('x')}},         // overlong three-byte form of n with tilde
        {"\xed\xa0\x80x", {chr('x')}},         // a surrogate
        {"\xf4\x90\x80\x80x", {chr('x')}},     // beyond U+10FFFF
        {"\xfe\xffx", {chr('x')}},
        {"\xc3\x1b[A", {ext(72)}},             // cut short by a key sequence
        {"\xc3\xb1\xb1x", {chr(164), chr('x')}},
    });
}

TEST(KeyDecoder, UnknownAndBrokenSequencesLeakNothing) {
    expectCases({
        {"\x1b[99~x", {chr('x')}},            // unknown number
        {"\x1b[200~hi\x1b[201~", {chr('h'), chr('i')}},  // bracketed paste markers
        {"\x1b[?1;2cx", {chr('x')}},          // a device attributes report
        {"\x1b[12;40Rx", {chr('x')}},         // a cursor position report is not F3
        {"\x1b[1;5Xx", {chr('x')}},           // unknown final
        {"\x1b[1 qx", {chr('x')}},            // intermediates
        {"\x1b[" + std::string(100, '1') + "~x", {chr('x')}},  // absurdly long
        {"\x1b[[Zx", {chr('x')}},             // Linux console form without a key
        {"\x1bOzx", {chr('x')}},
        {"\x1b[1;5", {}},                     // cut off for good
        {"\x1bO", {}},
        {"\x1b[", {}},
    });
}

// The terminal's answer to the question whether it has synchronized output
// comes in among the keys: it is taken as an answer, never as keys.
TEST(KeyDecoder, ModeReportsAreAnswersNotKeys) {
    struct Case {
        std::string bytes;
        std::vector<KeyString> keys;
        int mode, value;  // mode 0: no answer
    };
    const std::vector<Case> cases = {
        {"a\x1b[?2026;2$yb", {chr('a'), chr('b')}, 2026, 2},
        {"\x1b[?2026;0$y\x1b[A", {ext(72)}, 2026, 0},
        {"\x1b[?1049;1$y", {}, 1049, 1},
        {"\x1b[2$x", {ext(82), chr('x')}, 0, 0},  // rxvt's Shift-Insert is still a key
        {"\x1b[?2026;2$\x1b[B", {ext(80)}, 0, 0},   // cut short: no answer
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        std::vector<KeyString> keys;
        decoder.feed(c.bytes, 0, keys);
        decoder.flushTimeout(1000 * kMs, keys);
        EXPECT_EQ(show(keys), show(c.keys)) << c.bytes.substr(1);
        const auto report = decoder.takeModeReport();
        EXPECT_EQ(report ? report->mode : 0, c.mode) << c.bytes.substr(1);
        EXPECT_EQ(report ? report->value : 0, c.value) << c.bytes.substr(1);
        EXPECT_FALSE(decoder.takeModeReport()) << "read once";
    }
}

TEST(KeyDecoder, SequencesCutShortByTheNextKeyKeepTheNextKey) {
    expectCases({
        {"\x1b[1;5\x1b[A", {ext(72)}},
        {"\x1b[\x1bOB", {ext(80)}},
        {"\x1bO\x1b[[A", {ext(59)}},
        {"\x1b[1\r", {chr(13)}},
        {"\x1b[2\xc3\xb1", {chr(164)}},
        {"a\x1b[Bb\x1b[6~c", {chr('a'), ext(80), chr('b'), ext(81), chr('c')}},
    });
}

// An Esc and a key in one read: Alt and the key, which the game does not
// have, in a terminal; Esc and the key inside tmux or GNU screen, which send
// a held-back Esc glued to the next key. In reads of their own, within the
// Esc timeout or not, they are Esc and the key everywhere.
TEST(KeyDecoder, EscThenAKeyIsAltInOneReadUnlessAMultiplexerGluedThem) {
    struct GlueCase {
        std::string bytes;
        std::vector<KeyString> terminal;     // what a terminal's Alt sends
        std::vector<KeyString> multiplexer;  // Esc held back and sent with the next key
    };
    const GlueCase cases[] = {
        {"\x1by", {}, {chr(27), chr('y')}},
        {"\x1bY", {}, {chr(27), chr('Y')}},
        {"\x1bn", {}, {chr(27), chr('n')}},
        {"\x1b\r", {}, {chr(27), chr(13)}},
        {"\x1b\x7f", {}, {chr(27), chr(8)}},
        {"\x1b" "1", {}, {chr(27), chr('1')}},
        {"\x1b\xc3\xb1x", {chr('x')}, {chr(27), chr(164), chr('x')}},  // n with tilde, whole
        {"\x1b\xc3x", {chr('x')}, {chr(27), chr('x')}},                  // a character cut short, and x
        {"\x1b\x1by", {chr(27)}, {chr(27), chr(27), chr('y')}},
        {"\x1b\x1b[A", {chr(27), ext(72)}, {chr(27), ext(72)}},  // Esc, then Up
        {"y\x1bs\x1b[B", {chr('y'), ext(80)}, {chr('y'), chr(27), chr('s'), ext(80)}},
        {"\x1b\t", {ext(15)}, {ext(15)}},  // the Linux console's Shift-Tab either way
        {"\x1b", {chr(27)}, {chr(27)}},
    };
    for (const bool glued : {false, true}) {
        for (const GlueCase& c : cases) {
            KeyDecoder decoder;
            decoder.escGlued(glued);
            std::vector<KeyString> keys;
            decoder.feed(c.bytes, 0, keys);
            decoder.flushTimeout(1000 * kMs, keys);
            EXPECT_EQ(show(keys), show(glued ? c.multiplexer : c.terminal)) << showBytes(c.bytes) << (glued ? " glued" : "");
        }
        // The key in a read of its own, within the Esc timeout and past it.
        for (const std::int64_t gap : {std::int64_t{0}, kEscTimeoutNs - 1, kEscTimeoutNs, 10 * kEscTimeoutNs}) {
            KeyDecoder decoder;
            decoder.escGlued(glued);
            std::vector<KeyString> keys;
            decoder.feed("\x1b", 100 * kMs, keys);
            decoder.feed("y", 100 * kMs + gap, keys);
            EXPECT_EQ(show(keys), show({chr(27), chr('y')})) << "gap " << gap << (glued ? " glued" : "");
        }
    }
    // A character split over two reads after Alt is dropped whole.
    KeyDecoder decoder;
    std::vector<KeyString> keys;
    decoder.feed("\x1b\xc3", 0, keys);
    decoder.feed("\xb1z", kMs, keys);
    EXPECT_EQ(show(keys), show({chr('z')}));
}

TEST(KeyDecoder, ALoneEscIsTheEscKeyOnlyAfterItsTimeout) {
    KeyDecoder decoder;
    std::vector<KeyString> keys;
    EXPECT_FALSE(decoder.pendingDeadlineNs());
    decoder.feed("\x1b", 100 * kMs, keys);
    ASSERT_TRUE(decoder.pendingDeadlineNs());
    EXPECT_EQ(*decoder.pendingDeadlineNs(), 125 * kMs);
    decoder.flushTimeout(124 * kMs, keys);
    EXPECT_TRUE(keys.empty());
    decoder.flushTimeout(125 * kMs, keys);
    EXPECT_EQ(show(keys), show({chr(27)}));
    EXPECT_FALSE(decoder.pendingDeadlineNs());

    // The same Esc followed in time by the rest of a sequence is its prefix.
    keys.clear();
    decoder.feed("\x1b", 200 * kMs, keys);
    decoder.feed("[", 210 * kMs, keys);
    decoder.flushTimeout(236 * kMs, keys);  // past the Esc timeout, not the sequence's
    decoder.feed("A", 240 * kMs, keys);
    EXPECT_EQ(show(keys), show({ext(72)}));

    // Keys typed after the timeout, with nobody calling flushTimeout between:
    // the Esc still comes first.
    keys.clear();
    decoder.feed("\x1b", 300 * kMs, keys);
    decoder.feed("q", 400 * kMs, keys);
    EXPECT_EQ(show(keys), show({chr(27), chr('q')}));

    // Esc pressed twice: the first is the key, the second waits.
    keys.clear();
    decoder.feed("\x1b\x1b", 500 * kMs, keys);
    EXPECT_EQ(show(keys), show({chr(27)}));
    decoder.flushTimeout(525 * kMs, keys);
    EXPECT_EQ(show(keys), show({chr(27), chr(27)}));

    // An unfinished sequence is dropped once its longer timeout is up.
    keys.clear();
    decoder.feed("\x1b[1;", 600 * kMs, keys);
    EXPECT_EQ(*decoder.pendingDeadlineNs(), 700 * kMs);
    decoder.flushTimeout(700 * kMs, keys);
    decoder.feed("5A", 710 * kMs, keys);
    EXPECT_EQ(show(keys), show({chr('5'), chr('A')}));  // typed later, they are keys of their own
}

// Terminals and links split their output anywhere; within the timeout the
// keys must be the same however the bytes are cut.
TEST(KeyDecoder, AnySplitOfTheInputGivesTheSameKeys) {
    const std::string stream =
        "a\x1b[A\x1bOB\x1b[1;5C\x1b[[B\x1b[23~\xc3\xb1\x1b[97;2u\r\x7f\x1b[99~\xe2\x82\xac\x1b[3~\x1bOP\x1b[Zz";
    const auto whole = decode(stream);
    ASSERT_EQ(whole.size(), 14u) << show(whole);
    std::mt19937 random(12345);
    for (int trial = 0; trial < 500; ++trial) {
        KeyDecoder decoder;
        std::vector<KeyString> keys;
        std::int64_t now = 0;
        for (std::size_t i = 0; i < stream.size();) {
            const std::size_t length = 1 + random() % 4;
            decoder.feed(std::string_view(stream).substr(i, length), now, keys);
            decoder.flushTimeout(now + kEscTimeoutNs - 1, keys);  // the host waking just too early
            i += length;
            now += kMs;
        }
        decoder.flushTimeout(now + kSequenceTimeoutNs, keys);
        ASSERT_EQ(show(keys), show(whole)) << "trial " << trial;
    }
}

}  // namespace
}  // namespace rd
