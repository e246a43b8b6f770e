// SPDX-License-Identifier: GPL-2.0-or-later
#include "vga/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/text_console.h"

namespace rd {
namespace {

// PNG stores its integers most significant byte first: the bytes 00 00 02 D0 give 720. Each byte
// that is shifted is widened to unsigned first, so that a top byte of 0x80 or more does not
// overflow a signed int.
std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]; }

// Pixels run row by row from the top left as 0xRRGGBB, so (x, y) is at y * width + x. Without an
// IHDR chunk the size stays 0 x 0 and the list empty.
struct Decoded {
    int width = 0, height = 0;
    std::vector<VgaPixel> pixels;
};

// Reads back an RGB PNG with zlib, checking every chunk's CRC on the way.
Decoded decode(const std::vector<std::uint8_t>& png) {
    Decoded d;
    const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
    std::vector<std::uint8_t> idat;
    bool ended = false;
    // A chunk is length, type, data and CRC, 12 bytes besides the data, so an empty one such as
    // IEND still fits the condition. The first starts after the 8-byte signature.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(&png[at]);
        const std::string type(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8));
        const std::uint8_t* data = &png[at + 8];
        // The CRC covers the type and the data but not the length field, hence length + 4 bytes
        // from the type on.
        EXPECT_EQ(crc32(crc32(0, nullptr, 0), &png[at + 4], length + 4), be32(data + length)) << type;
        if (type == "IHDR") {
            d.width = static_cast<int>(be32(data));
            d.height = static_cast<int>(be32(data + 4));
            EXPECT_EQ(data[8], 8);  // bit depth
            EXPECT_EQ(data[9], 2);  // RGB
        } else if (type == "IDAT") {
            // The IDAT chunks together hold a single zlib stream, which can be unpacked only once
            // they are joined in file order.
            idat.insert(idat.end(), data, data + length);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    EXPECT_TRUE(ended);
    // Each row is one filter byte and then three bytes a pixel: 3 x 2 pixels take 2 * (1 + 9) = 20
    // bytes.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(d.height) * (1 + 3 * static_cast<std::size_t>(d.width)));
    // On entry the room in the buffer, on return the bytes unpacked: a stream too short for the
    // image shows up in the size check.
    uLongf rawSize = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &rawSize, idat.data(), idat.size()), Z_OK);
    EXPECT_EQ(rawSize, raw.size());
    for (int y = 0; y < d.height; ++y) {
        const std::uint8_t* row = &raw[static_cast<std::size_t>(y) * (1 + 3 * static_cast<std::size_t>(d.width))];
        // Filter 0 leaves the bytes as they are, so the loop below can read colours without
        // undoing a prediction from neighbouring pixels.
        EXPECT_EQ(row[0], 0) << "filter of row " << y;
        for (int x = 0; x < d.width; ++x) d.pixels.push_back(VgaPixel{row[1 + 3 * x]} << 16 | VgaPixel{row[2 + 3 * x]} << 8 | row[3 + 3 * x]);
    }
    return d;
}

TEST(VgaPng, SmallAndFullImagesDecodeToTheirPixels) {
    // 3 x 2 fits one stored block; the full screen needs many.
    const std::vector<VgaPixel> small = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xABCDEF, 0x000000};
    const Decoded s = decode(encodePng(small.data(), 3, 2));
    EXPECT_EQ(s.width, 3);
    EXPECT_EQ(s.height, 2);
    EXPECT_EQ(s.pixels, small);

    TextConsole console;
    console.setColor(14, 1);
    for (int row = 1; row <= 25; ++row) console.print("RATTLEDASH \xC9\xCD\xBB \x02 ");
    VgaRasteriser r;
    r.update(console.image());
    const Decoded full = decode(encodePng(r.pixels(), kVgaWidth, kVgaHeight));
    // Must stop the test on a mismatch: the comparison below takes its length from the decoded
    // pixels alone and would read past the rasteriser's.
    ASSERT_EQ(full.pixels.size(), std::size_t{kVgaWidth} * kVgaHeight);
    EXPECT_TRUE(std::equal(full.pixels.begin(), full.pixels.end(), r.pixels()));
}

TEST(VgaPng, FramedImageScalesEveryPixelAndSurroundsItWithTheBorder) {
    TextConsole console;
    console.setPalette(0, 9);
    // Background 4 never shows, since the full block lights all 9 columns of its cell.
    console.setColor(15, 4);
    console.locate(25, 80);
    console.print("\xDB");  // the bottom-right cell, full foreground
    VgaRasteriser r;
    r.update(console.image());
    const int scale = 2, border = 8;
    const std::vector<VgaPixel> framed = framedImage(r, scale, border);
    // The border is given in unscaled pixels and grows with the image: (720 + 16) * 2 = 1472.
    const int width = (kVgaWidth + 2 * border) * scale;
    ASSERT_EQ(framed.size(), std::size_t(width) * std::size_t((kVgaHeight + 2 * border) * scale));
    const auto at = [&](int x, int y) { return framed[static_cast<std::size_t>(y * width + x)]; };
    EXPECT_EQ(at(0, 0), vgaRgb(9));
    EXPECT_EQ(at(border * scale - 1, border * scale - 1), vgaRgb(9));
    // The image's pixel (x, y) covers a scale x scale square.
    for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx) {
            // Pixel (719, 399) lands on x 1454 to 1455 and y 814 to 815.
            EXPECT_EQ(at((border + 719) * scale + dx, (border + 399) * scale + dy), vgaRgb(63));
            // Column 80 starts at pixel 79 * 9 = 711, so 710 is the last pixel of column 79.
            EXPECT_EQ(at((border + 710) * scale + dx, (border + 399) * scale + dy), vgaRgb(9));  // the cell to its left: background 0
        }
    EXPECT_EQ(at((border + 720) * scale, (border + 399) * scale), vgaRgb(9));
}

// rd_vgashot, the screenshots the window tests compare with: the menu at the
// window's 2x scale with its white border (the menu sets register 0 to 63).
TEST(VgaShot, WritesTheMenuFramedAtTheScaleAsked) {
    const char* buildDir = std::getenv("RD_BUILD_DIR");
    // The skip also leaves the test, before a null pointer could reach std::string.
    if (buildDir == nullptr) GTEST_SKIP() << "RD_BUILD_DIR is not set (run through ctest)";
    const std::string out = ::testing::TempDir() + "rd-vgashot-menu-" + std::to_string(::getpid()) + ".png";
    const std::string command = std::string(buildDir) + "/rd_vgashot --scale 2 --border 4 menu " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out, std::ios::binary);
    const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
    // Removed before the checks, so a failed one leaves no file behind.
    std::remove(out.c_str());
    const Decoded shot = decode(png);
    EXPECT_EQ(shot.width, (kVgaWidth + 8) * 2);
    EXPECT_EQ(shot.height, (kVgaHeight + 8) * 2);
    // front() and back() need at least one pixel.
    ASSERT_FALSE(shot.pixels.empty());
    EXPECT_EQ(shot.pixels.front(), vgaRgb(63));
    EXPECT_EQ(shot.pixels.back(), vgaRgb(63));
    // Something other than the border and the black background is drawn: the title.
    EXPECT_TRUE(std::any_of(shot.pixels.begin(), shot.pixels.end(), [](VgaPixel p) { return p != vgaRgb(63) && p != 0; }));
}

TEST(VgaPng, WritePngReportsAFileItCannotWrite) {
    const VgaPixel pixel = 0;
    // The one-pixel image is valid, so the missing folder is what makes the write fail.
    EXPECT_FALSE(writePng("/nonexistent-folder/x.png", &pixel, 1, 1));
}

}  // namespace
}  // namespace rd
