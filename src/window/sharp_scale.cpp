#include "window/sharp_scale.h"

#include <algorithm>
#include <cmath>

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

void SharpScale::draw(const VgaPixel* source, const VgaRect& part, std::uint32_t* target, int pitch) const {
    for (int v = part.y; v < part.y + part.h; ++v) {
        const auto vi = static_cast<std::size_t>(v);
        const VgaPixel* rowA = source + ys_.a[vi] * kVgaWidth;
        const VgaPixel* rowB = source + ys_.b[vi] * kVgaWidth;
        const std::uint32_t wy = ys_.wb[vi];
        std::uint32_t* out = target + static_cast<std::ptrdiff_t>(v) * pitch;
        for (int u = part.x; u < part.x + part.w; ++u) {
            const auto ui = static_cast<std::size_t>(u);
            const std::uint32_t wx = xs_.wb[ui];
            const VgaPixel p = rowA[xs_.a[ui]];
            if (wx == 0 && wy == 0) {
                out[u] = p;
                continue;
            }
            const VgaPixel q = rowA[xs_.b[ui]];
            const VgaPixel r = rowB[xs_.a[ui]];
            const VgaPixel s = rowB[xs_.b[ui]];
            std::uint32_t mixed = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const std::uint32_t top = ((p >> shift) & 0xFF) * (256 - wx) + ((q >> shift) & 0xFF) * wx;
                const std::uint32_t bottom = ((r >> shift) & 0xFF) * (256 - wx) + ((s >> shift) & 0xFF) * wx;
                const std::uint32_t value = (top * (256 - wy) + bottom * wy + (1u << 15)) >> 16;
                mixed |= value << shift;
            }
            out[u] = mixed;
        }
    }
}

}  // namespace rd
