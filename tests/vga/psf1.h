// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The console font read straight from the system's file with zlib: the tests'
// own reference for the VGA image, apart from the table the build generates.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace rd::test {

struct Psf1 {
    std::vector<std::uint8_t> file;  // the whole file, unpacked
    std::vector<std::array<std::uint8_t, 16>> glyphs;
    std::vector<std::vector<char32_t>> shows;  // the Unicode table, per glyph
};

inline Psf1 readFont() {
    gzFile file = gzopen(RD_VGA_FONT_PATH, "rb");
    if (file == nullptr) ADD_FAILURE() << "cannot open " << RD_VGA_FONT_PATH;
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[4096];
    for (int n; file != nullptr && (n = gzread(file, buffer, sizeof buffer)) > 0;) data.insert(data.end(), buffer, buffer + n);
    if (file != nullptr) gzclose(file);
    Psf1 font;
    font.file = data;
    if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04 || data[3] != 16) {
        ADD_FAILURE() << RD_VGA_FONT_PATH << " is not an 8 x 16 PSF1 font";
        return font;
    }
    const std::size_t count = (data[2] & 1) ? 512 : 256;
    for (std::size_t g = 0; g < count; ++g) {
        std::array<std::uint8_t, 16> rows{};
        std::copy_n(data.begin() + static_cast<long>(4 + g * 16), 16, rows.begin());
        font.glyphs.push_back(rows);
    }
    font.shows.resize(count);
    std::size_t glyph = 0;
    for (std::size_t i = 4 + count * 16; i + 1 < data.size() && glyph < count; i += 2) {
        const char32_t u = data[i] | (data[i + 1] << 8);
        if (u == 0xFFFF) ++glyph;
        else font.shows[glyph].push_back(u);
    }
    return font;
}

inline const Psf1& font() {
    static const Psf1 f = readFont();
    return f;
}

}  // namespace rd::test
