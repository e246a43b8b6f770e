// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/tick_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cp437.h"
#include "platform/frame_pacer.h"
#include "round/round_script.h"

namespace rd {
namespace {

using test::attrOf;
using test::kEscape;
using test::rightKey;

constexpr int kCat = 0;
constexpr char kSmiley = 2;
const int kCatAttr = attrOf(5, 7);
const int kArrowAttr = attrOf(5, 7);

// Two players in their top corners on an open field; no mice and the cat
// off unless a test adds them, and one mouse "left" so the round runs on.
struct Ticks : test::RoundFixture {
    Ticks() {
        settings = test::standardSettings();
        settings.firstActor = 1;
        openField();
        round.playerCount = 2;
        round.players[1] = Player{2, 2};
        round.players[2] = Player{2, 21};
        round.arrows[1] = Arrow{1, 0, 0};
        round.arrows[2] = Arrow{1, 0, 0};
        round.actors[kCat] = Actor{1, 20, 20};
        round.miceCount = 0;
        round.miceLeft = 1;
    }
    TickResult tick() { return playTick(machine, round, settings); }
    void type(const std::vector<KeyString>& keys) {
        for (const KeyString& key : keys) host.type(key);
    }
    int countOnScreen(char glyph) const {
        int n = 0;
        for (int row = 1; row <= 25; ++row) {
            for (char c : machine.console.rowText(row)) n += c == glyph ? 1 : 0;
        }
        return n;
    }
    const Player& playerOf(int p) const { return round.players[static_cast<std::size_t>(p)]; }
};

// --- Keys --------------------------------------------------------------------

TEST(TickKeys, ThreeKeysATickUpperCasedAndOfferedToEveryPlayer) {
    Ticks t;
    // Player 1 holds Right: four repeats wait, three are taken this tick.
    t.type({rightKey(), rightKey(), rightKey(), rightKey()});
    EXPECT_EQ(t.tick(), TickResult::running);
    EXPECT_EQ(t.playerOf(1).col, 5);
    EXPECT_EQ(t.tick(), TickResult::running);
    EXPECT_EQ(t.playerOf(1).col, 6);

    // Both players in one tick; lower-case letters count as their capitals.
    t.type({"x", rightKey(), "a"});
    t.tick();
    EXPECT_EQ(t.playerOf(1).col, 7);
    EXPECT_EQ(t.playerOf(2).row, 3);
    EXPECT_EQ(t.playerOf(2).col, 20);
    t.type({"a"});
    t.tick();
    EXPECT_EQ(t.playerOf(2).col, 19);
    EXPECT_EQ(t.machine.keyboard.waiting(), 0U);
}

struct RedrawCase {
    const char* name;
    Player second;                // player 1 stands on (5, 5)
    std::vector<KeyString> keys;  // all taken in one tick
    int glyph;
    int attr;
};

// Each marker is drawn, then its owner's arrow, in player order.
TEST(TickRedraw, MarkersThenTheirArrowsInPlayerOrder) {
    const std::vector<RedrawCase> cases = {
        {"a player on their own arrow is hidden by it", {8, 8}, {"\r"}, kArrowUp, kArrowAttr},
        {"a marker alone shows in its colour", {5, 5}, {}, kSmiley, attrOf(2, 7)},
        {"a player on a lower-numbered player's arrow is shown", {5, 5}, {"\r", "\r"}, kSmiley, attrOf(2, 7)},
        {"a player on a higher-numbered player's arrow is hidden", {5, 5}, {"\t", "d"}, kArrowUp, kArrowAttr},
        {"both arrows: the higher-numbered player's glyph shows", {5, 5}, {"\r", "\t", "\t"}, kArrowRight, kArrowAttr},
    };
    for (const RedrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ticks t;
        t.round.players[1] = Player{5, 5};
        t.round.players[2] = c.second;
        t.type(c.keys);
        t.tick();
        EXPECT_EQ(t.ch(5, 5), c.glyph);
        EXPECT_EQ(t.attr(5, 5), c.attr);
        EXPECT_EQ(t.console().foreground(), 7);
        EXPECT_EQ(t.console().background(), 0);
    }
}

// --- Actors ------------------------------------------------------------------

TEST(TickActors, TrimLowersTheBoundPastGoneMiceOneIndexATick) {
    Ticks t;
    t.round.miceCount = 5;
    t.round.miceLeft = 2;
    t.actor(1, 10, 5, 2);
    t.actor(2, 12, 5, 2);
    for (int m = 3; m <= 5; ++m) t.round.actors[static_cast<std::size_t>(m)] = Actor{0, 8, 8};
    for (int expected : {4, 3, 2, 2}) {
        t.tick();
        EXPECT_EQ(t.round.miceCount, expected);
    }
    // Gone mice are skipped: nothing is drawn at the base cell they keep.
    EXPECT_EQ(t.ch(8, 8), kFloor);
    EXPECT_EQ(t.round.actors[1].col, 9);
    EXPECT_EQ(t.round.actors[2].col, 9);
}

TEST(TickActors, TheCatIsDrawnOverAMarkerItStepsOnto) {
    Ticks t;
    t.settings.firstActor = 0;
    t.round.players[1] = Player{10, 11};
    t.actor(kCat, 10, 10, 2);
    t.actor(1, 12, 10, 2);
    t.round.players[2] = Player{12, 11};
    t.round.miceCount = 1;
    t.tick();
    EXPECT_EQ(t.ch(10, 11), 'G');
    EXPECT_EQ(t.attr(10, 11), kCatAttr);
    EXPECT_EQ(t.round.catRedraw, 0);
    // A mouse is not: the marker covers it.
    EXPECT_EQ(t.ch(12, 11), kSmiley);
}

// A capture's tune waits in the middle of the movement pass, while a mouse
// covers a marker; the host hears that the tick is whole only once the
// players are drawn again, just before the tick's pause.
TEST(TickRedraw, TheHostHearsOfAWholeTickOnceThePlayersAreDrawnAgain) {
    Ticks t;
    t.round.players[1] = Player{10, 11};
    t.actor(1, 10, 10, 2);  // onto player 1's marker
    t.base(14, 20, 2);
    t.actor(2, 14, 19, 2);  // into player 2's base: the tune
    t.round.miceCount = 2;
    t.round.miceLeft = 3;
    std::vector<std::string> seen;
    t.host.onWait = [&] { seen.push_back(t.ch(10, 11) == kSmiley ? "wait, marker shown" : "wait, marker covered"); };
    t.host.onTickDrawn = [&] { seen.push_back(t.ch(10, 11) == kSmiley ? "whole, marker shown" : "whole, marker covered"); };
    t.tick();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "wait, marker covered") << "the capture's tune waits mid-tick";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "whole, marker shown"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "whole, marker covered"), 0);
    const auto whole = std::find(seen.begin(), seen.end(), "whole, marker shown");
    EXPECT_TRUE(std::all_of(whole + 1, seen.end(), [](const std::string& s) { return s == "wait, marker shown"; }))
        << "only the tick's pause comes after";
}

// The cat that enters a base is placed again in the same tick, with the
// direction drawn first and then row and column until they land on floor
// or an arrow; it shows again only with its next drawn move.
TEST(TickActors, TheCatEnteringABaseIsPlacedAgainInTheSameTick) {
    Ticks t;
    t.settings.firstActor = 0;
    t.base(10, 11, 1);
    for (int row = 2; row <= 22; ++row) t.wall(row, 3);  // walls to draw past
    t.actor(kCat, 10, 10, 2);
    t.machine.rng.seed(31);
    Rng replay = t.machine.rng;
    t.tick();

    replay.next();  // the cat is sent off when anything enters a base, itself too
    const int dir = replay.draw(1, 4);
    int row = 0;
    int col = 0;
    do {
        row = replay.draw(2, 21);
        col = replay.draw(2, 20);
    } while (t.round.board.at(row, col) == kBlocked || t.round.board.at(row, col) == kBase);
    const Actor& cat = t.round.actors[kCat];
    EXPECT_EQ(cat.dir, dir);
    EXPECT_EQ(cat.row, row);
    EXPECT_EQ(cat.col, col);
    EXPECT_EQ(t.countOnScreen('G'), 0);

    t.tick();
    EXPECT_EQ(t.countOnScreen('G'), 1);
}

// Over many seeds, the cat that entered a base lands anywhere on the field
// (rows 2..22, columns 2..21) that is floor or an arrow, every such cell
// in time, and never on a base or a wall; it leaves in any of the four
// directions.
TEST(TickActors, TheReturningCatLandsOnEveryFloorOrArrowCellAndNeverOnABaseOrAWall) {
    constexpr int kSeeds = 8000;
    std::vector<std::vector<int>> landed(23, std::vector<int>(23, 0));
    std::vector<int> dirs(5, 0);
    std::vector<std::vector<std::uint8_t>> board;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        Ticks t;
        t.settings.firstActor = 0;
        t.base(10, 11, 1);
        for (const auto& [row, col, player] : {std::tuple{2, 3, 2}, std::tuple{22, 21, 3}, std::tuple{22, 2, 4}, std::tuple{15, 15, 1}}) {
            t.base(row, col, player);
        }
        for (int row = 2; row <= 22; ++row) t.wall(row, 4);
        for (int col = 6; col <= 18; ++col) t.wall(13, col);
        t.wall(2, 21);
        t.arrow(5, 20, 24);
        t.arrow(21, 7, 27);
        t.actor(kCat, 10, 10, 2);
        t.machine.rng.seed(seed);
        t.tick();
        const Actor& cat = t.round.actors[kCat];
        ASSERT_GE(cat.row, 2) << "seed " << seed;
        ASSERT_LE(cat.row, 22) << "seed " << seed;
        ASSERT_GE(cat.col, 2) << "seed " << seed;
        ASSERT_LE(cat.col, 21) << "seed " << seed;
        const std::uint8_t code = t.round.board.at(cat.row, cat.col);
        ASSERT_NE(code, kBase) << "seed " << seed << " at " << cat.row << "," << cat.col;
        ASSERT_NE(code, kBlocked) << "seed " << seed << " at " << cat.row << "," << cat.col;
        ASSERT_GE(cat.dir, 1);
        ASSERT_LE(cat.dir, 4);
        ++landed[static_cast<std::size_t>(cat.row)][static_cast<std::size_t>(cat.col)];
        ++dirs[static_cast<std::size_t>(cat.dir)];
        if (board.empty()) {
            for (int row = 0; row <= 22; ++row) {
                board.emplace_back();
                for (int col = 0; col <= 22; ++col) board.back().push_back(row >= 1 && col >= 1 ? t.round.board.at(row, col) : 0);
            }
        }
    }
    int open = 0;
    for (int row = 2; row <= 22; ++row) {
        for (int col = 2; col <= 21; ++col) {
            const std::uint8_t code = board[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
            if (code == kBase || code == kBlocked) continue;
            ++open;
            EXPECT_GT(landed[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)], 0) << "never at " << row << "," << col;
        }
    }
    EXPECT_GT(open, 350);
    for (int dir = 1; dir <= 4; ++dir) EXPECT_GT(dirs[static_cast<std::size_t>(dir)], kSeeds / 5) << "dir " << dir;
}

TEST(TickActors, WithTheCatOffNoCatIsEverMovedOrDrawn) {
    Ticks t;
    t.round.actors[kCat] = Actor{2, 10, 10};
    t.round.miceCount = 3;
    for (int m = 1; m <= 3; ++m) t.actor(m, 4 + 3 * m, 6, m);
    for (int i = 0; i < 60; ++i) {
        t.type({i % 2 == 0 ? "\r" : "\t"});
        t.tick();
    }
    EXPECT_EQ(t.countOnScreen('G'), 0);
    EXPECT_EQ(t.round.actors[kCat].row, 10);
    EXPECT_EQ(t.round.actors[kCat].col, 10);
}

// The last capture ends the round in its own tick, after the redraw and the pause.
TEST(TickEnd, TheRoundEndsInTheTickOfTheLastCapture) {
    Ticks t;
    t.base(10, 13, 2);
    t.actor(1, 10, 11, 2);
    t.round.miceCount = 1;
    t.round.miceLeft = 1;
    EXPECT_EQ(t.tick(), TickResult::running);
    EXPECT_EQ(t.tick(), TickResult::finished);
    EXPECT_EQ(t.round.miceLeft, 0);
    EXPECT_EQ(t.round.score[2], 1);
    EXPECT_EQ(t.ch(2, 21), kSmiley);
    // The tick's "p64" at tempo 120 is the last thing sounded: 18 silent units,
    // its two parts as normal articulation shapes them.
    const std::vector<ToneSegment>& segments = t.sound.segments;
    ASSERT_GE(segments.size(), 2U);
    const ToneSegment& first = segments[segments.size() - 2];
    const ToneSegment& last = segments.back();
    EXPECT_EQ(first.freqHz, 0.0);
    EXPECT_EQ(last.freqHz, 0.0);
    EXPECT_EQ(last.end - first.start, unitsToPit(18));
}

// --- The quit question -------------------------------------------------------

struct QuitCase {
    Language language;
    std::vector<KeyString> answers;  // typed one by one while the question waits
    bool quits;
};

TEST(QuitQuestion, EscAsksAndYesOrSiQuitsNoGoesOnInEitherLanguage) {
    const std::vector<QuitCase> cases = {
        {Language::english, {"y"}, true},
        {Language::english, {"Y"}, true},
        {Language::english, {"s"}, true},
        {Language::spanish, {"S"}, true},
        {Language::spanish, {"y"}, true},
        {Language::english, {"n"}, false},
        {Language::spanish, {"N"}, false},
        {Language::english, {kEscape, "q", "\r", "1", "n"}, false},
        {Language::spanish, {kEscape, "x", "s"}, true},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.answers.back() + (c.language == Language::spanish ? " in Spanish" : " in English"));
        Ticks t;
        t.settings.language = c.language;
        t.round.miceCount = 1;
        t.actor(1, 10, 10, 2);
        const std::string question =
            cp437(c.language == Language::spanish ? "¿ABANDONAR EL JUEGO? [S/N]" : "QUIT GAME? [Y/N]");
        std::size_t next = 0;
        int idlesAsking = 0;
        t.host.onIdle = [&] {
            ASSERT_EQ(t.text(1, 2, static_cast<int>(question.size())), question);
            ASSERT_EQ(t.attr(1, 2), attrOf(14, 0));
            ASSERT_EQ(t.round.actors[1].col, 11);  // nothing moves while it waits
            ++idlesAsking;
            if (next < c.answers.size() && t.host.keysPending() == 0 && t.machine.keyboard.waiting() == 0) {
                t.host.type(c.answers[next++]);
            }
        };
        t.type({kEscape, rightKey()});  // the key after Esc is flushed by the question
        const TickResult result = t.tick();
        t.host.onIdle = nullptr;
        EXPECT_GT(idlesAsking, 0);
        EXPECT_EQ(next, c.answers.size());
        EXPECT_EQ(t.console().foreground(), 7);
        EXPECT_EQ(t.console().background(), 0);
        if (c.quits) {
            EXPECT_EQ(result, TickResult::quit);
            EXPECT_EQ(t.console().width(), 80);
            for (int row = 1; row <= 25; ++row) EXPECT_EQ(t.console().rowText(row), std::string(80, ' ')) << row;
        } else {
            EXPECT_EQ(result, TickResult::running);
            EXPECT_EQ(t.text(1, 2, 26), std::string(26, ' '));
            EXPECT_EQ(t.playerOf(1).col, 2);
            EXPECT_EQ(t.ch(2, 2), kSmiley);  // the tick went on to its redraw
        }
    }
}

TEST(QuitQuestion, EscThatIsAPlayersControlIsThatControl) {
    for (int owner : {1, 2}) {
        SCOPED_TRACE("Esc is player " + std::to_string(owner) + "'s action");
        Ticks t;
        t.settings.keyMap[static_cast<std::size_t>(owner)][kAction] = kEscape;
        t.host.onIdle = [] { FAIL() << "the quit question was asked"; };
        t.type({kEscape});
        EXPECT_EQ(t.tick(), TickResult::running);
        t.host.onIdle = nullptr;
        EXPECT_EQ(t.round.arrows[static_cast<std::size_t>(owner)].row, 2);
        EXPECT_EQ(t.round.arrows[static_cast<std::size_t>(3 - owner)].row, 0);
    }
}

// --- On a calm display --------------------------------------------------------

// A display whose calm pacer (the window's and the page's) runs on a clock
// that moves only as it rests; it keeps every picture it shows.
class CalmDisplay : public Host, PacerTarget {
  public:
    CalmDisplay() : pacer_(*this, calmSettings()) {}
    void attach(TextConsole& console, Keyboard& keyboard) override { pacer_.attach(&console, &keyboard); }
    void detach() override { pacer_.attach(nullptr, nullptr); }
    Pit now() override { return pacer_.now(); }
    Pit midnightOffset() const override { return 0; }
    void idle() override { pacer_.idle(); }
    FramePacer* pacer() override { return &pacer_; }
    std::vector<ScreenImage> shown;
    std::function<void()> duringRest;  // a key typed while it rests

  protected:
    void waitStep(Pit t) override { pacer_.waitUntil(t); }

  private:
    static PacerSettings calmSettings() {
        PacerSettings settings;
        settings.calm = true;
        return settings;
    }
    Pit clockNow() override { return clock_; }
    bool present(const ScreenImage& image) override {
        shown.push_back(image);
        return true;
    }
    void takeInput() override {}
    void rest(Pit wake) override {
        clock_ = std::max(clock_, wake);
        if (duringRest) duringRest();
    }
    Pit clock_ = 0;
    FramePacer pacer_;
};

// From the countdown's GO!! on, a calm display shows each tick only once it
// is drawn whole: two mice step onto the players in the first tick, whose
// third look for keys rests (it is the fourth empty one since the
// countdown's wait), and no picture shows a mouse over a player. The quit
// question, which rests until it is answered, is shown all the same.
TEST(CalmDisplay, ShowsEveryTickWholeFromTheFirstOnAndTheQuitQuestion) {
    CalmDisplay display;
    Machine machine(display);
    TextConsole& console = machine.console;
    console.setWidth(40);
    setRoundPalette(console);
    Settings settings = test::standardSettings();
    settings.firstActor = 1;
    RoundState round;
    test::openField(console, round.board);
    round.playerCount = 2;
    round.players[1] = Player{2, 2};
    round.players[2] = Player{2, 21};
    round.arrows[1] = Arrow{1, 0, 0};
    round.arrows[2] = Arrow{1, 0, 0};
    round.actors[kCat] = Actor{1, 20, 20};
    round.actors[1] = Actor{3, 2, 3};   // left, onto player 1
    round.actors[2] = Actor{1, 3, 21};  // up, onto player 2
    round.miceCount = 2;
    round.miceLeft = 2;
    for (int p = 1; p <= 2; ++p) {
        console.setColor(p, 7);
        console.locate(round.players[static_cast<std::size_t>(p)].row, round.players[static_cast<std::size_t>(p)].col);
        console.print(std::string(1, kSmiley));
    }
    console.setColor(0, 7);
    for (int m = 1; m <= 2; ++m) {
        console.locate(round.actors[static_cast<std::size_t>(m)].row, round.actors[static_cast<std::size_t>(m)].col);
        console.print("M");
    }
    console.setColor(7, 0);

    countdown(machine);
    display.pacer()->roundRunning(true);
    const std::size_t fromGo = display.shown.size();
    ASSERT_EQ(playTick(machine, round, settings), TickResult::running);
    ASSERT_EQ(round.actors[1].col, 2) << "the first tick takes the mice onto the players";
    ASSERT_EQ(round.actors[2].row, 2);
    constexpr int kTicks = 6;
    for (int tick = 2; tick <= kTicks; ++tick) ASSERT_EQ(playTick(machine, round, settings), TickResult::running);
    EXPECT_GE(display.shown.size() - fromGo, static_cast<std::size_t>(kTicks) - 1) << "a picture a tick";

    // Esc asks; the answer comes once the question is seen, or after long enough.
    const std::string question = cp437("QUIT GAME? [Y/N]");
    const auto asks = [&question](const ScreenImage& image) {
        std::string text;
        for (int col = 2; col < 2 + static_cast<int>(question.size()); ++col) text += static_cast<char>(image.at(1, col).ch);
        return text == question;
    };
    int restsAsking = 0;
    bool seen = false;
    display.duringRest = [&] {
        if (console.charAt(1, 2) != static_cast<std::uint8_t>('Q')) return;
        seen = seen || asks(display.shown.back());
        if ((seen || ++restsAsking > 20) && machine.keyboard.waiting() == 0) machine.keyboard.push("N");
    };
    machine.keyboard.push(std::string(kEscape));
    ASSERT_EQ(playTick(machine, round, settings), TickResult::running);
    display.duringRest = nullptr;
    EXPECT_TRUE(seen) << "the quit question never showed";
    EXPECT_LE(restsAsking, 2) << "it showed at the question's second rest";
    ASSERT_EQ(playTick(machine, round, settings), TickResult::running);

    int covered = 0;
    for (std::size_t i = fromGo; i < display.shown.size(); ++i) {
        const ScreenImage& image = display.shown[i];
        if (asks(image)) continue;  // the question shows the tick as it stands
        for (const int col : {2, 21}) covered += image.at(2, col).ch != kSmiley ? 1 : 0;
    }
    EXPECT_EQ(covered, 0) << "pictures with a player under a mouse, of " << display.shown.size() - fromGo;
}

// --- playRound ---------------------------------------------------------------

TEST(PlayRound, RunsTicksUntilTheLastCaptureOrAQuit) {
    {
        Ticks t;
        t.base(10, 20, 1);
        t.actor(1, 10, 4, 2);
        t.round.miceCount = 1;
        EXPECT_EQ(playRound(t.machine, t.round, t.settings), RoundResult::finished);
        EXPECT_EQ(t.round.score[1], 1);
        EXPECT_EQ(t.round.actors[1].col, 20);
    }
    {
        Ticks t;
        t.actor(1, 10, 4, 2);
        t.round.miceCount = 1;
        t.host.keyAt(unitsToPit(18 * 10), kEscape);  // some ten ticks in
        t.host.onIdle = [&t] {
            if (t.host.keysPending() == 0) t.host.type("y");
        };
        EXPECT_EQ(playRound(t.machine, t.round, t.settings), RoundResult::quit);
        EXPECT_EQ(t.console().width(), 80);
        EXPECT_GT(t.round.actors[1].col, 10);
    }
}

}  // namespace
}  // namespace rd
