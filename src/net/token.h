// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The invite tokens and the seats' resume tokens: 128 random bits each,
// written as 32 lowercase hexadecimal digits in a link's fragment, so that
// guessing one is hopeless and none appears in a request line or a log.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rd::net {

struct Token {
    std::array<std::uint8_t, 16> bytes{};

    // From the system's random source (getrandom); throws when it fails.
    static Token random();
    static std::optional<Token> fromHex(std::string_view hex);
    std::string hex() const;
    bool isZero() const;
};

// Compares every byte whatever the first difference, so the time an answer
// takes says nothing about how much of a guess was right.
bool sameToken(const Token& a, const Token& b);
inline bool operator==(const Token& a, const Token& b) { return sameToken(a, b); }

}  // namespace rd::net
