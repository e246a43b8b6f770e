// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/screen_diff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "net/protocol.h"

namespace rd::net {

namespace {

// ---- The cells' coder (docs/remote-play.md, "Cells") ----
//
// A binary range coder over adaptive bits: each cell says whether it
// changed, and a changed cell what it became, every bit with a probability
// learnt from the bits of its kind before it in the same message. Nothing
// is kept from one message to the next, so a message means the same to
// every client that holds the same screen.

constexpr std::uint32_t kTop = 1u << 24;
// Host times are kept far from where a microsecond stops being exact in a
// double: 2^40 ms is some 35 years. A time step is at most 2^35 - 1 us
// (9.5 hours: a 5-byte varint); a longer one comes as a whole screen.
constexpr double kMaxHostMs = 1099511627776.0;
constexpr std::int64_t kMaxTimeStepMicros = (std::int64_t{1} << 35) - 1;
constexpr unsigned kProbabilityBits = 12;

// What an adaptive bit has been so far in this message; its chance of 0 is
// (2 zeros + 1) / (2 (zeros + ones) + 2) in 4096ths, kept within 1..4095.
struct Counts {
    std::uint16_t zeros = 0;
    std::uint16_t ones = 0;
    std::uint32_t chanceOfZero() const {
        const std::uint32_t p = ((2u * zeros + 1u) << kProbabilityBits) / (2u * (zeros + ones) + 2u);
        return std::clamp<std::uint32_t>(p, 1, (1u << kProbabilityBits) - 1);
    }
    void saw(bool bit) { bit ? ++ones : ++zeros; }
};

class RangeEncoder {
  public:
    explicit RangeEncoder(Bytes& out) : out_(out), start_(out.size()) {}
    bool bit(Counts& counts, bool bit) {
        const std::uint32_t bound = (range_ >> kProbabilityBits) * counts.chanceOfZero();
        if (bit) {
            low_ += bound;
            range_ -= bound;
        } else {
            range_ = bound;
        }
        counts.saw(bit);
        while (range_ < kTop) {
            range_ <<= 8;
            shiftLow();
        }
        return bit;
    }
    void finish() {
        for (int i = 0; i < 5; ++i) shiftLow();
        // The first byte is always 0, and the decoder reads what lies past
        // the end as zeros: neither is sent.
        out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(start_));
        while (out_.size() > start_ && out_.back() == 0) out_.pop_back();
    }

  private:
    void shiftLow() {
        if (low_ < 0xFF000000u || low_ >= (std::uint64_t{1} << 32)) {
            const auto carry = static_cast<std::uint8_t>(low_ >> 32);
            std::uint8_t byte = cache_;
            do {
                out_.push_back(static_cast<std::uint8_t>(byte + carry));
                byte = 0xFF;
            } while (--pending_ != 0);
            cache_ = static_cast<std::uint8_t>(low_ >> 24);
        }
        ++pending_;
        low_ = (low_ & 0x00FFFFFFu) << 8;
    }

    Bytes& out_;
    std::size_t start_;
    std::uint64_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
    std::uint8_t cache_ = 0;
    std::uint64_t pending_ = 1;
};

class RangeDecoder {
  public:
    explicit RangeDecoder(std::span<const std::uint8_t> in) : in_(in) {
        for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | next();
    }
    // The encoder's bit is ignored: the decoder reads it from the message.
    bool bit(Counts& counts, bool = false) {
        const std::uint32_t bound = (range_ >> kProbabilityBits) * counts.chanceOfZero();
        bool bit = false;
        if (code_ < bound) {
            range_ = bound;
        } else {
            code_ -= bound;
            range_ -= bound;
            bit = true;
        }
        counts.saw(bit);
        while (range_ < kTop) {
            range_ <<= 8;
            code_ = (code_ << 8) | next();
        }
        return bit;
    }
    // Every byte of the message was needed: none left over.
    bool usedAll() const { return at_ >= in_.size(); }
    // A well-formed stream keeps its code below its range.
    bool consistent() const { return code_ < range_; }

  private:
    std::uint32_t next() { return at_ < in_.size() ? in_[at_++] : 0u; }

    std::span<const std::uint8_t> in_;
    std::size_t at_ = 0;
    std::uint32_t code_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
};

std::size_t imageIndex(int index, int width) {
    return static_cast<std::size_t>((index / width) * kMaxCols + index % width);
}

// What each cell seen changing in this message became, by what it was:
// the next cell that was the same is likely to become the same (a mouse
// leaving its cell, a mouse entering a floor cell).
class Learnt {
  public:
    std::optional<Cell> find(const Cell& was) const {
        const std::uint32_t key = keyOf(was);
        for (std::uint32_t slot = hash(key);; slot = (slot + 1) % kSlots) {
            if (keys_[slot] == 0) return std::nullopt;
            if (keys_[slot] == key) return values_[slot];
        }
    }
    void learn(const Cell& was, const Cell& became) {
        const std::uint32_t key = keyOf(was);
        std::uint32_t slot = hash(key);
        while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) % kSlots;
        keys_[slot] = key;
        values_[slot] = became;
    }

  private:
    // More slots than a screen has cells: the table never fills.
    static constexpr std::uint32_t kSlots = 4096;
    static std::uint32_t keyOf(const Cell& c) { return 1u + (static_cast<std::uint32_t>(c.ch) << 8 | c.attr); }
    static std::uint32_t hash(std::uint32_t key) { return (key * 0x9E3779B1u) >> 20; }
    std::array<std::uint32_t, kSlots> keys_{};
    std::array<Cell, kSlots> values_{};
};

struct CellModel {
    std::array<Counts, 8> changed{};  // by: the cell to the left changed, the one above, what it was is learnt
    Counts asLearnt{};
    std::array<Counts, 256> character{};
    Counts attributeKept{};
    std::array<Counts, 256> attribute{};
    Learnt learnt;
};

template <class Coder>
std::uint8_t codeByte(Coder& coder, std::array<Counts, 256>& tree, std::uint8_t value) {
    unsigned node = 1;
    for (int k = 7; k >= 0; --k) node = node * 2 + (coder.bit(tree[node], ((value >> k) & 1) != 0) ? 1 : 0);
    return static_cast<std::uint8_t>(node - 256);
}

// Codes `width` x 25 cells turning `was` into `now` (the encoder reads
// `now`; the decoder writes it). False when a decoded cell that changed
// equals what it was.
template <class Coder>
bool codeCells(Coder& coder, const ScreenImage& was, ScreenImage& now, int width) {
    auto model = std::make_unique<CellModel>();
    std::array<bool, kRows * kMaxCols> changed{};
    const int cells = kRows * width;
    for (int i = 0; i < cells; ++i) {
        const std::size_t at = imageIndex(i, width);
        const Cell before = was.cells[at];
        const bool left = i % width != 0 && changed[static_cast<std::size_t>(i - 1)];
        const bool up = i >= width && changed[static_cast<std::size_t>(i - width)];
        const std::optional<Cell> learnt = model->learnt.find(before);
        const std::size_t context = (left ? 1u : 0u) + (up ? 2u : 0u) + (learnt ? 4u : 0u);
        if (!coder.bit(model->changed[context], !(now.cells[at] == before))) {
            now.cells[at] = before;
            continue;
        }
        changed[static_cast<std::size_t>(i)] = true;
        if (learnt && coder.bit(model->asLearnt, now.cells[at] == *learnt)) {
            now.cells[at] = *learnt;
            continue;
        }
        Cell after;
        after.ch = codeByte(coder, model->character, now.cells[at].ch);
        after.attr = coder.bit(model->attributeKept, now.cells[at].attr == before.attr)
                         ? before.attr
                         : codeByte(coder, model->attribute, now.cells[at].attr);
        if (after == before) return false;
        now.cells[at] = after;
        model->learnt.learn(before, after);
    }
    return true;
}

// What a whole screen is told against: every cell a blank in grey on black.
ScreenImage blankScreen(int width) {
    ScreenImage blank;
    blank.width = width;
    blank.cells.fill(Cell{});
    return blank;
}

}  // namespace

std::int64_t hostMicros(double hostMs) { return std::llround(hostMs * 1000.0); }

bool encodeScreen(const ScreenImage* sent, const ScreenHeader& sentHeader, const ScreenImage& now, std::uint32_t sequence,
                  double hostMs, Bytes& out) {
    const std::int64_t micros = hostMicros(hostMs) - hostMicros(sentHeader.hostMs);
    const bool whole = sent == nullptr || sent->width != now.width || micros < 0 || micros > kMaxTimeStepMicros ||
                       sequence == sentHeader.sequence;
    const bool palette = whole || sent->palette != now.palette;
    const bool border = whole || sent->border != now.border;
    const int width = now.width;
    const ScreenImage was = whole ? blankScreen(width) : *sent;
    if (!whole && !palette && !border) {
        bool any = false;
        for (int i = 0; i < kRows * width && !any; ++i) any = !(was.cells[imageIndex(i, width)] == now.cells[imageIndex(i, width)]);
        if (!any) return false;
    }

    Writer w(out);
    std::uint8_t flags = 0;
    if (whole) flags |= kScreenWhole | kScreenWidth;
    if (palette) flags |= kScreenPalette;
    if (border) flags |= kScreenBorder;
    w.u8(static_cast<unsigned>(MessageType::screen));
    w.u8(flags);
    if (whole) {
        w.u32(sequence);
        w.f64(hostMs);
    } else {
        w.varint(sequence - sentHeader.sequence);
        w.varint(static_cast<std::uint64_t>(micros));
    }
    if (flags & kScreenWidth) w.u8(static_cast<unsigned>(width));
    if (flags & kScreenPalette) w.bytes(now.palette);
    if (flags & kScreenBorder) w.u8(now.border);
    RangeEncoder coder(out);
    ScreenImage target = now;
    codeCells(coder, was, target, width);
    coder.finish();
    return true;
}

bool applyScreen(std::span<const std::uint8_t> message, ScreenImage& screen, bool haveScreen, ScreenHeader& header) {
    if (message.size() > kMaxScreenMessage) return false;
    Reader r(message);
    if (r.u8() != static_cast<unsigned>(MessageType::screen)) return false;
    ScreenHeader h;
    h.flags = static_cast<std::uint8_t>(r.u8());
    if ((h.flags & ~0x0F) != 0) return false;
    const bool whole = (h.flags & kScreenWhole) != 0;
    if (whole && h.flags != 0x0F) return false;
    if (!haveScreen && !whole) return false;
    if ((h.flags & kScreenWidth) && !whole) return false;
    if (whole) {
        h.sequence = r.u32();
        h.hostMs = r.f64();
        if (!std::isfinite(h.hostMs) || std::fabs(h.hostMs) > kMaxHostMs) return false;
    } else {
        const std::uint64_t steps = r.varint();
        const std::uint64_t micros = r.varint();
        if (!r.ok() || steps == 0 || steps > 0xFFFFFFFFu || micros > static_cast<std::uint64_t>(kMaxTimeStepMicros)) {
            return false;
        }
        h.sequence = header.sequence + static_cast<std::uint32_t>(steps);
        h.hostMs = static_cast<double>(hostMicros(header.hostMs) + static_cast<std::int64_t>(micros)) / 1000.0;
        if (std::fabs(h.hostMs) > kMaxHostMs) return false;
    }

    ScreenImage next = screen;
    if (h.flags & kScreenWidth) {
        const unsigned width = r.u8();
        if (width != 40 && width != 80) return false;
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
    if (!r.ok()) return false;
    if (whole) next.cells = blankScreen(next.width).cells;
    const ScreenImage was = next;
    RangeDecoder coder(r.bytes(r.left()));
    if (!coder.consistent() || !codeCells(coder, was, next, next.width) || !coder.usedAll()) return false;
    screen = next;
    header = h;
    return true;
}

}  // namespace rd::net
