// SPDX-License-Identifier: GPL-2.0-or-later
#include "window_e2e/picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/ega_colour.h"
#include "vga/png.h"
#include "vga/vga_image.h"
#include "window/window_layout.h"

namespace rd::e2e {

namespace {

// Works out how a window should look for a text screen, measures how far a screenshot strays from
// that, and reads text cells back out of a screenshot. Both directions take the picture's place
// from layoutFor, so they agree on geometry. Expected pixels go from the rasteriser through a
// whole-number enlargement and, unless the layout is direct, a linear blend. The cell reader
// instead samples the screenshot and tries glyph and colour pairs, keeping the one with the fewest
// wrong pixels.
int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// The worst of the three colour channels counts, not their sum; the top byte is ignored. 0x102030
// against 0x10252A gives 0, 5 and 6, so 6.
int largestDifference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16}) most = std::max(most, std::abs(channel(a, shift) - channel(b, shift)));
    return most;
}

// One step of the linear scale: the source position of output pixel u.
struct Tap {
    int a, b;
    double t;
};
Tap tapFor(int u, int out, int in) {
    // Pixel centres are mapped onto each other, hence the two halves. From 4 to 8 pixels, u = 1
    // gives 0.25: source 0 with a quarter of source 1. The clamp keeps u = 7 (3.25) at source 3,
    // where b equals a.
    const double f = std::clamp((u + 0.5) * in / out - 0.5, 0.0, in - 1.0);
    const int a = static_cast<int>(std::floor(f));
    return {a, std::min(a + 1, in - 1), f - a};
}

std::uint32_t mix(std::uint32_t p, std::uint32_t q, double t) {
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const double v = channel(p, shift) * (1 - t) + channel(q, shift) * t;
        out |= static_cast<std::uint32_t>(std::lround(v)) << shift;
    }
    return out;
}

bool glyphPixel(std::uint8_t code, int x, int y, int cellWidth) {
    const int column = cellWidth == 18 ? x / 2 : x;
    // The font has eight columns; the ninth is blank except for codes 0xC0 to 0xDF, which repeat
    // column 7 so that line and block glyphs join up with the next cell.
    const int source = column == 8 ? (code >= 0xC0 && code <= 0xDF ? 7 : -1) : column;
    if (source < 0) return false;
    return (vgaFont()[code][static_cast<std::size_t>(y)] & (0x80 >> source)) != 0;
}

}  // namespace

std::string Difference::describe() const {
    return std::to_string(share * 100.0) + " % of the pixels differ (largest channel difference " + std::to_string(largest) + ")";
}

Picture expectedPicture(const ScreenImage& screen, int width, int height, const std::vector<std::pair<int, int>>& ignoredCells) {
    VgaRasteriser rasteriser;
    rasteriser.update(screen);
    const VgaPixel* src = rasteriser.pixels();
    const WindowLayout layout = layoutFor(width, height);
    Picture picture;
    picture.width = width;
    picture.height = height;
    // Black around the border band, as a monitor around its picture.
    picture.pixels.assign(static_cast<std::size_t>(width * height), 0);
    // The band is filled first so that the picture, drawn afterwards, lies on top of it.
    for (int y = layout.bandY; y < layout.bandY + layout.bandH; ++y) {
        for (int x = layout.bandX; x < layout.bandX + layout.bandW; ++x) {
            picture.pixels[static_cast<std::size_t>(y * width + x)] = rasteriser.border();
        }
    }
    picture.ignored.assign(picture.pixels.size(), false);
    const int iw = kVgaWidth * layout.stepX;
    const int ih = kVgaHeight * layout.stepY;
    // The enlarged picture is never stored: dividing by the step finds the source pixel, so with a
    // step of 2, column 5 reads source column 2.
    auto inter = [&](int i, int j) { return src[(j / layout.stepY) * kVgaWidth + i / layout.stepX]; };
    const int cellWidth = kVgaWidth / screen.width;
    for (int v = 0; v < layout.h; ++v) {
        const Tap ty = tapFor(v, layout.h, ih);
        for (int u = 0; u < layout.w; ++u) {
            const int x = layout.x + u;
            const int y = layout.y + v;
            // Without this check an x outside the window would index a pixel in a neighbouring
            // row.
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            std::uint32_t p = 0;
            if (layout.direct()) {
                p = inter(u, v);
            } else {
                const Tap tx = tapFor(u, layout.w, iw);
                p = mix(mix(inter(tx.a, ty.a), inter(tx.b, ty.a), tx.t), mix(inter(tx.a, ty.b), inter(tx.b, ty.b), tx.t), ty.t);
            }
            const auto index = static_cast<std::size_t>(y * width + x);
            picture.pixels[index] = p;
            // The VGA pixel this one mostly shows.
            const int col = (u * kVgaWidth / layout.w) / cellWidth + 1;
            const int row = (v * kVgaHeight / layout.h) / kVgaCellHeight + 1;
            for (const auto& [r, c] : ignoredCells) {
                if (std::abs(r - row) <= 0 && std::abs(c - col) <= 0) picture.ignored[index] = true;
            }
        }
    }
    return picture;
}

Difference compare(const Screenshot& shot, const Picture& expected, int tolerance) {
    Difference d;
    // A wrong size or an empty screenshot returns the defaults, share 1 and largest 255, so it
    // reads as a complete mismatch.
    if (shot.width != expected.width || shot.height != expected.height || shot.pixels.empty()) return d;
    long compared = 0;
    long off = 0;
    // The default of 255 would otherwise win every max below.
    d.largest = 0;
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) {
        if (expected.ignored[i]) continue;
        ++compared;
        const int diff = largestDifference(shot.pixels[i], expected.pixels[i]);
        d.largest = std::max(d.largest, diff);
        if (diff > tolerance) ++off;
    }
    // If every pixel was ignored, nothing has been shown to match, so the share is 1 rather than 0
    // / 0.
    d.share = compared == 0 ? 1.0 : static_cast<double>(off) / static_cast<double>(compared);
    return d;
}

void readCells(const Screenshot& shot, ScreenImage& screen, int firstRow, int lastRow, int firstCol, int lastCol,
               const std::vector<std::uint8_t>& codes) {
    const WindowLayout layout = layoutFor(shot.width, shot.height);
    const int cellWidth = kVgaWidth / screen.width;
    // The VGA pixel (x, y) as the screenshot shows it, at the middle of its place.
    auto vgaPixel = [&](int x, int y) {
        // Sampling the middle avoids the edges, where linear scaling blends neighbours. At twice
        // the size, x = 3 covers columns 6 and 7 and reads 7.
        const int sx = layout.x + static_cast<int>((x + 0.5) * layout.w / kVgaWidth);
        const int sy = layout.y + static_cast<int>((y + 0.5) * layout.h / kVgaHeight);
        return shot.at(std::clamp(sx, 0, shot.width - 1), std::clamp(sy, 0, shot.height - 1));
    };
    std::array<std::uint32_t, 16> shown{};
    for (int i = 0; i < 16; ++i) shown[static_cast<std::size_t>(i)] = vgaRgb(screen.palette[static_cast<std::size_t>(i)]);
    // On a tie the lowest index wins, so palette entries with the same colour are all reported as
    // the first of them.
    auto nearestIndex = [&](std::uint32_t p, int limit) {
        int best = 0;
        int bestDiff = 1 << 30;
        for (int i = 0; i < limit; ++i) {
            const int diff = largestDifference(p, shown[static_cast<std::size_t>(i)]);
            if (diff < bestDiff) best = i, bestDiff = diff;
        }
        return best;
    };
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = firstCol; col <= lastCol; ++col) {
            std::vector<int> samples;
            std::array<int, 16> count{};
            for (int y = 0; y < kVgaCellHeight; ++y) {
                for (int x = 0; x < cellWidth; ++x) {
                    const int index = nearestIndex(vgaPixel((col - 1) * cellWidth + x, (row - 1) * kVgaCellHeight + y), 16);
                    samples.push_back(index);
                    ++count[static_cast<std::size_t>(index)];
                }
            }
            Cell best{};
            int bestMiss = 1 << 30;
            // The order of codes matters, because only a strictly smaller miss replaces the best.
            // A cell of one colour fits several glyphs: with 219 listed before 32, it is read as
            // 219.
            for (std::uint8_t code : codes) {
                for (int fg = 0; fg < 16; ++fg) {
                    // A foreground that no sample shows is not tried, which saves most of the
                    // glyph comparisons.
                    if (count[static_cast<std::size_t>(fg)] == 0) continue;
                    // Backgrounds stop at 7, so the attribute's top bit stays clear: foreground 1
                    // on background 7 gives 1 + 16 * 7 = 113.
                    for (int bg = 0; bg < 8; ++bg) {
                        int miss = 0;
                        for (int y = 0; y < kVgaCellHeight; ++y) {
                            for (int x = 0; x < cellWidth; ++x) {
                                const int want = glyphPixel(code, x, y, cellWidth) ? fg : bg;
                                // Colours are compared, not indices, since two palette entries may
                                // look the same.
                                if (shown[static_cast<std::size_t>(want)] != shown[static_cast<std::size_t>(samples[static_cast<std::size_t>(y * cellWidth + x)])]) ++miss;
                            }
                        }
                        if (miss < bestMiss) {
                            bestMiss = miss;
                            best = Cell{code, static_cast<std::uint8_t>(fg + 16 * bg)};
                        }
                    }
                }
            }
            // Rows are kMaxCols apart in the array even when the screen is narrower.
            screen.cells[static_cast<std::size_t>((row - 1) * kMaxCols + (col - 1))] = best;
        }
    }
}

std::string keepForInspection(const std::string& name, const Screenshot& shot, const Picture& expected) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "rd_window_e2e";
    std::filesystem::create_directories(dir);
    const std::string seen = (dir / (name + "-window.png")).string();
    const std::string want = (dir / (name + "-expected.png")).string();
    // An empty picture is not written, yet its path is still returned; callers with nothing to
    // compare against pass an empty Picture.
    if (!shot.pixels.empty()) writePng(seen, shot.pixels.data(), shot.width, shot.height);
    if (!expected.pixels.empty()) writePng(want, expected.pixels.data(), expected.width, expected.height);
    return seen + " and " + want;
}

}  // namespace rd::e2e
