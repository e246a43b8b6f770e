// SPDX-License-Identifier: GPL-2.0-or-later
#include "window/sharp_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rd {

SharpScale::Taps SharpScale::tapsFor(int shown, int source, int step) {
    Taps taps;
    const int whole = source * step;  // the nearest-neighbour picture's size
    taps.a.resize(static_cast<std::size_t>(shown));
    taps.b.resize(static_cast<std::size_t>(shown));
    taps.wb.resize(static_cast<std::size_t>(shown));
    for (int u = 0; u < shown; ++u) {
        // The linear step samples the whole-multiple picture at pixel centres.
        const double f = std::clamp((u + 0.5) * whole / shown - 0.5, 0.0, whole - 1.0);
        const int a = static_cast<int>(std::floor(f));
        const int b = std::min(a + 1, whole - 1);
        const auto i = static_cast<std::size_t>(u);
        taps.a[i] = a / step;
        taps.b[i] = b / step;
        taps.wb[i] = static_cast<std::uint16_t>(std::lround((f - a) * 256.0));
        if (taps.a[i] == taps.b[i]) taps.wb[i] = 0;  // inside one source pixel: nothing to mix
    }
    return taps;
}

SharpScale::SharpScale(const WindowLayout& layout)
    : layout_(layout),
      xs_(tapsFor(layout.w, kVgaWidth, layout.stepX)),
      ys_(tapsFor(layout.h, kVgaHeight, layout.stepY)) {}

VgaRect SharpScale::outputOf(const VgaRect& changed) const {
    auto range = [](const Taps& taps, int from, int to, int& first, int& last) {
        first = -1;
        last = -1;
        for (std::size_t u = 0; u < taps.a.size(); ++u) {
            const bool touches = taps.b[u] >= from && taps.a[u] < to;
            if (!touches) continue;
            if (first < 0) first = static_cast<int>(u);
            last = static_cast<int>(u);
        }
    };
    if (changed.empty()) return {};
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    range(xs_, changed.x, changed.x + changed.w, x0, x1);
    range(ys_, changed.y, changed.y + changed.h, y0, y1);
    if (x0 < 0 || y0 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

namespace {

// a + (b - a) * w / 256 for the three channels at once: red and blue in
// one word, green in another.
inline std::uint32_t lerp(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t rbA = a & 0xFF00FF, rbB = b & 0xFF00FF;
    const std::uint32_t gA = a & 0x00FF00, gB = b & 0x00FF00;
    const std::uint32_t rb = ((rbA * (256 - w) + rbB * w + 0x800080) >> 8) & 0xFF00FF;
    const std::uint32_t g = ((gA * (256 - w) + gB * w + 0x008000) >> 8) & 0x00FF00;
    return rb | g;
}

}  // namespace

void SharpScale::draw(const VgaPixel* source, const VgaRect& part, std::uint32_t* target, int pitch) const {
    // At a whole multiple across (the usual case) no column mixes: only rows do.
    bool columnsMix = false;
    for (int u = part.x; u < part.x + part.w; ++u) columnsMix = columnsMix || xs_.wb[static_cast<std::size_t>(u)] != 0;
    const int* xa = xs_.a.data();
    const int* xb = xs_.b.data();
    const std::uint16_t* xw = xs_.wb.data();
    for (int v = part.y; v < part.y + part.h; ++v) {
        const auto vi = static_cast<std::size_t>(v);
        const VgaPixel* rowA = source + ys_.a[vi] * kVgaWidth;
        const VgaPixel* rowB = source + ys_.b[vi] * kVgaWidth;
        const std::uint32_t wy = ys_.wb[vi];
        std::uint32_t* out = target + static_cast<std::ptrdiff_t>(v) * pitch;
        if (!columnsMix && wy == 0) {
            // The same source row as the row above, unmixed: a copy of it.
            if (v > part.y && ys_.wb[vi - 1] == 0 && ys_.a[vi - 1] == ys_.a[vi]) {
                std::memcpy(out + part.x, out - pitch + part.x, static_cast<std::size_t>(part.w) * sizeof(std::uint32_t));
                continue;
            }
            for (int u = part.x; u < part.x + part.w; ++u) out[u] = rowA[xa[u]];
        } else if (!columnsMix) {
            // Whole multiples across repeat each source pixel: mix it once.
            int last = -1;
            std::uint32_t mixed = 0;
            for (int u = part.x; u < part.x + part.w; ++u) {
                if (xa[u] != last) {
                    last = xa[u];
                    mixed = lerp(rowA[last], rowB[last], wy);
                }
                out[u] = mixed;
            }
        } else {
            for (int u = part.x; u < part.x + part.w; ++u) {
                const std::uint32_t top = lerp(rowA[xa[u]], rowA[xb[u]], xw[u]);
                const std::uint32_t bottom = lerp(rowB[xa[u]], rowB[xb[u]], xw[u]);
                out[u] = lerp(top, bottom, wy);
            }
        }
    }
}

}  // namespace rd
