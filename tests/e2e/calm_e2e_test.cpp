// SPDX-License-Identifier: GPL-2.0-or-later
// --calm in a terminal, in a pseudo-terminal as a player would run it:
// through the splash and the menu's flashes the colours on the screen
// change at most three times in any second, the game keeps its pace (the
// splash takes the game's own time, as the virtual host plays it), and a
// 900-mouse round shows whole ticks only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e/colour_changes.h"
#include "e2e/game_driver.h"
#include "e2e/pty_session.h"
#include "flow/program_rig.h"

namespace rd::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kMenuLine = "Mice! Gotta catch 'em all!";

// The game's own time from the key that answers the language question to
// the menu's last line, on the virtual host.
double splashSeconds() {
    test::ProgramRig rig;
    const TextConsole& s = rig.screen();
    Pit answered = 0;
    Pit menu = 0;
    rig.when(test::When::rest, "the language question", [&] { return test::shows(s, 8, 1, "2 = Español"); }, [&] {
        answered = rig.host.now();
        rig.type({"1"});
    });
    rig.when(test::When::either, "the menu", [&] { return s.rowText(23).find(kMenuLine) != std::string::npos; }, [&] {
        menu = rig.host.now();
        throw test::Enough{};
    });
    EXPECT_EQ(rig.run(), test::ProgramRig::Outcome::stopped);
    return static_cast<double>(menu - answered) / kPitHz;
}

// Whether the terminal has the whole of the last frame the game sent.
bool frameComplete(const PtySession& game) {
    const std::string& out = game.output();
    const std::size_t begin = out.rfind("\x1b[?2026h");
    const std::size_t end = out.rfind("\x1b[?2026l");
    return end != std::string::npos && (begin == std::string::npos || end > begin);
}

TEST(CalmTerminal, FlashesAtMostThreeTimesASecondAndKeepsThePace) {
    const double nominal = splashSeconds();
    ASSERT_GT(nominal, 5.0);
    // A terminal larger than the screen: the border around it shows
    // palette register 0, which the menu flashes.
    PtyOptions options;
    options.cols = 84;
    options.rows = 27;
    options.args = {"--mute", "--calm"};
    options.env = {{"COLORTERM", "truecolor"}};
    PtySession game(gameProgram("rattledash"), options);
    ASSERT_TRUE(game.waitForText("2 = Español", 0, 10s)) << game.screenDump();
    std::vector<ColourChange> changes;
    std::optional<Colour> colour;
    Clock::time_point lastLook = Clock::now();
    auto look = [&] {
        const Colour now = shownColour(game.cell(1, 1));
        const Clock::time_point at = Clock::now();
        if (colour && !(now == *colour)) changes.push_back({lastLook, at});
        colour = now;
        lastLook = at;
    };
    game.type("1");
    const Clock::time_point answered = Clock::now();
    ASSERT_TRUE(game.waitFor(
        [&] {
            look();
            for (int row = 1; row <= game.rows(); ++row) {
                if (game.rowText(row).find(kMenuLine) != std::string::npos) return true;
            }
            return false;
        },
        kSplashAndMenu))
        << game.screenDump();
    const double splash = std::chrono::duration<double>(Clock::now() - answered).count();
    // The menu's own flash as it is drawn, and its rest after.
    const Clock::time_point until = Clock::now() + 3s;
    game.waitFor(
        [&] {
            look();
            return Clock::now() >= until;
        },
        5s);
    EXPECT_GE(changes.size(), 2u) << "the splash and the menu flash";
    const auto shortest = shortestFourChanges(changes);
    EXPECT_GE(shortest, 900ms) << changes.size() << " changes of colour; four of them within " << shortest.count() << " ms";
    EXPECT_GT(splash, nominal * 0.97) << "the splash took " << splash << " s of the game's " << nominal << " s";
    EXPECT_LT(splash, nominal * 1.03 + 0.2) << "the splash took " << splash << " s of the game's " << nominal << " s";
    game.sendSignal(SIGTERM);
    ASSERT_TRUE(game.waitExit(10s).has_value());
    EXPECT_EQ(terminalProblems(game), "");
}

// The players stand still: every whole tick shows both (or the cat over
// one), never a mouse that the tick has yet to draw over them. Looked at
// only when the terminal has the whole of the game's last frame.
TEST(CalmTerminal, ARoundShowsWholeTicksOnly) {
    GameOptions options;
    options.args = {"--mute", "--calm"};
    auto game = startGame(options);
    ASSERT_TRUE(reachMenu(*game)) << game->screenDump();
    ASSERT_TRUE(startRound(*game, 2, 900)) << game->screenDump();
    int looks = 0;
    int missing = 0;
    std::string missed;
    std::size_t seen = 0;  // output looked at so far
    const Clock::time_point until = Clock::now() + 6s;
    game->waitFor(
        [&] {
            if (game->output().size() != seen && frameComplete(*game)) {
                seen = game->output().size();
                ++looks;
                for (const int col : {2, 21}) {
                    const char32_t glyph = gameCell(*game, 2, col).glyph;
                    if (glyph != U'\u263B' && glyph != U'G') {
                        ++missing;
                        missed = game->screenDump();
                        break;
                    }
                }
            }
            return Clock::now() >= until;
        },
        10s);
    EXPECT_GT(looks, 50);
    EXPECT_EQ(missing, 0) << missing << " of " << looks << " looks missed a player who stands still:\n" << missed;
    game->sendSignal(SIGTERM);
    ASSERT_TRUE(game->waitExit(10s).has_value());
    EXPECT_EQ(terminalProblems(*game), "");
}

}  // namespace
}  // namespace rd::e2e
