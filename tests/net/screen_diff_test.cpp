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

TEST(ScreenDiff, AWholeScreenMakesAnyClientEqual) {
    for (const int width : {40, 80}) {
        const ScreenImage host = screenOf(width, 3);
        Bytes message;
        ASSERT_TRUE(encodeScreen(nullptr, host, 5, 12.5, message));
        EXPECT_LE(message.size(), kMaxScreenMessage);
        EXPECT_EQ(message[1], 0x0F);
        ScreenImage client;
        ScreenHeader header;
        ASSERT_TRUE(applyScreen(message, client, false, &header));
        EXPECT_TRUE(shownEqual(client, host));
        EXPECT_EQ(header.sequence, 5u);
        EXPECT_EQ(header.hostMs, 12.5);
    }
}

TEST(ScreenDiff, ADifferenceCarriesOnlyWhatChanged) {
    ScreenImage before = screenOf(40, 1);
    ScreenImage after = before;
    after.cells[0].ch = 'A';                 // row 1, column 1
    after.cells[2].ch = 'B';                 // two cells on: one run over the gap
    after.cells[kMaxCols * 24 + 39].attr = 0x1F;  // row 25, column 40: index 999
    Bytes message;
    ASSERT_TRUE(encodeScreen(&before, after, 1, 0, message));
    // type, flags, sequence, time, run count, then runs of 3 and 1 cells
    EXPECT_EQ(message.size(), 1u + 1 + 4 + 8 + 2 + (4 + 3 * 2) + (4 + 2));
    EXPECT_EQ(message[1], 0);
    ScreenImage client = before;
    ASSERT_TRUE(applyScreen(message, client, true));
    EXPECT_TRUE(shownEqual(client, after));

    Bytes none;
    EXPECT_FALSE(encodeScreen(&after, after, 2, 0, none));
    EXPECT_TRUE(none.empty());
}

TEST(ScreenDiff, PaletteBorderAndWidthTravelWhenTheyChange) {
    ScreenImage before = screenOf(80, 2);
    ScreenImage after = before;
    after.palette[3] = 13;
    after.border = 13;
    Bytes message;
    ASSERT_TRUE(encodeScreen(&before, after, 1, 0, message));
    EXPECT_EQ(message[1], kScreenPalette | kScreenBorder);
    ScreenImage client = before;
    ASSERT_TRUE(applyScreen(message, client, true));
    EXPECT_TRUE(shownEqual(client, after));

    ScreenImage narrow = screenOf(40, 9);
    Bytes widthChange;
    ASSERT_TRUE(encodeScreen(&after, narrow, 2, 0, widthChange));
    EXPECT_EQ(widthChange[1], 0x0F);
    ASSERT_TRUE(applyScreen(widthChange, client, true));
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
    ASSERT_TRUE(encodeScreen(&sent, now, 1, 0, message));
    ASSERT_TRUE(applyScreen(message, client, true));
    EXPECT_TRUE(shownEqual(client, now));
}

struct BadScreen {
    const char* name;
    void (*spoil)(Bytes&);
    bool haveScreen;
};

class RefusedScreen : public testing::TestWithParam<BadScreen> {};

// A difference at 40 columns: two runs, cells 0..2 and 999.
Bytes sampleDifference() {
    ScreenImage before = screenOf(40, 1);
    ScreenImage after = before;
    after.cells[0].ch = 'A';
    after.cells[2].ch = 'B';
    after.cells[kMaxCols * 24 + 39].ch = 'C';
    Bytes message;
    encodeScreen(&before, after, 1, 0, message);
    return message;
}

constexpr std::size_t kRunsAt = 1 + 1 + 4 + 8;  // the run count, after the header

TEST_P(RefusedScreen, LeavesTheScreenAsItWas) {
    Bytes message = sampleDifference();
    GetParam().spoil(message);
    ScreenImage client = screenOf(40, 1);
    const ScreenImage before = client;
    EXPECT_FALSE(applyScreen(message, client, GetParam().haveScreen));
    EXPECT_TRUE(shownEqual(client, before));
}

INSTANTIATE_TEST_SUITE_P(
    ScreenDiff, RefusedScreen,
    testing::Values(
        BadScreen{"differenceFirst", [](Bytes&) {}, false},
        BadScreen{"unknownFlag", [](Bytes& m) { m[1] = 0x10; }, true},
        BadScreen{"widthWithoutWhole", [](Bytes& m) { m[1] = kScreenWidth; m.insert(m.begin() + kRunsAt, 40); }, true},
        BadScreen{"widthNot40Or80", [](Bytes& m) {
                      ScreenImage s = screenOf(40, 0);
                      m.clear();
                      encodeScreen(nullptr, s, 0, 0, m);
                      m[kRunsAt] = 41;
                  }, false},
        BadScreen{"wholeMissingACell", [](Bytes& m) {
                      ScreenImage s = screenOf(40, 0);
                      m.clear();
                      encodeScreen(nullptr, s, 0, 0, m);
                      const std::size_t lengthAt = kRunsAt + 1 + 16 + 1 + 2 + 2;
                      m[lengthAt] = static_cast<std::uint8_t>(999 & 0xFF);
                      m[lengthAt + 1] = static_cast<std::uint8_t>(999 >> 8);
                      m.resize(m.size() - 2);
                  }, false},
        BadScreen{"paletteBeyond63", [](Bytes& m) {
                      m[1] = kScreenPalette;
                      m.insert(m.begin() + kRunsAt, 16, 64);
                  }, true},
        BadScreen{"runPastTheEnd", [](Bytes& m) { m[m.size() - 6] = 0xE8; m[m.size() - 5] = 0x03; }, true},  // starts at 1000
        BadScreen{"runsOutOfOrder", [](Bytes& m) { m[m.size() - 6] = 1; m[m.size() - 5] = 0; }, true},  // starts at 1, inside the first
        BadScreen{"emptyRun", [](Bytes& m) { m[kRunsAt + 4] = 0; m[kRunsAt + 5] = 0; }, true},
        BadScreen{"shortCells", [](Bytes& m) { m.pop_back(); }, true},
        BadScreen{"bytesLeftOver", [](Bytes& m) { m.push_back(0); }, true},
        BadScreen{"moreRunsThanSent", [](Bytes& m) { m[kRunsAt] = 3; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rd::net
