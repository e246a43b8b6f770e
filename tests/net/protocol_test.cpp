// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/protocol.h"

#include <gtest/gtest.h>

namespace rd::net {
namespace {

// The bytes count up from the first, so a byte lost, swapped or shifted on the way shows in a
// comparison.
Token tokenOf(std::uint8_t first) {
    Token t;
    for (std::size_t i = 0; i < t.bytes.size(); ++i) t.bytes[i] = static_cast<std::uint8_t>(first + i);
    return t;
}

TEST(Protocol, EveryClientMessageComesBackAsItWent) {
    // The two hellos cover a zero resume token with an empty name, and both filled in. The tokens
    // start at 1 and 100, so mixing up their fields would be noticed.
    const std::vector<ClientMessage> messages = {
        Hello{1, tokenOf(1), Token{}, ""},
        Hello{1, tokenOf(1), tokenOf(100), "Ana's phone"},
        ControlChange{Control::up, true},
        ControlChange{Control::action, false},
        Pong{0xDEADBEEF},
    };
    for (const ClientMessage& m : messages) {
        const Bytes bytes = encode(m);
        EXPECT_LE(bytes.size(), kMaxClientMessage);
        const auto back = decodeClientMessage(bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, m);
    }
}

TEST(Protocol, TheBytesAreAsTheProtocolPageLaysThemOut) {
    // Numbers go lowest byte first, as the pong's 4, 3, 2, 1 shows.
    EXPECT_EQ(encode(ClientMessage{ControlChange{Control::left, true}}), (Bytes{0x02, 4, 1}));
    EXPECT_EQ(encode(ClientMessage{Pong{0x01020304}}), (Bytes{0x03, 4, 3, 2, 1}));
    const Bytes hello = encode(ClientMessage{Hello{1, tokenOf(0), Token{}, "ab"}});
    // The hello is type, version, token at 2 to 17, resume token at 18 to 33, the name's length at
    // 34 and the name from 35. Byte 17 is thus the token's last, 15.
    ASSERT_EQ(hello.size(), 1u + 1 + 16 + 16 + 1 + 2);
    EXPECT_EQ(hello[0], 0x01);
    EXPECT_EQ(hello[1], 1);
    EXPECT_EQ(hello[2], 0);
    EXPECT_EQ(hello[17], 15);
    EXPECT_EQ(hello[34], 2);
    EXPECT_EQ(hello[35], 'a');
    const Bytes ping = encode(HostMessage{Ping{7, 1.5}});
    // After the type come four bytes of the number 7 and eight of the double 1.5, which is
    // 0x3FF8000000000000, so only its last two bytes are not zero.
    EXPECT_EQ(ping, (Bytes{0x85, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
}

struct BadClientBytes {
    const char* name;
    Bytes bytes;
};

class RefusedClientMessage : public testing::TestWithParam<BadClientBytes> {};

TEST_P(RefusedClientMessage, IsNoMessage) { EXPECT_FALSE(decodeClientMessage(GetParam().bytes).has_value()); }

// Puts the name in behind the encoder's back, so a test can carry one that a proper hello would
// not. With an empty name the last byte is the length; it must be set before the letters are
// added, while it is still the last. "abc" makes 35 + 3 bytes.
Bytes helloWithName(std::string name) {
    Bytes b = encode(ClientMessage{Hello{1, tokenOf(1), Token{}, ""}});
    b.back() = static_cast<std::uint8_t>(name.size());
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, RefusedClientMessage,
    testing::Values(BadClientBytes{"empty", {}}, BadClientBytes{"unknownType", {0x07, 1, 1}},
                    BadClientBytes{"hostType", {0x85, 0, 0, 0, 0}}, BadClientBytes{"controlZero", {0x02, 0, 1}},
                    BadClientBytes{"controlSix", {0x02, 6, 1}}, BadClientBytes{"stateTwo", {0x02, 1, 2}},
                    BadClientBytes{"controlShort", {0x02, 1}}, BadClientBytes{"controlLong", {0x02, 1, 1, 0}},
                    BadClientBytes{"pongShort", {0x03, 1, 2, 3}}, BadClientBytes{"helloShort", {0x01, 1, 2, 3}},
                    BadClientBytes{"nameTooLong", helloWithName("seventeen letters")},
                    BadClientBytes{"nameControlChar", helloWithName("a\nb")},
                    BadClientBytes{"nameNotAscii", helloWithName("\xc3\xa9")},
                    BadClientBytes{"nameLengthBeyondEnd", [] {
                                       // The length still says 3, but only two letters are left.
                                       Bytes b = helloWithName("abc");
                                       b.pop_back();
                                       return b;
                                   }()},
                    BadClientBytes{"oversized", Bytes(65, 0x02)}),
    [](const auto& info) { return std::string(info.param.name); });

// Tones tell their times to the microsecond from the first one's start:
// a length, then for each later tone the gap before it and its length.
TEST(Protocol, TonesAreTheirFirstStartThenGapsAndLengths) {
    const Bytes m = encode(HostMessage{Tones{{{10, 20, 440.0f}, {25, 30, 880.0f}}}});
    Bytes expected{0x83, 2};
    // The writer appends to expected itself, so its fields and the bytes inserted directly land in
    // the order of these statements.
    Writer w(expected);
    w.f64(10);
    // Lengths go in groups of seven bits, lowest first, with the top bit set when more follow:
    // 10000 is 78 * 128 + 16, hence 0x90 and 0x4E.
    expected.insert(expected.end(), {0x90, 0x4E});  // 10000 us
    w.f32(440.0f);
    expected.insert(expected.end(), {0x88, 0x27, 0x88, 0x27});  // 5000 us after, 5000 us long
    w.f32(880.0f);
    EXPECT_EQ(m, expected);
}

TEST(Protocol, EveryHostMessageComesBackAsItWent) {
    Seats seats;
    seats.seats[0].state = SeatState::hostKeyboard;
    seats.seats[1] = {SeatState::guest, "phone"};
    seats.seats[2] = {SeatState::computer, "hard"};
    seats.seats[3] = {SeatState::away, "laptop"};
    seats.spectators = 12;
    const std::vector<HostMessage> messages = {
        Welcome{1, Role::player, 3, WelcomeReason::resumed, tokenOf(9), 1234.5},
        Welcome{1, Role::spectator, 0, WelcomeReason::seatsFull, Token{}, 0},
        Tones{{{10, 20, 440.0f}, {20, 35.5, 1193182.0f / 2711}}},
        seats,
        Ping{42, 99.25},
        End{EndReason::hostEnded, 0, "the host ended the game"},
        End{EndReason::full, 3, "the game is full"},
    };
    for (const HostMessage& m : messages) {
        const auto back = decodeHostMessage(encode(m));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, m);
    }
}

TEST(Protocol, AHostMessageThatBreaksItsRulesIsRefused) {
    // A tone of no length, one of no pitch, one before host time 0, a
    // length longer than it needs be, a seat state beyond 3, a player
    // without a seat.
    const Bytes tone = encode(HostMessage{Tones{{{20, 30, 440.0f}}}});  // 0x83, 1, f64 20, 10000 us, f32 440
    // Fixes the places the edits below rely on: start at 2 to 9, length at 10 and 11, pitch at 12
    // to 15.
    ASSERT_EQ(tone.size(), 1u + 1 + 8 + 2 + 4);
    Bytes spoilt = tone;
    // The length becomes the single byte 0, and its second byte goes, so the message is otherwise
    // well formed and only the zero length can be refused.
    spoilt[10] = 0;
    spoilt.erase(spoilt.begin() + 11);
    EXPECT_FALSE(decodeHostMessage(spoilt));
    spoilt = tone;
    for (std::size_t i = 12; i < 16; ++i) spoilt[i] = 0;
    EXPECT_FALSE(decodeHostMessage(spoilt));
    EXPECT_FALSE(decodeHostMessage(encode(HostMessage{Tones{{{-5, 10, 440.0f}}}})));
    spoilt = tone;
    // The length 0x90, 0x4E becomes 0x90, 0xCE, 0x00: still 10000, but in three bytes where two
    // do. A number has one accepted form.
    spoilt[11] |= 0x80;
    spoilt.insert(spoilt.begin() + 12, 0);
    EXPECT_FALSE(decodeHostMessage(spoilt));
    Bytes seats = encode(HostMessage{Seats{}});
    seats[1] = 5;
    EXPECT_FALSE(decodeHostMessage(seats));
    EXPECT_FALSE(decodeHostMessage(encode(HostMessage{Welcome{1, Role::player, 0, WelcomeReason::asAsked, {}, 0}})));
    Bytes ping = encode(HostMessage{Ping{1, 2}});
    // A whole message with a byte left over is refused too.
    ping.push_back(0);
    EXPECT_FALSE(decodeHostMessage(ping));
}

TEST(Token, HexBothWaysAndNothingElse) {
    const Token t = Token::random();
    EXPECT_EQ(t.hex().size(), 32u);
    ASSERT_TRUE(Token::fromHex(t.hex()));
    EXPECT_TRUE(sameToken(*Token::fromHex(t.hex()), t));
    // Two random tokens differ but for a chance too small to matter.
    EXPECT_FALSE(sameToken(Token::random(), t));
    EXPECT_FALSE(Token::fromHex(t.hex().substr(1)));
    // The right number of digits, so the "g" alone is the reason for the refusal.
    EXPECT_FALSE(Token::fromHex(std::string(31, 'a') + "g"));
    Token one = t;
    // One bit in the last byte: the comparison has to reach the end of the token.
    one.bytes[15] ^= 1;
    EXPECT_FALSE(sameToken(one, t));
}

}  // namespace
}  // namespace rd::net
