// SPDX-License-Identifier: GPL-2.0-or-later
// The test terminal itself: what it shows of a program's output must not
// depend on where its reads of the pty happen to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/pty_session.h"

namespace rd::e2e {
namespace {

struct SplitCase {
    const char* name;
    std::vector<std::string> pieces;  // written one by one, each read before the next is written
    std::string row;                  // what row 1 shows at the end
};

// A shell that writes each piece, then waits for a key before the next, so
// that every read of the terminal ends where a piece does.
std::string pieceByPiece(const std::vector<std::string>& pieces) {
    std::string script = "stty -echo -icanon min 1 time 0; printf '\\033[H\\033[2J'; dd bs=1 count=1 2>/dev/null >&2;";
    for (const std::string& piece : pieces) {
        script += " printf '";
        for (const char c : piece) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
            script += octal;
        }
        script += "'; dd bs=1 count=1 2>/dev/null >&2;";
    }
    return script;
}

class CharacterSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CharacterSplit, BetweenReadsShowsTheWholeCharacter) {
    const SplitCase& c = GetParam();
    PtyOptions options;
    options.args = {"-c", pieceByPiece(c.pieces)};
    PtySession shell("/bin/sh", options);
    std::string written = "\x1b[H\x1b[2J";
    for (std::size_t i = 0; i <= c.pieces.size(); ++i) {
        ASSERT_TRUE(shell.waitFor([&] { return shell.output() == written; })) << i << ": " << shell.screenDump();
        shell.type("n");
        if (i < c.pieces.size()) written += c.pieces[i];
    }
    ASSERT_TRUE(shell.waitExit());
    EXPECT_EQ(shell.rowText(1), c.row) << shell.screenDump();
}

INSTANTIATE_TEST_SUITE_P(
    PtySession, CharacterSplit,
    ::testing::Values(
        // A read that begins with text and ends inside a character: the way
        // a QR code's row of blanks and half blocks is cut.
        SplitCase{"AfterText", {" \xE2", "\x96\x80\xE2\x96\x84"}, " \u2580\u2584"},
        SplitCase{"AfterAColourAndText", {"\x1b[31mab\xE2\x96", "\x80"}, "ab\u2580"},
        SplitCase{"TwoByteCharacter", {"a\xC3", "\xA9" "b"}, "a\u00E9b"},
        SplitCase{"OverThreeReads", {"a\xE2", "\x96", "\x84" "z"}, "a\u2584z"},
        SplitCase{"AfterACharacter", {"\xE2\x96\x88" "c\xE2", "\x96\x88"}, "\u2588c\u2588"},
        SplitCase{"AtTheCharacter", {"a", "\xE2", "\x96\x80"}, "a\u2580"}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rd::e2e
