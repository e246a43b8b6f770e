// SPDX-License-Identifier: GPL-2.0-or-later
#include "vga/png.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/fatal.h"

namespace rd {

namespace {

// Turns packed pixels into a PNG held in memory, saves it, and builds the enlarged, bordered
// picture of a rasteriser. encodePng flattens the pixels into rows of bytes, zlibStored wraps
// those rows, and putChunk frames each part with its length and checksum. writePng encodes
// everything before it opens the file. framedImage stands apart: its result is (kVgaWidth + 2 *
// border) * scale pixels wide, with the height likewise, and a caller saving it must pass those
// same sizes.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Inverted on entry and again on return, so a previous result passed as crc continues the same
    // checksum.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Most significant byte first, as PNG wants: 640 (0x280) becomes 0, 0, 2, 128.
void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    putBe32(out, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because the CRC covers the type and data but not the
    // length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBe32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> zlibStored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t at = 0;
    // Tested at the end so that empty input still gets one final block, of length 0.
    do {
        // A stored block's length has 16 bits: 70000 bytes become a block of 65535 with flag 0,
        // then one of 4465 with flag 1.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        // The length is repeated inverted, low byte first like the length itself: 4465 (0x1171)
        // gives 71 11, then 8E EE.
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;  // Adler-32
    // Runs over the raw bytes, not the block headers. Reducing at each step keeps both sums below
    // 65521, so b fits the upper 16 bits.
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBe32(z, (b << 16) | a);
    return z;
}

}  // namespace

std::vector<std::uint8_t> encodePng(const VgaPixel* pixels, int width, int height) {
    if (width <= 0) fatalRange("encodePng", "width", width, "1 or more");
    if (height <= 0) fatalRange("encodePng", "height", height, "1 or more");
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < width; ++x) {
            const VgaPixel p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            raw.push_back(static_cast<std::uint8_t>(p >> 16));
            raw.push_back(static_cast<std::uint8_t>(p >> 8));
            raw.push_back(static_cast<std::uint8_t>(p));
        }
    }
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBe32(header, static_cast<std::uint32_t>(width));
    putBe32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlibStored(raw));
    putChunk(png, "IEND", {});
    return png;
}

bool writePng(const std::string& path, const VgaPixel* pixels, int width, int height) {
    const std::vector<std::uint8_t> png = encodePng(pixels, width, height);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // Saved because fclose, which must run even after a failed write, may change errno.
    const int writeErrno = errno;
    // Buffered bytes may reach the disk only here, so a failed close also counts as a failed
    // write.
    const bool closed = std::fclose(file) == 0;
    if (!written) errno = writeErrno;
    return written && closed;
}

std::vector<VgaPixel> framedImage(const VgaRasteriser& rasteriser, int scale, int border) {
    if (scale < 1) fatalRange("framedImage", "scale", scale, "1 or more");
    if (border < 0) fatalRange("framedImage", "border", border, "0 or more");
    const int width = (kVgaWidth + 2 * border) * scale;
    const int height = (kVgaHeight + 2 * border) * scale;
    // Starts out entirely in the border colour, so the loop below copies only the picture.
    std::vector<VgaPixel> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), rasteriser.border());
    const VgaPixel* in = rasteriser.pixels();
    for (int y = 0; y < kVgaHeight * scale; ++y) {
        // With scale 2 and border 3, the picture starts at row 6, column 6 of the output.
        VgaPixel* line = out.data() + static_cast<std::size_t>(y + border * scale) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(border * scale);
        const VgaPixel* source = in + static_cast<std::size_t>(y / scale) * kVgaWidth;
        for (int x = 0; x < kVgaWidth * scale; ++x) line[x] = source[x / scale];
    }
    return out;
}

}  // namespace rd
