// SPDX-License-Identifier: GPL-2.0-or-later
// Computer players: each level sends a line of mice home from a few drawn
// positions; in a round its keys keep to the level's rate, one a tick at
// most, and never take a place in the buffer that a person's key wants;
// rounds the computer plays alone end, on stages whose last mice run round
// loops no base ends; and a whole session with computer players, recorded, replays to the tick
// with no computer player in the replay, which also shows that the game's
// random sequence is the one the same keys give without them.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "computer/computer_host.h"
#include "computer/computer_player.h"
#include "computer/sight.h"
#include "flow/game.h"
#include "flow/session.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "replay/recording_host.h"
#include "replay/replay_format.h"
#include "replay/replay_output.h"
#include "round/scripted_setup.h"
#include "round/tick_loop.h"

namespace rd::computer {
namespace {

// ---- Scripted positions -------------------------------------------------

struct Mouse {
    int row;
    int col;
    int dir;  // 1 up, 2 right, 3 left, 4 down
};

// A round screen drawn by hand: the open field, one base, the player's
// marker, and mice moved by the movement rules from tick to tick.
class DrawnRound {
  public:
    DrawnRound(int baseRow, int baseCol, int seat, int markerRow, int markerCol, std::vector<Mouse> mice)
        : baseRow_(baseRow),
          baseCol_(baseCol),
          seat_(seat),
          markerRow_(markerRow),
          markerCol_(markerCol),
          mice_(std::move(mice)) {}

    ScreenImage screen() const {
        ScreenImage image;
        image.width = 40;
        auto put = [&](int row, int col, std::uint8_t ch, std::uint8_t attr) {
            image.cells[static_cast<std::size_t>((row - 1) * kMaxCols + (col - 1))] = Cell{ch, attr};
        };
        for (int row = 1; row <= 25; ++row) {
            for (int col = 1; col <= 40; ++col) put(row, col, ' ', 7);
        }
        for (int row = 2; row <= 22; ++row) {
            for (int col = 2; col <= 21; ++col) put(row, col, 219, 7);
        }
        put(baseRow_, baseCol_, 178, static_cast<std::uint8_t>(seat_));
        for (const Mouse& m : mice_) put(m.row, m.col, 'M', 0x70);
        put(markerRow_, markerCol_, 2, static_cast<std::uint8_t>(seat_ + 0x70));
        const std::string left = " " + std::to_string(mice_.size()) + " ";
        for (std::size_t i = 0; i < left.size(); ++i)
            put(19, 23 + static_cast<int>(i), static_cast<std::uint8_t>(left[i]), 7);
        return image;
    }

    // One tick of the mice on the open field (no arrows yet).
    void tick() {
        std::vector<Mouse> still;
        for (Mouse m : mice_) {
            const int dy = m.dir == 1 ? -1 : m.dir == 4 ? 1 : 0;
            const int dx = m.dir == 2 ? 1 : m.dir == 3 ? -1 : 0;
            const int row = m.row + dy, col = m.col + dx;
            if (row == baseRow_ && col == baseCol_) continue;
            if (row < 2 || row > 22 || col < 2 || col > 21) {
                m.dir = 5 - m.dir;
            } else {
                m.row = row;
                m.col = col;
            }
            still.push_back(m);
        }
        mice_ = still;
    }

  private:
    int baseRow_, baseCol_, seat_, markerRow_, markerCol_;
    std::vector<Mouse> mice_;
};

struct PositionCase {
    const char* name;
    Level level;
    int baseRow, baseCol;
    int markerRow, markerCol;
    std::vector<Mouse> mice;
    int wantRow, wantCol, wantDir;  // where the arrow goes, which way it sends them
    int firstControl;
};

// A column of mice running up and down, every other cell.
std::vector<Mouse> column(int col, int dir) {
    std::vector<Mouse> mice;
    for (int row = 3; row <= 21; row += 2) mice.push_back({row, col, row % 4 == 1 ? dir : 5 - dir});
    return mice;
}
std::vector<Mouse> row(int r, int dir) {
    std::vector<Mouse> mice;
    for (int col = 3; col <= 20; col += 2) mice.push_back({r, col, col % 4 == 1 ? dir : 5 - dir});
    return mice;
}

class ComputerMoves : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ComputerMoves, LaysTheArrowThatSendsTheLineHome) {
    const PositionCase& c = GetParam();
    DrawnRound drawn(c.baseRow, c.baseCol, 1, c.markerRow, c.markerCol, c.mice);
    ComputerPlayer player(1, styleOf(c.level), 1);
    player.roundStarts(2);
    Sight sight;
    // A few screens for the player to tell which way the mice run, past
    // the first ones it only watches.
    int control = 0;
    Pit now = kPitHz * 100;
    for (int tick = 0; tick < 10; ++tick) {
        readSight(drawn.screen(), sight);
        control = player.want(sight, now);
        drawn.tick();
        now += kPitHz / 1000;  // within the press interval: no press is due before the last screen
    }
    EXPECT_EQ(player.targetCell(), cellOf(c.wantRow, c.wantCol))
        << "goes for " << rowOf(player.targetCell()) << "," << colOf(player.targetCell());
    EXPECT_EQ(player.targetDir(), c.wantDir);
    EXPECT_EQ(control, c.firstControl);
}

// Controls: 1 up, 2 right, 3 down, 4 left, 5 action. Directions: 1 up, 2 right, 3 left, 4 down.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComputerMoves,
    ::testing::Values(
        // A column of mice beside the player, the base to the right on the player's row.
        PositionCase{"EasyColumnToTheRight", Level::easy, 12, 15, 12, 8, column(8, 1), 12, 8, 2, 5},
        PositionCase{"NormalColumnToTheRight", Level::normal, 12, 15, 12, 8, column(8, 1), 12, 8, 2, 5},
        PositionCase{"HardColumnToTheRight", Level::hard, 12, 15, 12, 8, column(8, 1), 12, 8, 2, 5},
        // A row of mice, the base below it: the arrow on the row above the
        // base points down; the marker walks up to it first.
        PositionCase{"EasyRowDown", Level::easy, 14, 10, 8, 10, row(5, 2), 5, 10, 4, 1},
        PositionCase{"NormalRowDown", Level::normal, 14, 10, 8, 10, row(5, 2), 5, 10, 4, 1},
        PositionCase{"HardRowDown", Level::hard, 14, 10, 8, 10, row(5, 2), 5, 10, 4, 1},
        // The base to the left of a column far away: only a level that
        // looks far walks there; the arrow points left.
        PositionCase{"HardColumnToTheLeft", Level::hard, 16, 4, 3, 3, column(18, 4), 16, 18, 3, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Keys in a round ----------------------------------------------------

// How the display shows the players is the display's: the game's Options
// ask and set it through this host as through any wrapper.
TEST(ComputerHostPassesOn, TheDisplaysPlayerColours) {
    VirtualHost host;
    ComputerHost computers(host, 5);
    computers.setPlayerColours(PlayerColours::distinct);
    EXPECT_EQ(host.playerColours(), PlayerColours::distinct);
    host.setPlayerColours(PlayerColours::game);
    EXPECT_EQ(computers.playerColours(), PlayerColours::game);
}

TEST(ComputerKeys, KeepToTheRateOneATickAndLeaveTheBufferToPeople) {
    VirtualHost host;
    host.deadline = std::numeric_limits<Pit>::max();
    ComputerHost computers(host, 5);
    Machine machine(computers);
    machine.rng.seed(777);
    Settings settings = defaultSettings(Language::english);
    computers.playSeat(2, std::make_unique<ComputerPlayer>(2, styleOf(Level::hard), 2));
    computers.playSeat(3, std::make_unique<ComputerPlayer>(3, styleOf(Level::easy), 3));
    computers.playSeat(4, std::make_unique<ComputerPlayer>(4, styleOf(Level::normal), 4));
    RoundState round;
    setupRoundByKeys(host, machine, round, settings, 4, 300, 2);
    computers.roundControls(&settings.keyMap, 4);

    std::map<int, std::vector<Pit>> presses;
    std::map<int, int> thisTick;
    int keysAtComputerPress = 0;
    computers.onComputerKey = [&](int seat, int, Pit at) {
        presses[seat].push_back(at);
        ++thisTick[seat];
        // Its key goes in where the tick's three reads take it, behind any
        // person's key that waits, never deeper in the buffer.
        if (machine.keyboard.waiting() > 3) ++keysAtComputerPress;
    };
    int tooMany = 0;
    host.onTickDrawn = [&] {
        for (auto& [seat, n] : thisTick) {
            if (n > 1) ++tooMany;
            n = 0;
        }
    };
    // A person at seat 1 types bursts that fill the buffer to the brim now and then.
    std::uint64_t waits = 0;
    int personDropped = 0;
    host.onWait = [&] {
        if (++waits % 40 != 0) return;
        const std::size_t room = kKeyBufferSize - machine.keyboard.waiting();
        for (std::size_t i = 0; i < room; ++i) {
            if (!machine.keyboard.push(KeyString(i % 2 == 0 ? kKeyRight : kKeyLeft))) ++personDropped;
        }
    };
    for (int tick = 0; tick < 1500; ++tick) {
        if (playTick(machine, round, settings) != TickResult::running) break;
    }
    computers.roundControls(nullptr, 0);

    EXPECT_EQ(tooMany, 0);
    EXPECT_EQ(keysAtComputerPress, 0);
    EXPECT_EQ(personDropped, 0);
    const std::map<int, Level> levels = {{2, Level::hard}, {3, Level::easy}, {4, Level::normal}};
    for (const auto& [seat, level] : levels) {
        const std::vector<Pit>& at = presses[seat];
        ASSERT_GE(at.size(), 5u) << "seat " << seat << " hardly played: " << presses[2].size() << " "
                                 << presses[3].size() << " " << presses[4].size();
        const Pit least = pressInterval(styleOf(level).pressesPerSecond);
        int nearTheRate = 0;
        for (std::size_t i = 1; i < at.size(); ++i) {
            EXPECT_GE(at[i] - at[i - 1], least) << "seat " << seat << " press " << i;
            if (at[i] - at[i - 1] < least * 3 / 2) ++nearTheRate;
        }
        // Walking to where its arrow goes, it presses at its top rate.
        EXPECT_GE(nearTheRate, 3) << "seat " << seat;
    }
}

// ---- Rounds the computer plays alone ------------------------------------

struct AloneCase {
    const char* name;
    int stage;
    int mice;
    bool cat;
    std::vector<Level> seats;  // one a player
    std::uint64_t seed;
    int tickCap;  // three minutes of play for Hard and Normal, five where Easy plays
};

class ComputerAlone : public ::testing::TestWithParam<AloneCase> {};

// With the easy lines taken, the last mice run round loops (back and
// forth in a corridor, round a ring) that reach no base unless an arrow
// is laid on them, often two or three arrows in turn; the players must go
// after them however far, or the round never ends.
TEST_P(ComputerAlone, PlaysTheRoundToItsEnd) {
    const AloneCase& c = GetParam();
    VirtualHost host;
    host.deadline = std::numeric_limits<Pit>::max();
    ComputerHost computers(host, c.seed);
    Machine machine(computers);
    machine.rng.seed(static_cast<double>(c.seed));
    Settings settings = defaultSettings(Language::english);
    settings.firstActor = c.cat ? 0 : 1;
    const int players = static_cast<int>(c.seats.size());
    for (int seat = 1; seat <= players; ++seat) {
        const Level level = c.seats[static_cast<std::size_t>(seat - 1)];
        computers.playSeat(
            seat, std::make_unique<ComputerPlayer>(seat, styleOf(level), c.seed + static_cast<std::uint64_t>(seat)));
    }
    RoundState round;
    setupRoundByKeys(host, machine, round, settings, players, c.mice, c.stage);
    computers.roundControls(&settings.keyMap, players);
    int ticks = 0;
    TickResult result = TickResult::running;
    while (ticks < c.tickCap && (result = playTick(machine, round, settings)) == TickResult::running) ++ticks;
    computers.roundControls(nullptr, 0);
    EXPECT_NE(result, TickResult::running) << round.miceLeft << " mice still running after " << ticks << " ticks";
    EXPECT_EQ(round.miceLeft, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, ComputerAlone,
    ::testing::Values(
        AloneCase{"corridors_hard", 10, 20, false, {Level::hard, Level::hard}, 11, 5760},
        AloneCase{"corridors_easy", 10, 20, true, {Level::easy, Level::easy}, 12, 9600},
        AloneCase{"ring_four", 8, 20, true, {Level::hard, Level::normal, Level::easy, Level::hard}, 13, 9600},
        AloneCase{"strips_normal", 15, 20, false, {Level::normal, Level::normal}, 14, 5760},
        AloneCase{"steps_four", 16, 20, false, {Level::normal, Level::hard, Level::normal, Level::easy}, 15, 9600},
        AloneCase{"box_ten_mice", 2, 10, true, {Level::hard, Level::hard, Level::hard, Level::hard}, 16, 5760}),
    [](const ::testing::TestParamInfo<AloneCase>& info) { return std::string(info.param.name); });

// ---- A recorded session -------------------------------------------------

bool shows(const TextConsole& screen, int r, int col, std::string_view utf8) {
    const std::string want = cp437(utf8);
    return screen.rowText(r).compare(static_cast<std::size_t>(col - 1), want.size(), want) == 0;
}

struct Step {
    std::function<bool(const TextConsole&)> ready;
    std::vector<KeyString> keys;
};

bool menu(const TextConsole& s) { return s.width() == 80 && s.palette(0) == 63 && s.charAt(18, 34) == 16; }
bool playing(const TextConsole& s) {
    return s.width() == 40 && shows(s, 5, 23, "PLAYER 1") && s.rowText(1).find_first_not_of(' ') == std::string::npos;
}

TEST(ComputerSession, RecordedWithComputerPlayersReplaysWithoutThem) {
    // Two players, both the computer's (hard): a person starts the round,
    // watches, and a key that is nobody's opens the quit question.
    std::deque<Step> steps;
    steps.push_back({[](const TextConsole& s) { return shows(s, 8, 1, "2 = Español"); }, {"1"}});
    steps.push_back({menu, {"\r"}});
    std::vector<KeyString> setup = {"\r"};
    for (int i = 0; i < 30; ++i) setup.push_back(extendedKey(scan::down));  // 450 down to 150
    setup.push_back("\r");
    setup.insert(setup.end(), {extendedKey(scan::right), extendedKey(scan::right), "\r"});  // stage 3
    steps.push_back(
        {[](const TextConsole& s) { return s.width() == 40 && shows(s, 1, 1, "How many players?"); }, setup});
    steps.push_back({[](const TextConsole& s) { return shows(s, 1, 12, " R  E  A  D  Y  ? "); }, {"x"}});
    steps.push_back({[looks = 0](const TextConsole& s) mutable { return playing(s) && ++looks > 900; }, {"z"}});
    steps.push_back({[](const TextConsole& s) { return shows(s, 1, 2, "QUIT GAME? [Y/N]"); }, {"y"}});
    steps.push_back({menu, {extendedKey(scan::up), "\r"}});

    VirtualHost host(36000.0);
    host.deadline = kPitHz * 900;
    ComputerHost computers(host, 99);
    int computerKeys = 0;
    computers.onComputerKey = [&](int, int, Pit) { ++computerKeys; };
    replay::MemoryOutput output;
    Keyboard* keyboard = nullptr;
    std::deque<KeyString> typing;
    auto look = [&] {
        if (keyboard == nullptr || host.keysPending() > 0 || keyboard->waiting() > 0) return;
        if (!typing.empty()) {
            host.type(typing.front());
            typing.pop_front();
            return;
        }
        if (steps.empty() || !steps.front().ready(host.console())) return;
        typing.assign(steps.front().keys.begin(), steps.front().keys.end());
        steps.pop_front();
    };
    host.onIdle = look;
    host.onWait = look;
    {
        replay::RecordingHost recorder(computers, output, "virtual", true, ComputerSeats{2, 3});
        {
            Machine machine(recorder, nullptr);
            recorder.watchRandom(machine.rng);
            keyboard = &machine.keyboard;
            runGame(machine, ComputerSeats{2, 3});
            keyboard = nullptr;
        }
        recorder.finish();
    }
    ASSERT_TRUE(steps.empty()) << steps.size() << " steps never came";
    EXPECT_GT(computerKeys, 100);

    const replay::ReadResult read = replay::read(output.bytes());
    ASSERT_TRUE(read.replay) << read.error;
    EXPECT_EQ(read.replay->header.formatVersion, 2);
    EXPECT_EQ(read.replay->header.computerPlayers, 2);
    EXPECT_EQ(read.replay->header.computerLevel, 3);
    std::vector<std::string> rounds;
    const replay::Outcome outcome =
        replayGame(nullptr, nullptr, *read.replay, [&](const std::string& line) { rounds.push_back(line); });
    EXPECT_TRUE(outcome.ok()) << replay::describe(outcome);
    EXPECT_GT(outcome.checkpointsMatched, 20);
    EXPECT_EQ(outcome.checkpointsMatched, outcome.checkpoints);
    ASSERT_EQ(rounds.size(), 1u);
    EXPECT_NE(rounds[0].find("quit at"), std::string::npos) << rounds[0];
}

}  // namespace
}  // namespace rd::computer
