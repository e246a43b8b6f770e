// SPDX-License-Identifier: GPL-2.0-or-later
// The build's font conversion on fonts made for the test: one whose glyphs
// are in another order (the Unicode table puts them right), one that lacks a
// character of code page 437, one with no Unicode table to check against.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "vga/psf1.h"

namespace rd {
namespace {

using Glyph = std::array<std::uint8_t, 16>;

// A plain (not gzipped) PSF1 file of 256 glyphs, with a Unicode table unless
// `shows` is empty.
std::vector<std::uint8_t> psf1File(const std::vector<Glyph>& glyphs, const std::vector<std::vector<char32_t>>& shows) {
    std::vector<std::uint8_t> file = {0x36, 0x04, static_cast<std::uint8_t>(shows.empty() ? 0 : 2), 16};
    for (const Glyph& g : glyphs) file.insert(file.end(), g.begin(), g.end());
    for (const auto& points : shows) {
        for (const char32_t u : points) file.insert(file.end(), {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)});
        file.insert(file.end(), {0xFF, 0xFF});
    }
    return file;
}

struct Conversion {
    int status = -1;
    std::string output;  // what it printed
    std::string source;  // the generated C++
};

Conversion convert(const std::vector<std::uint8_t>& font) {
    Conversion c;
    // ctest runs each test in a process of its own, side by side: names of their own.
    static int conversions = 0;
    const std::string stem = ::testing::TempDir() + "rd-font-test-" + std::to_string(::getpid()) + "-" + std::to_string(++conversions);
    const std::string in = stem + ".psf", out = stem + ".cpp";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(font.data()), static_cast<long>(font.size()));
    std::remove(out.c_str());
    const std::string command = std::string("'") + RD_PYTHON3 + "' '" + RD_FONT_TO_CPP + "' '" + in + "' '" + out + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) c.output += buffer;
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream generated(out);
    c.source.assign(std::istreambuf_iterator<char>(generated), {});
    std::remove(in.c_str());
    std::remove(out.c_str());
    return c;
}

// The rows the generated table gives a code, read back from its line.
Glyph generatedGlyph(const std::string& source, int code) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "// %#04x", code);
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        if (!line.ends_with(tag)) continue;
        Glyph g{};
        std::size_t at = 0;
        for (auto& row : g) {
            at = line.find("0x", at);
            row = static_cast<std::uint8_t>(std::stoi(line.substr(at + 2, 2), nullptr, 16));
            at += 4;
        }
        return g;
    }
    ADD_FAILURE() << "no line for code " << code;
    return {};
}

TEST(FontConversion, GlyphsInAnotherOrderComeOutInCodePage437Order) {
    // The smileys and the full block trade places, with their table entries.
    std::vector<Glyph> glyphs(test::font().glyphs.begin(), test::font().glyphs.begin() + 256);
    std::vector<std::vector<char32_t>> shows(test::font().shows.begin(), test::font().shows.begin() + 256);
    for (const auto& [a, b] : {std::pair{1, 2}, std::pair{219, 65}}) {
        std::swap(glyphs[static_cast<std::size_t>(a)], glyphs[static_cast<std::size_t>(b)]);
        std::swap(shows[static_cast<std::size_t>(a)], shows[static_cast<std::size_t>(b)]);
    }
    const Conversion c = convert(psf1File(glyphs, shows));
    ASSERT_EQ(c.status, 0) << c.output;
    for (const int code : {1, 2, 65, 219, 0xC9}) EXPECT_EQ(generatedGlyph(c.source, code), test::font().glyphs.at(static_cast<std::size_t>(code))) << code;
}

TEST(FontConversion, AFontWithoutACharacterOrWithoutItsTableStopsTheBuild) {
    std::vector<Glyph> glyphs(test::font().glyphs.begin(), test::font().glyphs.begin() + 256);
    std::vector<std::vector<char32_t>> shows(test::font().shows.begin(), test::font().shows.begin() + 256);
    shows[2] = {0xE000};  // no glyph shows the black smiley any more
    const Conversion missing = convert(psf1File(glyphs, shows));
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.output.find("no glyph for code 0x02 (U+263B)"), std::string::npos) << missing.output;

    const Conversion untabled = convert(psf1File(glyphs, {}));
    EXPECT_NE(untabled.status, 0);
    EXPECT_NE(untabled.output.find("no Unicode table"), std::string::npos) << untabled.output;
}

}  // namespace
}  // namespace rd
