// SPDX-License-Identifier: GPL-2.0-or-later
#include "screens/options.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/cp437.h"
#include "platform/virtual_host.h"

namespace rd {
namespace {

// Drives the options screen on a virtual host and compares its settings, key map and drawn cells
// with expected ones. A test queues steps, which alternate between typing keys and looking at the
// result, and then starts the screen; each idle moment of the main loop takes one step off the
// queue. The screen works on the runner's own settings, so a step can see a change while the
// screen is still open. The queue has to be filled before the run starts and has to end with an
// Esc that leaves the screen, and locals that a step captures by reference must outlive the run.
const KeyString kUpKey = extendedKey(72);
const KeyString kRightKey = extendedKey(77);
const KeyString kDownKey = extendedKey(80);
const KeyString kLeftKey = extendedKey(75);
const KeyString kEnterKey = "\r";
const KeyString kEscKey = "\x1b";

// The key map the game starts with.
KeyMap testKeyMap() { return defaultSettings(Language::english).keyMap; }

// Controls and players count from 1, so the five controls stand on rows 7, 9, 11, 13 and 15, with
// the grid's lines on the even rows between them.
int cellRow(int control) { return 5 + 2 * control; }
// Players 1 to 4 get columns 16, 28, 40 and 52 for the cursor glyph, and the name begins one
// column further right. Player 1's name therefore fills columns 17 to 26, just short of the grid
// line in column 27.
int cursorCol(int player) { return 4 + 12 * player; }
int nameCol(int player) { return 5 + 12 * player; }

// Runs the options screen with keys typed at the moments the screen has
// nothing left to do: every step runs when the main loop rests, so it sees
// the screen after the keys of the step before.
class OptionsRun {
  public:
    explicit OptionsRun(Language language = Language::english) : m(host) {
        settings.language = language;
        settings.keyMap = testKeyMap();
        host.deadline = kPitHz * 120;
        // The step is taken off the queue before it is called, so a step that types the final Esc
        // already counts as done when the run checks for leftovers. Once the queue is empty, idle
        // moments do nothing.
        host.onIdle = [this] {
            if (steps_.empty()) return;
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
        };
    }

    void then(std::function<void()> step) { steps_.push_back(std::move(step)); }
    void press(std::initializer_list<KeyString> keys) {
        // The keys are copied into a vector because the step runs long after this call, when the
        // array behind the initializer list is gone. Keys given in one call are all typed in the
        // same idle moment, so no check can come between them; use separate calls to look at the
        // screen after each key.
        std::vector<KeyString> list(keys);
        then([this, list] {
            for (const KeyString& key : list) host.type(key);
        });
    }
    // Runs the screen to its end (the last step should press Esc).
    void run() {
        runOptions(m, settings);
        // Without this check, a screen that closed too early would skip the remaining steps
        // together with their expectations, and the test would still pass.
        EXPECT_TRUE(steps_.empty()) << "the screen left before every step ran";
    }

    // The result holds raw code page 437 bytes, one for each cell. Expected text with anything
    // beyond ASCII must go through cp437 first, or its UTF-8 bytes would neither match nor have
    // the right length.
    std::string text(int row, int col, int length) const {
        std::string out;
        for (int c = col; c < col + length; ++c) out += static_cast<char>(m.console.charAt(row, c));
        return out;
    }
    // The name field of cell (p, k): the name, padded with blanks to 10.
    std::string field(int p, int k) const { return text(cellRow(k), nameCol(p), 10); }
    static std::string padded(const std::string& utf8) {
        // The conversion comes before the padding because the field is 10 cells wide and an
        // accented letter takes two bytes in UTF-8 but one cell on the screen.
        std::string out = cp437(utf8);
        out.resize(10, ' ');
        return out;
    }

    // Where the cursor glyph stands, as (player, control), or (0, 0) unless
    // exactly one grid position shows it.
    std::pair<int, int> cursor() const {
        std::pair<int, int> at{0, 0};
        // Counting the glyphs finds a cursor that was not erased at its old place: two glyphs give
        // (0, 0), which no expected position equals, since players and controls start at 1.
        int seen = 0;
        for (int p = 1; p <= kMaxPlayers; ++p) {
            for (int k = 1; k <= kControls; ++k) {
                if (m.console.charAt(cellRow(k), cursorCol(p)) == 16) {
                    at = {p, k};
                    ++seen;
                }
            }
        }
        return seen == 1 ? at : std::pair<int, int>{0, 0};
    }

    // The machine is built from the host, so the host has to be declared before it; members are
    // initialised in the order of their declaration.
    VirtualHost host;
    Machine m;
    Settings settings;

  private:
    std::deque<std::function<void()>> steps_;
};

TEST(Options, CursorStopsAtAllFourEdges) {
    OptionsRun t;
    struct Move {
        KeyString key;
        int player, control;
    };
    // Each entry names a key and the position expected after it, starting from (1, 1). The path
    // goes clockwise around the grid and pushes once more at each edge: the fourth Right finds the
    // cursor on player 4 already and must leave it at (4, 1) instead of wrapping to player 1.
    const Move moves[] = {
        {kUpKey, 1, 1},    {kLeftKey, 1, 1},  {kRightKey, 2, 1}, {kRightKey, 3, 1}, {kRightKey, 4, 1}, {kRightKey, 4, 1},
        {kDownKey, 4, 2},  {kDownKey, 4, 3},  {kDownKey, 4, 4},  {kDownKey, 4, 5},  {kDownKey, 4, 5},  {kLeftKey, 3, 5},
        {kLeftKey, 2, 5},  {kLeftKey, 1, 5},  {kLeftKey, 1, 5},  {kUpKey, 1, 4},    {kUpKey, 1, 3},    {kUpKey, 1, 2},
        {kUpKey, 1, 1},    {kUpKey, 1, 1},
    };
    t.then([&] { EXPECT_EQ(t.cursor(), std::make_pair(1, 1)); });
    for (const Move& move : moves) {
        t.press({move.key});
        t.then([&t, move] {
            EXPECT_EQ(t.cursor(), std::make_pair(move.player, move.control))
                << "after a move to " << move.player << "," << move.control;
        });
    }
    t.press({kEscKey});
    t.run();
    // Arrow keys are themselves bound in the key map, so this makes sure that moving the cursor
    // over the cells rebinds nothing.
    EXPECT_EQ(t.settings.keyMap, testKeyMap());
}

TEST(Options, CursorIsDrawnRedAndAtOnceWhiteEveryPass) {
    OptionsRun t;
    // When the loop rests the cursor is already white again, so an ordinary check could never see
    // the red one. The snapshot keeps the screen as it was after a single write, in the middle of
    // the pass, and the next step compares it with the resting screen.
    t.then([&] { t.m.console.armSnapshot(1); });  // the next write of the loop
    t.then([&] {
        ASSERT_TRUE(t.m.console.snapshotTaken());
        EXPECT_EQ(t.m.console.snapshot().at(7, 16), (Cell{16, 4}));
        EXPECT_EQ(t.m.console.charAt(7, 16), 16);
        EXPECT_EQ(t.m.console.attrAt(7, 16), 15);
    });
    t.press({kEscKey});
    t.run();
}

TEST(Options, AppetiteWrapsAndLeavesNoStrayDigit) {
    struct Case {
        int from;
        KeyString key;
        int to;
        std::string shown;  // row 17 from column 62
    };
    // The appetite runs from 1 to 900 and wraps at both ends. The shown text is a blank, the
    // number and then blanks that must cover a longer number drawn before. Going from 100 to 99,
    // for example, a missing blank would leave the last 0 in place and the field would read 990.
    const Case cases[] = {
        {900, "+", 1, " 1      "},  {1, "-", 900, " 900    "}, {10, "-", 9, " 9      "},
        {100, "-", 99, " 99     "}, {9, "+", 10, " 10     "},  {899, "+", 900, " 900    "},
        {5, "+", 6, " 6      "},
    };
    for (const Case& c : cases) {
        OptionsRun t;
        t.settings.catAppetite = c.from;
        t.press({c.key});
        t.then([&] {
            EXPECT_EQ(t.settings.catAppetite, c.to) << c.from << " " << c.key;
            EXPECT_EQ(t.text(17, 62, 8), c.shown) << c.from << " " << c.key;
            // Column 62 holds the blank before the number, so column 63 is the first digit.
            EXPECT_EQ(t.m.console.attrAt(17, 63), 14);
        });
        t.press({kEscKey});
        t.run();
    }
}

TEST(Options, GAndLowerCaseGSwitchTheCat) {
    struct Case {
        Language language;
        std::string on, off;
    };
    // The shorter word carries blanks up to the length of the longer one, so that comparing the
    // whole width also proves that nothing of the longer word is left behind.
    const Case cases[] = {{Language::english, "ON ", "OFF"}, {Language::spanish, "ACTIVADO   ", "DESACTIVADO"}};
    for (const Case& c : cases) {
        OptionsRun t(c.language);
        const auto width = static_cast<int>(c.on.size());
        t.then([&] { EXPECT_EQ(t.text(17, 11, width), c.on); });
        t.press({"G"});
        t.then([&] {
            // The value runs opposite to the word on the screen: 1 means that the cat is off, 0
            // that it takes part.
            EXPECT_EQ(t.settings.firstActor, 1);
            EXPECT_EQ(t.text(17, 11, width), c.off);
        });
        t.press({"g"});
        t.then([&] {
            EXPECT_EQ(t.settings.firstActor, 0);
            EXPECT_EQ(t.text(17, 11, width), c.on);
            // The cell after the word must stay blank in either language: column 14 after the
            // three English letters, column 22 after the eleven Spanish ones.
            EXPECT_EQ(t.m.console.charAt(17, 11 + width), ' ');
        });
        t.press({kEscKey});
        t.run();
    }
}

// D switches how this host's display shows the players, and row 21 says
// how it shows them, also when the choice changes beside the game (the
// page's switch) or was made before (--distinct-colours). Until the
// display shows the distinct colours or D is pressed, row 21 stays empty,
// as the screen always was.
TEST(Options, DSwitchesTheDisplaysPlayerColoursAndRow21FollowsIt) {
    struct Case {
        Language language;
        std::string label;
        std::string on, off;
    };
    const Case cases[] = {{Language::english, "D key: colours that every player can tell apart: ", "ON ", "OFF"},
                          {Language::spanish, "Tecla D: colores que todos los jugadores distinguen: ", "ACTIVADO   ",
                           "DESACTIVADO"}};
    const std::string blank(76, ' ');
    for (const Case& c : cases) {
        OptionsRun t(c.language);
        const auto width = static_cast<int>(c.on.size());
        // The state follows directly after the label, whose length depends on the language. The
        // English label has 49 characters, so its state starts in column 52; the Spanish one has
        // 53 and puts it in column 56.
        const int col = 3 + static_cast<int>(c.label.size());
        t.then([&] { EXPECT_EQ(t.text(21, 3, 76), blank) << "nothing chosen, nothing shown"; });
        t.press({"D"});
        t.then([&] {
            EXPECT_EQ(t.host.playerColours(), PlayerColours::distinct);
            EXPECT_EQ(t.text(21, 3, static_cast<int>(c.label.size())), c.label);
            EXPECT_EQ(t.m.console.attrAt(21, 3), 11);
            EXPECT_EQ(t.text(21, col, width), c.on);
        });
        t.press({kEscKey});
        t.run();

        // A second run starts with the distinct colours already chosen, so row 21 must appear
        // without any key. Switching back to the game's colours then changes the word to off but
        // does not empty the row, unlike in the first run, where nothing had been chosen yet.
        OptionsRun u(c.language);
        u.host.setPlayerColours(PlayerColours::distinct);
        u.then([&] { EXPECT_EQ(u.text(21, col, width), c.on) << "chosen before the screen"; });
        u.press({"D"});
        u.then([&] {
            EXPECT_EQ(u.host.playerColours(), PlayerColours::game);
            EXPECT_EQ(u.text(21, col, width), c.off) << "the line stays for the visit";
            EXPECT_EQ(u.m.console.attrAt(21, col), 14);
        });
        u.press({"d"});
        u.then([&] {
            EXPECT_EQ(u.host.playerColours(), PlayerColours::distinct);
            EXPECT_EQ(u.text(21, col, width), c.on);
            EXPECT_EQ(u.m.console.charAt(21, col + width), ' ');
            // This change goes straight to the host, without a key, after the expectations of this
            // step. Only the step after the next key press looks at row 21 again, so the row has
            // to follow the host's state and not a copy kept by the D key.
            u.host.setPlayerColours(PlayerColours::game);
        });
        u.press({kRightKey});  // the screen goes on
        u.then([&] { EXPECT_EQ(u.text(21, col, width), c.off) << "the choice made beside the game"; });
        u.press({kEscKey});
        u.run();
        EXPECT_EQ(u.settings.keyMap, testKeyMap());
    }
}

// The cursor moves, then Enter and the new key; afterwards the key map and
// the name fields that changed.
TEST(Options, RebindingSwapsAKeyThatIsAlreadyUsed) {
    struct Change {
        int player, control;
        KeyString key;
        std::string name;  // UTF-8, as the field shows it
    };
    struct Case {
        const char* what;
        std::vector<KeyString> moves;
        KeyString newKey;
        std::vector<Change> changes;
    };
    // Each case lists every cell that differs from the starting key map. In the first one player
    // 1's up takes A, which was player 2's left key, so player 2's left gets the arrow that player
    // 1 gave up. Q belongs to nobody, so that case changes a single cell.
    const Case cases[] = {
        {"player 1's up takes player 2's left key",
         {},
         "A",
         {{1, kUp, "A", "A"}, {2, kLeft, kUpKey, "Up"}}},
        {"a key bound to itself changes nothing", {}, kUpKey, {}},
        {"within one player's column",
         {},
         kRightKey,
         {{1, kUp, kRightKey, "Right"}, {1, kRight, kUpKey, "Up"}}},
        {"a lower-case letter is stored upper case",
         {kRightKey, kDownKey},
         "q",
         {{2, kRight, "Q", "Q"}}},
        {"a lower-case letter that another player uses",
         {kRightKey, kRightKey, kRightKey},
         "w",
         {{4, kUp, "W", "W"}, {2, kUp, "U", "U"}}},
        {"Esc is kept and the old key stays", {kDownKey}, kEscKey, {}},
        {"from the last cell, player 4's action takes Enter",
         {kRightKey, kRightKey, kRightKey, kDownKey, kDownKey, kDownKey, kDownKey},
         kEnterKey,
         {{4, kAction, kEnterKey, "Enter"}, {1, kAction, " ", "Spacebar"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OptionsRun t;
        KeyMap expected = testKeyMap();
        // The expected map starts from the defaults and takes only the listed changes. Comparing
        // whole maps therefore also catches a swap that touches a cell it should have left alone.
        for (const Change& change : c.changes) expected[change.player][change.control] = change.key;
        for (const KeyString& move : c.moves) t.press({move});
        // Enter and the new key are typed in one step because the prompt for the new key waits
        // without resting in the main loop. A key queued as a later step would not arrive while
        // the prompt is open.
        t.press({kEnterKey, c.newKey});
        t.then([&] {
            EXPECT_EQ(t.settings.keyMap, expected);
            for (const Change& change : c.changes) {
                EXPECT_EQ(t.field(change.player, change.control), OptionsRun::padded(change.name))
                    << change.player << "," << change.control;
                EXPECT_EQ(t.m.console.attrAt(cellRow(change.control), nameCol(change.player)), 2);
            }
        });
        t.press({kEscKey});  // leaves the screen, even after an Esc at the prompt
        t.run();
        // Row 7 holds the first control of every player, so finding it blank shows that the screen
        // was cleared on the way out.
        EXPECT_EQ(t.m.console.rowText(7), std::string(80, ' '));
    }
}

TEST(Options, AnUnchangedRebindingRedrawsTheSameGrid) {
    for (const KeyString& key : {kUpKey, kEscKey}) {
        OptionsRun t;
        std::vector<std::string> before;
        t.then([&] {
            // The 46 columns from 17 to 62 cover the name fields of all four players with the grid
            // lines between them. They leave out column 16, where player 1's cursor stands.
            for (int row = 7; row <= 15; row += 2) before.push_back(t.text(row, 17, 46));
        });
        t.press({kEnterKey, key});
        t.then([&] {
            // Entry i of the saved rows belongs to row 7 + 2 * i. This step relies on the first
            // one having run before it, since that is where the vector gets its five entries.
            for (int i = 0; i < 5; ++i) EXPECT_EQ(t.text(7 + 2 * i, 17, 46), before[static_cast<std::size_t>(i)]);
        });
        t.press({kEscKey});
        t.run();
    }
}

TEST(Options, TheSearchSwapsOneControlAPlayerAtMost) {
    // The game never holds a key twice; if it did, only the first control of
    // each player that has it would take the old key.
    OptionsRun t;
    t.settings.keyMap[3][2] = "Z";
    t.settings.keyMap[3][4] = "Z";
    t.settings.keyMap[4][5] = "Z";
    // The cursor starts on player 1's up, so that cell takes Z and its old arrow goes to the cells
    // found by the search. Player 3 has Z twice and gives up only control 2, while player 4 is
    // searched separately and gives up control 5, so the arrow ends up in two places.
    t.press({kEnterKey, "Z"});
    t.then([&] {
        EXPECT_EQ(t.settings.keyMap[1][1], "Z");
        EXPECT_EQ(t.settings.keyMap[3][2], kUpKey);
        EXPECT_EQ(t.settings.keyMap[3][4], "Z");
        EXPECT_EQ(t.settings.keyMap[4][5], kUpKey);
    });
    t.press({kEscKey});
    t.run();
}

TEST(Options, TheUnderscoreBlinksUntilTheNewKeyComes) {
    OptionsRun t;
    struct Seen {
        Pit at;
        char ch;  // the first column of the field
    };
    std::vector<Seen> seen;
    t.press({kEnterKey});
    // The prompt waits through the speaker, so this hook sees every half of a blink. The nine
    // columns after the underscore must be blank throughout, which shows that the old name was
    // wiped when the prompt opened.
    t.host.onWait = [&] {
        seen.push_back({t.host.now(), static_cast<char>(t.m.console.charAt(7, 17))});
        EXPECT_EQ(t.text(7, 18, 9), std::string(9, ' '));
    };
    const Pit keyTime = 2 * kPitHz;
    // The key comes at a fixed time on the host's clock, because queued steps only run when the
    // main loop rests, which it does not do during the prompt. The Esc queued below therefore
    // leaves the screen and is not taken as the new key.
    t.host.keyAt(keyTime, "K");
    t.press({kEscKey});
    t.run();

    // On for a 1/32 note, off for a 1/32 note: 62.5 ms each at tempo 120,
    // so 16 blinks in two seconds; the key is taken at the end of a blink.
    ASSERT_GE(seen.size(), 30u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].ch, i % 2 == 0 ? '_' : ' ') << i;
        if (i >= 2) {
            const double ms = pitToSeconds(seen[i].at - seen[i - 1].at) * 1000.0;
            EXPECT_NEAR(ms, 62.5, 1.8) << i;  // within a speaker unit
        }
    }
    // An even count means that the last underscore was also followed by its blank half: the key is
    // looked for only after a whole blink. For the same reason the last wait starts less than one
    // blink, an eighth of a second, after the key.
    EXPECT_EQ(seen.size() % 2, 0u);
    EXPECT_GE(seen.back().at, keyTime);
    EXPECT_LT(seen.back().at - keyTime, kPitHz / 8);
    EXPECT_EQ(t.settings.keyMap[1][1], "K");
    // K was player 4's right key, so the swap hands that cell the arrow given up by player 1.
    EXPECT_EQ(t.settings.keyMap[4][2], kUpKey);
}

TEST(Options, ReopeningShowsTheChangesWithTheCursorBackHome) {
    OptionsRun t;
    // All five keys go in at once: the cursor reaches player 3, control 2, and the lower-case y is
    // stored and shown as Y.
    t.press({kRightKey, kRightKey, kDownKey, kEnterKey, "y"});  // player 3, right
    t.press({"G", "+", "+"});
    t.press({kDownKey, kDownKey});  // the cursor is left on player 3, left
    t.press({kEscKey});
    t.run();
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(t.m.console.rowText(row), std::string(80, ' ')) << row;

    OptionsRun again;
    // Only the settings pass to the second run; its host and machine are new. What shows up again
    // must therefore come from the settings, and the cursor position is not part of them. The
    // appetite started at 5 and was raised twice, hence 7.
    again.settings = t.settings;
    again.then([&] {
        EXPECT_EQ(again.cursor(), std::make_pair(1, 1));
        EXPECT_EQ(again.field(3, kRight), OptionsRun::padded("Y"));
        EXPECT_EQ(again.text(17, 11, 3), "OFF");
        EXPECT_EQ(again.text(17, 62, 4), " 7  ");
    });
    again.press({kEscKey});
    again.run();
    EXPECT_EQ(again.settings.keyMap[3][2], "Y");
    EXPECT_EQ(again.settings.firstActor, 1);
    EXPECT_EQ(again.settings.catAppetite, 7);
}

TEST(Options, ScreenLayoutInBothLanguages) {
    struct Place {
        int row, col;
        std::string text;  // UTF-8
        int attr;
    };
    struct Case {
        Language language;
        std::vector<Place> places;
    };
    // The frame's top row is built in UTF-8 from a corner, 78 bars and a corner, and becomes 80
    // cells once converted.
    const std::string top = "╔" + [] {
        std::string s;
        for (int i = 0; i < 78; ++i) s += "═";
        return s;
    }() + "╗";
    // These places look the same in both languages. They include the frame, parts of the grid and
    // the appetite, whose number starts in the same column because both labels before it are 32
    // cells long.
    const std::vector<Place> common = {
        {1, 1, "╔═", 12},
        {1, 79, "═╗", 12},
        {2, 1, "║", 12},
        {22, 80, "║", 12},
        {23, 1, "╚═", 12},
        {23, 79, "═╝", 12},
        {22, 3, "Multiplayer mice madness for you!", 11},
        {6, 15, "┌───────────┬", 7},
        {6, 51, "┬───────────┐", 7},
        {8, 15, "├───────────┼", 7},
        {14, 63, "┤", 7},
        {15, 15, "│", 7},
        {15, 63, "│", 7},
        {16, 15, "└───────────┴", 7},
        {16, 51, "┴───────────┘", 7},
        {9, 29, "D", 2},
        {17, 62, " 5  ", 14},
    };
    // Some texts reach into their neighbours on purpose. The longest Spanish label, for instance,
    // is checked up to the grid line in column 15. The small ó inside capital words is needed
    // because code page 437 has no capital one.
    const Case cases[] = {
        {Language::english,
         {
             {1, 28, "═KEYBOARD  CONFIGURATION═", 14},
             {2, 3, "Changing a key: move the cursor, press Enter and then the new key.", 11},
             {3, 3, "Press Esc when you are done.", 11},
             {19, 3, "G key enables/disables the Cat. + and - change how much does it eat.", 11},
             {20, 3, "Remember. Num Lock must be always on.", 11},
             {5, 17, "Player 1 ", 9},
             {5, 53, "Player 4 ", 9},
             {7, 5, "UP", 9},
             {13, 5, "LEFT", 9},
             {15, 5, "ACTION", 9},
             {17, 5, "CAT:", 9},
             {17, 11, "ON ", 14},
             {17, 30, "    Number of mice the cat eats: 5 ", 9},
             {7, 17, "Up", 2},
             {9, 17, "Right", 2},
             {15, 53, "Spacebar", 2},
         }},
        {Language::spanish,
         {
             {1, 27, "═CONFIGURACIóN DEL TECLADO═", 14},
             {2, 3, "Para cambiar una tecla, mueva el cursor, presione Enter y luego presione     ║", 11},
             {3, 3, "la nueva tecla. Al terminar de configurar presione Esc.", 11},
             {19, 3, "La tecla G activa y desactiva el Gato. Con + y - controla cuánto come.", 11},
             {20, 3, "Recuerde. Num Lock debe estar siempre activado.", 11},
             {5, 17, "Jugador 1 ", 9},
             {5, 41, "Jugador 3 ", 9},
             {7, 5, "ARRIBA", 9},
             {13, 5, "IZQUIERDA │", 9},
             {15, 5, "ACCIóN", 9},
             {17, 5, "GATO:", 9},
             {17, 11, "ACTIVADO   ", 14},
             {17, 30, "No. de Ratones que come el Gato: 5 ", 9},
             {7, 17, "Arriba", 2},
             {9, 17, "Derecha", 2},
             {15, 53, "Barra", 2},
         }},
    };
    for (const Case& c : cases) {
        OptionsRun t(c.language);
        // The changed palette entry has to be back at its own number 2 when the screen is shown,
        // because the key names are drawn in colour 2.
        t.m.console.setPalette(2, 48);  // as a round leaves it
        t.then([&] {
            EXPECT_EQ(t.m.console.palette(2), 2);
            // Only 27 columns are compared, since the title interrupts the frame from column 28 on
            // in English. The Spanish title starts one column earlier, but with a bar that looks
            // like the frame.
            EXPECT_EQ(t.m.console.rowText(1).substr(0, 27), cp437(top).substr(0, 27));
            std::vector<Place> places = common;
            places.insert(places.end(), c.places.begin(), c.places.end());
            for (const Place& place : places) {
                const std::string expected = cp437(place.text);
                EXPECT_EQ(t.text(place.row, place.col, static_cast<int>(expected.size())), expected)
                    << "at " << place.row << "," << place.col;
                // The first character decides the colour checked, unless it
                // belongs to a neighbour drawn in another colour.
                const bool neighbour = place.text.starts_with("═") && place.attr != 12;
                const int col = place.col + (neighbour ? 1 : 0);
                EXPECT_EQ(t.m.console.attrAt(place.row, col), place.attr) << "at " << place.row << "," << col;
            }
        });
        t.press({kEscKey});
        t.run();
    }
}

}  // namespace
}  // namespace rd
