// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Code page 437: the PC's character set. The game keeps every text in it;
// the terminal shows it as Unicode.
#include <cstdint>
#include <string>
#include <string_view>

namespace rd {

// The Unicode code point shown for each of the 256 codes (0 shows a blank;
// 1..31 and 127 are the PC's glyphs, not control characters).
char32_t cp437ToUnicode(std::uint8_t code);

// The code whose glyph is this code point, or -1.
int unicodeToCp437(char32_t codePoint);

// Converts a UTF-8 text (as the sources write it) to code page 437.
// A character without a code is a ProgrammingError.
std::string cp437(std::string_view utf8);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace rd
