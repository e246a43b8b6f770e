// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/screen_diff.h"

#include <gtest/gtest.h>

#include "net/protocol.h"

namespace rd::net {
namespace {

ScreenImage screenOf(int width, std::uint8_t seed) {
    ScreenImage s;
    s.width = width;
    for (int i = 0; i < kRows * kMaxCols; ++i) {
        s.cells[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(seed + i * 7), static_cast<std::uint8_t>((i + seed) % 128)};
    }
    return s;
}

// Only the cells the width shows take part in what a client sees.
bool shownEqual(const ScreenImage& a, const ScreenImage& b) {
    if (a.width != b.width || a.palette != b.palette || a.border != b.border) return false;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= a.width; ++c) {
            if (!(a.at(r, c) == b.at(r, c))) return false;
        }
    }
    return true;
}

// The coder and decoder with the headers left to count from the screen
// before (sequence - 1, time 0).
bool encode(const ScreenImage* sent, const ScreenImage& now, std::uint32_t sequence, double hostMs, Bytes& out) {
    return encodeScreen(sent, ScreenHeader{0, sequence - 1, 0}, now, sequence, hostMs, out);
}
bool apply(const Bytes& message, ScreenImage& screen, bool haveScreen) {
    ScreenHeader header;
    return applyScreen(message, screen, haveScreen, header);
}

TEST(ScreenDiff, AWholeScreenMakesAnyClientEqual) {
    for (const int width : {40, 80}) {
        const ScreenImage host = screenOf(width, 3);
        Bytes message;
        ASSERT_TRUE(encode(nullptr, host, 5, 12.5, message));
        EXPECT_LE(message.size(), kMaxScreenMessage);
        EXPECT_EQ(message[1], 0x0F);
        ScreenImage client;
        ScreenHeader header;
        ASSERT_TRUE(applyScreen(message, client, false, header));
        EXPECT_TRUE(shownEqual(client, host));
        EXPECT_EQ(header.sequence, 5u);
        EXPECT_EQ(header.hostMs, 12.5);
    }
}

TEST(ScreenDiff, ADifferenceCarriesOnlyWhatChanged) {
    ScreenImage before = screenOf(40, 1);
    ScreenImage after = before;
    after.cells[0].ch = 'A';                      // row 1, column 1
    after.cells[2].ch = 'B';
    after.cells[kMaxCols * 24 + 39].attr = 0x1F;  // row 25, column 40: index 999
    Bytes message;
    ASSERT_TRUE(encode(&before, after, 1, 0, message));
    // type, flags, one screen on, no time on, then a few bytes of coded cells
    EXPECT_EQ(message[1], 0);
    EXPECT_EQ(message[2], 1);
    EXPECT_EQ(message[3], 0);
    EXPECT_LE(message.size(), 4u + 12);
    ScreenImage client = before;
    ASSERT_TRUE(apply(message, client, true));
    EXPECT_TRUE(shownEqual(client, after));

    Bytes none;
    EXPECT_FALSE(encode(&after, after, 2, 0, none));
    EXPECT_TRUE(none.empty());
}

// Whether anything changed is asked of every cell the width shows: one
// cell changed, on any of the 25 rows, at either edge, of either width, is
// sent (an index of the wrong width would miss the 40-column screen's rows
// 14 to 25).
TEST(ScreenDiff, AChangeOnAnyRowOfEitherWidthIsSent) {
    for (const int width : {40, 80}) {
        for (int row = 1; row <= kRows; ++row) {
            for (const int col : {1, width}) {
                SCOPED_TRACE(std::to_string(width) + " columns, row " + std::to_string(row) + ", column " + std::to_string(col));
                const ScreenImage before = screenOf(width, 9);
                ScreenImage after = before;
                after.cells[static_cast<std::size_t>((row - 1) * kMaxCols + (col - 1))].ch ^= 0x55;
                Bytes message;
                ASSERT_TRUE(encode(&before, after, 2, 0, message));
                ScreenImage client = before;
                ASSERT_TRUE(apply(message, client, true));
                EXPECT_TRUE(shownEqual(client, after));
            }
        }
    }
}

// A round's tick: mice leave cells and enter floor cells. Each such change
// is what the same cell became before it in the message, which costs little.
TEST(ScreenDiff, CellsThatChangeAlikeCostLittle) {
    ScreenImage before;
    before.width = 40;
    for (int i = 0; i < 400; ++i) {
        before.cells[static_cast<std::size_t>(i / 20 * kMaxCols + i % 20)] = i * 7919 % 3 == 0 ? Cell{'M', 0x70} : Cell{219, 0x07};
    }
    ScreenImage after = before;
    int changes = 0;
    for (int i = 0; i < 400; i += 3) {
        Cell& cell = after.cells[static_cast<std::size_t>(i / 20 * kMaxCols + i % 20)];
        cell = cell.ch == 'M' ? Cell{219, 0x07} : Cell{'M', 0x70};
        ++changes;
    }
    Bytes message;
    ASSERT_TRUE(encode(&before, after, 1, 0, message));
    EXPECT_LT(message.size(), 4u + static_cast<std::size_t>(changes) / 2);
    ScreenImage client = before;
    ASSERT_TRUE(apply(message, client, true));
    EXPECT_TRUE(shownEqual(client, after));
}

// A difference counts its screen's number and time from the screen the
// client holds: a few bytes, the same for every client that holds it.
TEST(ScreenDiff, ADifferenceCountsItsNumberAndTimeFromTheScreenHeld) {
    const ScreenImage before = screenOf(40, 1);
    ScreenImage after = before;
    after.cells[7].ch = 'Z';
    const ScreenHeader held{0, 41, 1000.25};
    Bytes message;
    ASSERT_TRUE(encodeScreen(&before, held, after, 43, 1031.125, message));
    EXPECT_EQ((Bytes{message[2], message[3], message[4], message[5]}), (Bytes{2, 0x9B, 0xF1, 0x01}));  // 2 on, 30875 us on
    ScreenImage client = before;
    ScreenHeader header = held;
    ASSERT_TRUE(applyScreen(message, client, true, header));
    EXPECT_TRUE(shownEqual(client, after));
    EXPECT_EQ(header.sequence, 43u);
    EXPECT_EQ(header.hostMs, 1031.125);
    EXPECT_EQ(header.flags, 0);
}

// What the coder must get right whatever the cells: noise, every code and
// colour, a change on every cell, at both widths, as wholes and differences.
TEST(ScreenDiff, AnyScreensRoundTrip) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    for (const int width : {40, 80}) {
        ScreenImage noise;
        noise.width = width;
        for (Cell& c : noise.cells) c = {static_cast<std::uint8_t>(next()), static_cast<std::uint8_t>(next())};
        ScreenImage inverse = noise;
        for (Cell& c : inverse.cells) c = {static_cast<std::uint8_t>(~c.ch), static_cast<std::uint8_t>(c.attr ^ 0x80)};
        ScreenImage client;
        bool have = false;
        std::uint32_t sequence = 0;
        for (const ScreenImage* s : {&noise, &inverse, &noise}) {
            Bytes message;
            ASSERT_TRUE(encode(have ? &client : nullptr, *s, ++sequence, 0, message));
            EXPECT_LE(message.size(), kMaxScreenMessage);
            ASSERT_TRUE(apply(message, client, have));
            EXPECT_TRUE(shownEqual(client, *s));
            have = true;
        }
    }
}

TEST(ScreenDiff, PaletteBorderAndWidthTravelWhenTheyChange) {
    ScreenImage before = screenOf(80, 2);
    ScreenImage after = before;
    after.palette[3] = 13;
    after.border = 13;
    Bytes message;
    ASSERT_TRUE(encode(&before, after, 1, 0, message));
    EXPECT_EQ(message[1], kScreenPalette | kScreenBorder);
    ScreenImage client = before;
    ASSERT_TRUE(apply(message, client, true));
    EXPECT_TRUE(shownEqual(client, after));

    ScreenImage narrow = screenOf(40, 9);
    Bytes widthChange;
    ASSERT_TRUE(encode(&after, narrow, 2, 0, widthChange));
    EXPECT_EQ(widthChange[1], 0x0F);
    ASSERT_TRUE(apply(widthChange, client, true));
    EXPECT_TRUE(shownEqual(client, narrow));
}

TEST(ScreenDiff, ASlowClientCatchesUpWithOneDifference) {
    // What a client missed does not matter: one difference from what it has
    // to the newest screen brings it there.
    ScreenImage sent = screenOf(40, 1);
    ScreenImage client = sent;
    ScreenImage now = sent;
    for (int frame = 0; frame < 100; ++frame) now.cells[static_cast<std::size_t>(frame * 13 % 1000 / 40 * kMaxCols + frame % 40)].ch ^= 0x55;
    Bytes message;
    ASSERT_TRUE(encode(&sent, now, 1, 0, message));
    ASSERT_TRUE(apply(message, client, true));
    EXPECT_TRUE(shownEqual(client, now));
}

struct BadScreen {
    const char* name;
    void (*spoil)(Bytes&);
    bool haveScreen;
};

class RefusedScreen : public testing::TestWithParam<BadScreen> {};

// A difference at 40 columns: cells 0, 2 and 999.
Bytes sampleDifference() {
    ScreenImage before = screenOf(40, 1);
    ScreenImage after = before;
    after.cells[0].ch = 'A';
    after.cells[2].ch = 'B';
    after.cells[kMaxCols * 24 + 39].ch = 'C';
    Bytes message;
    encode(&before, after, 1, 0, message);
    return message;
}

constexpr std::size_t kCellsAt = 1 + 1 + 1 + 1;  // a difference's cells, after its header
constexpr std::size_t kWidthAt = 1 + 1 + 4 + 8;  // a whole screen's width

TEST_P(RefusedScreen, LeavesTheScreenAsItWas) {
    Bytes message = sampleDifference();
    GetParam().spoil(message);
    ScreenImage client = screenOf(40, 1);
    const ScreenImage before = client;
    EXPECT_FALSE(apply(message, client, GetParam().haveScreen));
    EXPECT_TRUE(shownEqual(client, before));
}

INSTANTIATE_TEST_SUITE_P(
    ScreenDiff, RefusedScreen,
    testing::Values(
        BadScreen{"differenceFirst", [](Bytes&) {}, false},
        BadScreen{"unknownFlag", [](Bytes& m) { m[1] = 0x10; }, true},
        BadScreen{"widthWithoutWhole", [](Bytes& m) { m[1] = kScreenWidth; m.insert(m.begin() + kCellsAt, 40); }, true},
        BadScreen{"widthNot40Or80", [](Bytes& m) {
                      ScreenImage s = screenOf(40, 0);
                      m.clear();
                      encode(nullptr, s, 0, 0, m);
                      m[kWidthAt] = 41;
                  }, false},
        BadScreen{"paletteBeyond63", [](Bytes& m) {
                      m[1] = kScreenPalette;
                      m.insert(m.begin() + kCellsAt, 16, 64);
                  }, true},
        BadScreen{"cutShort", [](Bytes& m) { m.resize(kCellsAt - 1); }, true},
        BadScreen{"paletteCutShort", [](Bytes& m) { m[1] = kScreenPalette; m.resize(kCellsAt + 3); }, true},
        BadScreen{"codeBeyondItsRange", [](Bytes& m) {
                      m.resize(kCellsAt);
                      m.insert(m.end(), {0xFF, 0xFF, 0xFF, 0xFF});
                  }, true},
        BadScreen{"aStepOfNoScreens", [](Bytes& m) { m[2] = 0; }, true},
        BadScreen{"aStepLongerThanNeeded", [](Bytes& m) { m[2] = 0x81; m.insert(m.begin() + 3, 0x00); }, true},
        BadScreen{"bytesLeftOver", [](Bytes& m) { m.insert(m.end(), 64, 0x5A); }, true},
        BadScreen{"tooLong", [](Bytes& m) { m.resize(kMaxScreenMessage + 1, 0x11); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rd::net
