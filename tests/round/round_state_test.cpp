// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/round_state.h"

#include <gtest/gtest.h>

#include "platform/fatal.h"
#include "platform/player_colours.h"
#include "platform/text_console.h"
#include "round/round_fixture.h"

namespace rd {
namespace {

// Arrows count clockwise from up: 1 up, 2 right, 3 down, 4 left. The cases 0, 5 and -1 pin that an
// unknown direction yields 27, the left glyph, instead of throwing as stepOf does.
TEST(ArrowCode, GivesTheGlyphOfEachDirectionAndLeftForAnythingElse) {
    struct Case {
        int arrowDir;
        int code;
    };
    for (const Case& c : {Case{1, 24}, Case{2, 26}, Case{3, 25}, Case{4, 27}, Case{0, 27}, Case{5, 27}, Case{-1, 27}}) {
        EXPECT_EQ(arrowCode(c.arrowDir), c.code) << "ArrowDir " << c.arrowDir;
    }
}

// Actors count 1 up, 2 right, 3 left, 4 down, so 3 and 4 mean the opposite of what they mean for
// arrows. An actor's dir passed to arrowCode, or an arrow's to stepOf, would mix up left and down.
TEST(StepOf, FollowsTheActorNumberingNotTheArrowOne) {
    struct Case {
        int actorDir;
        int dy;
        int dx;
    };
    for (const Case& c : {Case{1, -1, 0}, Case{2, 0, 1}, Case{3, 0, -1}, Case{4, 1, 0}}) {
        const Step step = stepOf(c.actorDir);
        EXPECT_EQ(step.dy, c.dy) << "ActorDir " << c.actorDir;
        EXPECT_EQ(step.dx, c.dx) << "ActorDir " << c.actorDir;
    }
    EXPECT_THROW(stepOf(0), ProgrammingError);  // a gone actor never moves
    EXPECT_THROW(stepOf(5), ProgrammingError);
}

TEST(RoundPalette, ShowsPlayerTwoOliveAndThreeVioletAndLeavesTheRest) {
    test::RoundFixture f;
    for (int index = 0; index < 16; ++index) {
        const int expected = index == 2 ? 48 : index == 3 ? 13 : kDefaultPalette[static_cast<std::size_t>(index)];
        EXPECT_EQ(f.console().palette(index), expected) << "attribute " << index;
    }
    // The displays recognise the players' colours by these values, to show
    // them in the distinct colours when asked.
    for (int p = 1; p <= kMaxPlayers; ++p) {
        // The player number doubles as the attribute number, so one index serves both tables.
        EXPECT_EQ(f.console().palette(p), kRoundPlayerColours[static_cast<std::size_t>(p)]) << "player " << p;
    }
}

// The flash value 63 is set first so that a restore that does nothing fails. Attributes 2 and 3
// must return to 48 and 13, not to their default entries.
TEST(RestorePalette, GivesEachPlayerColourBackItsRoundColourAfterAFlash) {
    test::RoundFixture f;
    struct Case {
        int attribute;
        int roundColour;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 48}, Case{3, 13}, Case{4, 4}}) {
        f.console().setPalette(c.attribute, 63);
        restorePalette(f.console(), c.attribute);
        EXPECT_EQ(f.console().palette(c.attribute), c.roundColour) << "attribute " << c.attribute;
    }
}

}  // namespace
}  // namespace rd
