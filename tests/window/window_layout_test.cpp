// SPDX-License-Identifier: GPL-2.0-or-later
#include "window/window_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "window/sharp_scale.h"

namespace rd {
namespace {

TEST(WindowLayout, OpensAtTheLargestWholeMultipleWithinMostOfTheDesktop) {
    struct Case {
        int desktopW, desktopH, scale;
    };
    // The window at 2x is 1472 x 1123. That is too tall for 1080 lines, and 1200 lines still give
    // 1 because some of the desktop must stay free. At 640 x 480 even 1x does not fit, yet the
    // scale never drops below 1 here.
    const Case cases[] = {
        {1280, 1024, 1}, {1920, 1080, 1}, {1920, 1200, 1}, {2560, 1440, 2}, {3840, 2160, 3}, {800, 600, 1}, {640, 480, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(openingScale(c.desktopW, c.desktopH), c.scale) << c.desktopW << "x" << c.desktopH;
    EXPECT_EQ(windowSizeAt(1), std::make_pair(736, 562));  // 8 pixels of border each side, at 1.35 tall
    EXPECT_EQ(windowSizeAt(2), std::make_pair(1472, 1123));
}

TEST(WindowLayout, KeepsTheFourByThreeShapeCentredInItsBorderBandAndBlackBeyond) {
    struct Case {
        int w, h;
        WindowLayout expected;
        std::vector<int> band;  // x, y, w, h of the image with its border (8 VGA pixels each way)
    };
    const Case cases[] = {
        // the window as it opens: whole horizontally, sharp bilinear down from 2x vertically; all border
        {736, 562, {8, 11, 720, 540, 1, 2}, {0, 0, 736, 562}},
        {1472, 1123, {16, 21, 1440, 1080, 2, 3}, {0, 0, 1472, 1123}},  // twice that
        {1280, 1024, {14, 42, 1252, 939, 2, 3}, {0, 23, 1280, 977}},   // full screen on 5:4: black above and below
        {1920, 1080, {267, 21, 1385, 1038, 2, 3}, {252, 0, 1415, 1080}},  // full screen on 16:9: black left and right
        {3000, 400, {1243, 7, 513, 385, 1, 1}, {1237, 0, 525, 400}},   // a strip: the band stays within the window
    };
    for (const Case& c : cases) {
        const WindowLayout l = layoutFor(c.w, c.h);
        EXPECT_EQ(std::vector<int>({l.x, l.y, l.w, l.h, l.stepX, l.stepY}),
                  std::vector<int>({c.expected.x, c.expected.y, c.expected.w, c.expected.h, c.expected.stepX, c.expected.stepY}))
            << c.w << "x" << c.h;
        EXPECT_EQ(std::vector<int>({l.bandX, l.bandY, l.bandW, l.bandH}), c.band) << c.w << "x" << c.h;
        EXPECT_NEAR(static_cast<double>(l.w) / l.h, 4.0 / 3.0, 0.005);
    }
}

TEST(SharpScale, AChangedRectangleRedrawsExactlyWhatAWholeRedrawWould) {
    std::minstd_rand rng(3);
    std::vector<VgaPixel> before(kVgaWidth * kVgaHeight), after;
    for (VgaPixel& p : before) p = rng() & 0xFFFFFF;
    after = before;
    const VgaRect changed{100, 37, 18, 16};  // one 40-column cell
    for (int y = changed.y; y < changed.y + changed.h; ++y) {
        for (int x = changed.x; x < changed.x + changed.w; ++x) after[static_cast<std::size_t>(y * kVgaWidth + x)] = rng() & 0xFFFFFF;
    }
    for (const auto& [w, h] : {std::pair{736, 562}, std::pair{1472, 1123}, std::pair{1000, 600}}) {
        const WindowLayout layout = layoutFor(w, h);
        const SharpScale scale(layout);
        const VgaRect whole{0, 0, layout.w, layout.h};
        std::vector<std::uint32_t> incremental(static_cast<std::size_t>(layout.w * layout.h)), full(incremental.size());
        scale.draw(before.data(), whole, incremental.data(), layout.w);
        // The part must also cover output pixels that blend the cell's edge with its neighbours.
        // If it were too small, old pixels would stay in incremental and the comparison below
        // would fail.
        const VgaRect part = scale.outputOf(changed);
        EXPECT_LT(part.w * part.h, layout.w * layout.h / 100) << "only around the cell";
        scale.draw(after.data(), part, incremental.data(), layout.w);
        scale.draw(after.data(), whole, full.data(), layout.w);
        EXPECT_EQ(incremental, full) << w << "x" << h;
    }
}

TEST(SharpScale, AWholeMultipleIsNearestNeighbourAndInBetweenNeverBlursAcrossMoreThanOneEdge) {
    // A checkerboard: each pixel differs from its direct neighbours, so a blend across an edge
    // shows up as grey.
    std::vector<VgaPixel> stripes(kVgaWidth * kVgaHeight);
    for (int y = 0; y < kVgaHeight; ++y) {
        for (int x = 0; x < kVgaWidth; ++x) stripes[static_cast<std::size_t>(y * kVgaWidth + x)] = (x + y) % 2 == 0 ? 0xFFFFFF : 0;
    }
    const WindowLayout layout = layoutFor(1472, 1123);
    const SharpScale scale(layout);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(layout.w * layout.h));
    scale.draw(stripes.data(), {0, 0, layout.w, layout.h}, out.data(), layout.w);
    int pure = 0;
    for (std::uint32_t p : out) pure += p == 0xFFFFFF || p == 0 ? 1 : 0;
    // Horizontally a whole 2x; vertically 2.7x drawn as 3x and scaled down:
    // only one output row in three or so mixes two source rows.
    EXPECT_GT(pure, static_cast<int>(out.size()) * 6 / 10);
    // Both output pixels of a pair come from the same source pixel, so they match even in a row
    // that blends vertically.
    for (int x = 0; x < layout.w; x += 2) EXPECT_EQ(out[static_cast<std::size_t>(x)], out[static_cast<std::size_t>(x + 1)]) << x;
}

}  // namespace
}  // namespace rd
