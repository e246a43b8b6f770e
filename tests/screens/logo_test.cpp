// SPDX-License-Identifier: GPL-2.0-or-later
#include "screens/logo.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace rd {
namespace {

using Codes = std::set<unsigned char>;

Codes codesOf(const std::string& row) { return Codes(row.begin(), row.end()); }

bool onlyFrom(const std::string& row, const Codes& allowed) {
    for (unsigned char c : row) {
        if (allowed.count(c) == 0) return false;
    }
    return true;
}

TEST(LogoRows, HaveTheirSizesAndCharacters) {
    const LogoRows rows = logoRows();
    const Codes blocks{219, 220, 223, ' '};
    const Codes boxDrawing{201, 187, 200, 188, 205, 186, 185, ' '};
    for (int i = 1; i <= 15; ++i) {
        const std::string& row = rows[static_cast<std::size_t>(i)];
        SCOPED_TRACE("logo row " + std::to_string(i));
        if (i <= 4) {
            EXPECT_EQ(row.size(), 20u);
            EXPECT_TRUE(onlyFrom(row, blocks));
        } else if (i == 5) {
            EXPECT_EQ(row, std::string(20, ' '));
        } else if (i <= 13) {
            EXPECT_EQ(row.size(), i <= 7 ? 63u : 60u);
            EXPECT_TRUE(onlyFrom(row, boxDrawing));
        }
    }
    EXPECT_EQ(rows[14], std::string(4, '\xdc'));
    EXPECT_EQ(rows[15], std::string(4, '\xdf'));
    // Every row of both logos draws something.
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}) EXPECT_GT(codesOf(rows[static_cast<std::size_t>(i)]).size(), 1u) << i;
}

// The lines of the large logo join up: a cell that reaches towards a
// neighbour finds that neighbour reaching back, so no letter has a loose
// end or a broken outline.
TEST(LogoRows, LargeLogoOutlinesAreClosed) {
    const LogoRows rows = logoRows();
    struct Arms {
        bool up, down, left, right;
    };
    auto arms = [&](int row, int col) -> Arms {
        if (row < 6 || row > 13 || col < 0) return {};
        const std::string& text = rows[static_cast<std::size_t>(row)];
        if (col >= static_cast<int>(text.size())) return {};
        switch (static_cast<unsigned char>(text[static_cast<std::size_t>(col)])) {
            case 201: return {false, true, false, true};  // top left corner
            case 187: return {false, true, true, false};  // top right
            case 200: return {true, false, false, true};  // bottom left
            case 188: return {true, false, true, false};  // bottom right
            case 205: return {false, false, true, true};  // horizontal
            case 186: return {true, true, false, false};  // vertical
            case 185: return {true, true, true, false};   // tee to the left
            default: return {};
        }
    };
    int drawn = 0;
    for (int row = 6; row <= 13; ++row) {
        for (int col = 0; col < 63; ++col) {
            const Arms a = arms(row, col);
            SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(col + 1));
            EXPECT_EQ(a.up, arms(row - 1, col).down);
            EXPECT_EQ(a.down, arms(row + 1, col).up);
            EXPECT_EQ(a.left, arms(row, col - 1).right);
            EXPECT_EQ(a.right, arms(row, col + 1).left);
            if (a.up || a.down || a.left || a.right) ++drawn;
        }
    }
    EXPECT_GT(drawn, 200);
}

}  // namespace
}  // namespace rd
