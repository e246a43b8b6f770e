// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/token.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/random.h>

namespace rd::net {

Token Token::random() {
    Token token;
    std::size_t got = 0;
    while (got < token.bytes.size()) {
        const ssize_t n = getrandom(token.bytes.data() + got, token.bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("cannot read random bytes: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    return token;
}

std::optional<Token> Token::fromHex(std::string_view hex) {
    if (hex.size() != 32) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Token token;
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = nibble(hex[2 * i]);
        const int lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        token.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return token;
}

std::string Token::hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

bool Token::isZero() const {
    std::uint8_t any = 0;
    for (const std::uint8_t b : bytes) any |= b;
    return any == 0;
}

bool sameToken(const Token& a, const Token& b) {
    // volatile keeps the compiler from ending the loop at the first difference.
    volatile std::uint8_t diff = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i) diff = static_cast<std::uint8_t>(diff | (a.bytes[i] ^ b.bytes[i]));
    return diff == 0;
}

}  // namespace rd::net
