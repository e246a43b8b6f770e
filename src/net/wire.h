// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Little-endian fields in and out of a message, as docs/remote-play.md
// lays them out. A Reader never reads past its end: once a field is short
// it is spoiled, and every later read gives zero.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rd::net {

using Bytes = std::vector<std::uint8_t>;

class Writer {
  public:
    explicit Writer(Bytes& out) : out_(out) {}
    void u8(unsigned v) { out_.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8((v >> (8 * i)) & 0xFF);
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f64(double v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) u8(static_cast<unsigned>((bits >> (8 * i)) & 0xFF));
    }
    void f32(float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    // Byte by byte: GCC 12 takes a range insert after a few push_backs for
    // an overflow (-Warray-bounds, a false alarm).
    void bytes(std::span<const std::uint8_t> b) {
        for (const std::uint8_t v : b) out_.push_back(v);
    }
    // A count in 7 bits a byte, the lowest first, the high bit set on every
    // byte but the last (at most 5 bytes: below 2^35).
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            u8(static_cast<unsigned>((v & 0x7F) | 0x80));
            v >>= 7;
        }
        u8(static_cast<unsigned>(v));
    }
    // A length byte and the text (the caller keeps it within 255).
    void shortText(std::string_view text) {
        u8(static_cast<unsigned>(text.size()));
        for (const char c : text) out_.push_back(static_cast<std::uint8_t>(c));
    }
    std::size_t size() const { return out_.size(); }
    // Overwrites a u16 written earlier at `at`.
    void patchU16(std::size_t at, unsigned v) {
        out_[at] = static_cast<std::uint8_t>(v & 0xFF);
        out_[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }

  private:
    Bytes& out_;
};

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == in_.size(); }
    std::size_t left() const { return in_.size() - pos_; }
    unsigned u8() {
        if (!take(1)) return 0;
        return in_[pos_ - 1];
    }
    unsigned u16() {
        if (!take(2)) return 0;
        return static_cast<unsigned>(in_[pos_ - 2] | (in_[pos_ - 1] << 8));
    }
    std::uint32_t u32() {
        if (!take(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | in_[pos_ - 4 + static_cast<std::size_t>(i)];
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    double f64() {
        if (!take(8)) return 0.0;
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | in_[pos_ - 8 + static_cast<std::size_t>(i)];
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    float f32() {
        const std::uint32_t bits = u32();
        float v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // A varint in its shortest form, at most 5 bytes; anything else fails.
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int i = 0; i < 5; ++i) {
            const unsigned b = u8();
            if (!ok_) return 0;
            v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) {
                if (b == 0 && i > 0) break;  // a longer form than needed
                return v;
            }
        }
        ok_ = false;
        return 0;
    }
    std::span<const std::uint8_t> bytes(std::size_t n) {
        if (!take(n)) return {};
        return in_.subspan(pos_ - n, n);
    }
    std::string shortText() {
        const std::size_t n = u8();
        const auto b = bytes(n);
        return {b.begin(), b.end()};
    }

  private:
    bool take(std::size_t n) {
        if (!ok_ || in_.size() - pos_ < n) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace rd::net
