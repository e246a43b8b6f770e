// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/fatal.h"

namespace rd {
namespace {

// Checks the character tables in both directions for codes 1 to 255, then the conversion of UTF-8
// texts built on them.
TEST(Cp437, EveryCodeHasItsOwnGlyphAndRoundTrips) {
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(code));
        EXPECT_GE(glyph, U' ') << code;  // never a control character
        // Code 0 gives a space too, so which code a space returns to is left open.
        if (code == 32) continue;
        EXPECT_TRUE(seen.insert(glyph).second) << "duplicate glyph for " << code;
        EXPECT_EQ(unicodeToCp437(glyph), code);
    }
    EXPECT_EQ(cp437ToUnicode(0), U' ');
}

TEST(Cp437, ConvertsTheGameTexts) {
    EXPECT_EQ(cp437("Ganó!║"), std::string("Gan\xa2!\xba"));
    // The literal is split because A and B would be read as more hex digits.
    EXPECT_EQ(cp437("¿ABANDONAR"), std::string("\xa8" "ABANDONAR"));
    EXPECT_EQ(cp437("Re Pág."), std::string("Re P\xa0g."));
    EXPECT_EQ(cp437("▓█▄▀"), std::string("\xb2\xdb\xdc\xdf"));
    EXPECT_THROW(cp437("€"), ProgrammingError);
    // A lone lead byte, its sequence cut short.
    EXPECT_THROW(cp437(std::string("\xc3", 1)), ProgrammingError);
}

}  // namespace
}  // namespace rd
