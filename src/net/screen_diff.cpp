#include "net/screen_diff.h"

#include <cmath>

#include "net/protocol.h"

namespace rd::net {

namespace {

// A run's header costs as much as two cells, so a gap of up to two
// unchanged cells is cheaper sent than split around.
constexpr int kMergeGap = 2;

std::size_t imageIndex(int index, int width) {
    return static_cast<std::size_t>((index / width) * kMaxCols + index % width);
}

}  // namespace

bool encodeScreen(const ScreenImage* sent, const ScreenImage& now, std::uint32_t sequence, double hostMs, Bytes& out) {
    const bool whole = sent == nullptr || sent->width != now.width;
    const bool palette = whole || sent->palette != now.palette;
    const bool border = whole || sent->border != now.border;
    const int width = now.width;
    const int cells = kRows * width;

    Writer w(out);
    const std::size_t start = w.size();
    std::uint8_t flags = 0;
    if (whole) flags |= kScreenWhole | kScreenWidth;
    if (palette) flags |= kScreenPalette;
    if (border) flags |= kScreenBorder;
    w.u8(static_cast<unsigned>(MessageType::screen));
    w.u8(flags);
    w.u32(sequence);
    w.f64(hostMs);
    if (flags & kScreenWidth) w.u8(static_cast<unsigned>(width));
    if (flags & kScreenPalette) w.bytes(now.palette);
    if (flags & kScreenBorder) w.u8(now.border);
    const std::size_t countAt = w.size();
    w.u16(0);

    unsigned runs = 0;
    auto changed = [&](int i) {
        const std::size_t at = imageIndex(i, width);
        return whole || !(sent->cells[at] == now.cells[at]);
    };
    int i = 0;
    while (i < cells) {
        if (!changed(i)) {
            ++i;
            continue;
        }
        // Extend the run while the next change is no more than kMergeGap cells away.
        int end = i + 1;
        for (;;) {
            int next = end;
            while (next < cells && next - end <= kMergeGap && !changed(next)) ++next;
            if (next < cells && next - end <= kMergeGap) end = next + 1;
            else break;
        }
        w.u16(static_cast<unsigned>(i));
        w.u16(static_cast<unsigned>(end - i));
        for (int c = i; c < end; ++c) {
            const Cell& cell = now.cells[imageIndex(c, width)];
            w.u8(cell.ch);
            w.u8(cell.attr);
        }
        ++runs;
        i = end;
    }
    if (runs == 0 && flags == 0) {
        out.resize(start);
        return false;
    }
    w.patchU16(countAt, runs);
    return true;
}

bool applyScreen(std::span<const std::uint8_t> message, ScreenImage& screen, bool haveScreen, ScreenHeader* header) {
    if (message.size() > kMaxScreenMessage) return false;
    Reader r(message);
    if (r.u8() != static_cast<unsigned>(MessageType::screen)) return false;
    ScreenHeader h;
    h.flags = static_cast<std::uint8_t>(r.u8());
    h.sequence = r.u32();
    h.hostMs = r.f64();
    if ((h.flags & ~0x0F) != 0 || !std::isfinite(h.hostMs)) return false;
    const bool whole = (h.flags & kScreenWhole) != 0;
    if (whole && h.flags != 0x0F) return false;
    if (!haveScreen && !whole) return false;
    if ((h.flags & kScreenWidth) && !whole) return false;

    ScreenImage next = screen;
    if (h.flags & kScreenWidth) {
        const unsigned width = r.u8();
        if (width != 40 && width != 80) return false;
        if (static_cast<int>(width) != next.width) next.cells.fill(Cell{});
        next.width = static_cast<int>(width);
    }
    if (h.flags & kScreenPalette) {
        const auto p = r.bytes(next.palette.size());
        for (std::size_t k = 0; k < p.size(); ++k) {
            if (p[k] > 63) return false;
            next.palette[k] = p[k];
        }
    }
    if (h.flags & kScreenBorder) {
        const unsigned border = r.u8();
        if (border > 63) return false;
        next.border = static_cast<std::uint8_t>(border);
    }
    const int cells = kRows * next.width;
    const unsigned runs = r.u16();
    int covered = 0;  // the first index a run may start at
    int filled = 0;
    for (unsigned k = 0; k < runs && r.ok(); ++k) {
        const int start = static_cast<int>(r.u16());
        const int length = static_cast<int>(r.u16());
        if (!r.ok() || length < 1 || start < covered || start + length > cells) return false;
        const auto data = r.bytes(static_cast<std::size_t>(2 * length));
        if (!r.ok()) return false;
        for (int c = 0; c < length; ++c) {
            Cell& cell = next.cells[imageIndex(start + c, next.width)];
            cell.ch = data[static_cast<std::size_t>(2 * c)];
            cell.attr = data[static_cast<std::size_t>(2 * c + 1)];
        }
        covered = start + length;
        filled += length;
    }
    if (!r.ok() || !r.atEnd()) return false;
    if (whole && filled != cells) return false;
    screen = next;
    if (header != nullptr) *header = h;
    return true;
}

}  // namespace rd::net
