// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/calm_palette.h"

#include <gtest/gtest.h>

#include <vector>

namespace rd {
namespace {

// Drives CalmPalette with made-up times and checks how often the palette it shows may change. The
// first test plays lists of timed changes through showChanges, which returns when the shown
// palette changed, and mostInOneSecond counts the busiest second of those times. The second test
// steps one held change by hand. Times are in Pit units, kPitHz to the second, and ms drops any
// fraction.
constexpr Pit ms(double m) { return static_cast<Pit>(m * static_cast<double>(kPitHz) / 1000.0); }

// The game's palette over time: (when, register, colour).
struct Change {
    Pit at;
    int index;
    std::uint8_t colour;
};

// Shows the image after each change and at every look (every 5 ms), as a
// host that presents whenever the shown palette lags; the times at which
// what is shown changed.
std::vector<Pit> showChanges(const std::vector<Change>& changes, Pit until, CalmPalette& calm, ScreenImage& game) {
    std::vector<Pit> shownAt;
    // The look at time 0 is the baseline: it is not counted as a change, but the first hold runs
    // from it.
    Palette last = calm.shown(game, 0).palette;
    std::size_t next = 0;
    for (Pit now = 0; now <= until; now += ms(5)) {
        // Changes that fall between two looks are all applied before the next one, so only the
        // last colour of a register is offered.
        while (next < changes.size() && changes[next].at <= now) {
            game.palette[static_cast<std::size_t>(changes[next].index)] = changes[next].colour;
            if (changes[next].index == 0) game.border = changes[next].colour;
            ++next;
        }
        const Palette shown = calm.shown(game, now).palette;
        if (shown != last) shownAt.push_back(now);
        last = shown;
    }
    return shownAt;
}

int mostInOneSecond(const std::vector<Pit>& times) {
    int most = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        int n = 0;
        // The window is half-open: changes at 0, 1/3, 2/3 and exactly 1 s count as three, not
        // four.
        for (std::size_t j = i; j < times.size() && times[j] < times[i] + kPitHz; ++j) ++n;
        most = std::max(most, n);
    }
    return most;
}

TEST(CalmPalette, FlashesComeAtMostThreeTimesASecondAndTheLastColourAlwaysShows) {
    struct Case {
        const char* what;
        std::vector<Change> changes;
    };
    std::vector<Change> menu;  // the whole screen, black and white, 15 times in a second
    // The last change, i = 14 at 924 ms, is white, so the flashing ends on a colour other than the
    // one before it.
    for (int i = 0; i < 15; ++i) menu.push_back({ms(i * 66.0), 0, static_cast<std::uint8_t>(i % 2 == 0 ? 63 : 0)});
    std::vector<Change> banner;  // the winner's banner through 16 colours, a tick each
    for (int i = 0; i < 64; ++i) banner.push_back({ms(i * 30.9), 14, static_cast<std::uint8_t>(i % 16)});
    // At about 1978 ms the banner settles on 62, which leaves a second before the 3000 ms end for
    // the palette to catch up.
    banner.push_back({ms(64 * 30.9), 14, 62});
    const Case cases[] = {
        {"the menu's flashes", menu},
        {"the banner's colours", banner},
        {"a capture's flash, 40 ms of white", {{ms(100), 1, 63}, {ms(140), 1, 1}}},
        {"two bases flashing at once", {{ms(100), 1, 63}, {ms(110), 4, 63}, {ms(150), 1, 1}, {ms(160), 4, 4}}},
    };
    for (const Case& c : cases) {
        CalmPalette calm;
        ScreenImage game;
        const std::vector<Pit> shownAt = showChanges(c.changes, ms(3000), calm, game);
        EXPECT_LE(mostInOneSecond(shownAt), 3) << c.what;
        EXPECT_FALSE(shownAt.empty()) << c.what << ": a flash is softened, never left out";
        EXPECT_EQ(calm.shown(game, ms(3000)).palette, game.palette) << c.what << ": in the end the game's own palette";
        EXPECT_EQ(calm.shown(game, ms(3000)).border, game.border) << c.what;
        EXPECT_FALSE(calm.behind()) << c.what;
        // The margin is one step between looks, as a change is timed by the look that saw it.
        for (std::size_t i = 1; i < shownAt.size(); ++i) EXPECT_GE(shownAt[i] - shownAt[i - 1], CalmPalette::kHold - ms(5)) << c.what;
    }
}

TEST(CalmPalette, ACellChangeShowsAtOnceAndALaggingPaletteSaysWhenItMayFollow) {
    CalmPalette calm;
    ScreenImage game;
    calm.shown(game, 0);
    game.palette[0] = 63;
    EXPECT_EQ(calm.shown(game, ms(1)).palette[0], 0) << "the first palette holds its third of a second";
    EXPECT_TRUE(calm.behind());
    ASSERT_TRUE(calm.due().has_value());
    // The hold counts from the palette shown at 0, not from the look at 1 ms that found the
    // change.
    EXPECT_EQ(*calm.due(), CalmPalette::kHold);
    game.cells[0].ch = 'A';
    EXPECT_EQ(calm.shown(game, ms(2)).cells[0].ch, 'A') << "only the palette is held";
    EXPECT_EQ(calm.shown(game, *calm.due()).palette[0], 63);
    EXPECT_FALSE(calm.due().has_value());
}

}  // namespace
}  // namespace rd
