// SPDX-License-Identifier: GPL-2.0-or-later
#include "screens/main_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/mml.h"
#include "platform/virtual_host.h"
#include "screens/logo.h"

namespace rd {
namespace {

const KeyString kUp = extendedKey(72);
const KeyString kDown = extendedKey(80);
const KeyString kEnter = "\r";
const KeyString kEsc = "\x1b";

// Thrown from a host callback to leave the menu where a test has seen enough.
struct Enough {};

constexpr int kCursorCol = 34;

// The row of the menu cursor (code 16 in column 34, rows 18..21); 0 when
// there is none or more than one.
int cursorRow(const TextConsole& console) {
    int found = 0;
    for (int row = 18; row <= 21; ++row) {
        if (console.charAt(row, kCursorCol) == 16) {
            if (found != 0) return 0;
            found = row;
        }
    }
    return found;
}

bool menuShown(const TextConsole& console) {
    return console.rowText(1).substr(8, 8) == "GLYPHORA" && console.palette(0) == 63 && cursorRow(console) != 0;
}

// The rain's tones rise from 64 Hz by 100 Hz a frame; nothing else in the
// menu sounds at 64 Hz, so each such tone starts a rain.
std::vector<Pit> rainStarts(const RecordingSink& sound) {
    std::vector<Pit> starts;
    for (const ToneSegment& s : sound.tones()) {
        if (s.freqHz == 64.0) starts.push_back(s.start);
    }
    return starts;
}

// The low flash tune ends with a run down octave 0, where no other tune of
// the menu goes: its B comes once a tune.
int lowFlashTunes(const RecordingSink& sound) {
    const std::vector<ToneSegment> tones = sound.tones();
    return static_cast<int>(std::count_if(tones.begin(), tones.end(), [](const ToneSegment& s) { return s.freqHz == mmlPitchHz(0, 11); }));
}

// The menu on a virtual PC. Each idle of a poll loop with nothing to do (the
// menu loop, the rules page, the options screen) runs the next step of the
// script; a step types keys or checks the screen.
struct MenuRig {
    explicit MenuRig(Language language = Language::english) {
        settings.language = language;
        host.onIdle = [this] {
            if (!steps.empty()) {
                auto step = std::move(steps.front());
                steps.pop_front();
                step();
            }
        };
    }

    // A step that types these keys.
    void thenType(std::vector<KeyString> keys) {
        steps.push_back([this, keys] {
            for (const KeyString& key : keys) host.type(key);
        });
    }
    void then(std::function<void()> step) { steps.push_back(std::move(step)); }
    void thenStop() {
        steps.push_back([] { throw Enough{}; });
    }

    // Runs the menu until it returns or a step has seen enough.
    std::optional<MenuChoice> run() {
        try {
            return runMainMenu(m, settings);
        } catch (const Enough&) {
            return std::nullopt;
        }
    }

    Pit clockTickStart(Pit t) const { return ((host.midnightOffset() + t) / kPitPerClockTick) * kPitPerClockTick - host.midnightOffset(); }

    VirtualHost host;
    RecordingSink sound;
    Machine m{host, &sound};
    Settings settings;
    std::deque<std::function<void()>> steps;
};

// The speaker's notes as they are queued, each with what the background
// (attribute 0) shows at that moment and the screen then, so that a test
// sees which colour each note of a flash tune sounds over and what the
// build-up has drawn when each flash starts.
struct WatchingSink : AudioSink {
    struct Note {
        double freqHz;
        int background;
    };
    void schedule(const ToneSegment& segment) override {
        if (segment.freqHz <= 0.0 || console == nullptr) return;
        notes.push_back({segment.freqHz, console->palette(0)});
        screens.push_back(console->image());
    }
    const TextConsole* console = nullptr;
    std::vector<Note> notes;
    std::vector<ScreenImage> screens;  // the screen as each note was queued
};

struct WatchedMenu {
    WatchedMenu() {
        sink.console = &m.console;
        host.onIdle = [] { throw Enough{}; };  // the menu loop's first rest
    }
    void run() {
        try {
            runMainMenu(m, settings);
        } catch (const Enough&) {
        }
    }
    VirtualHost host;
    WatchingSink sink;
    Machine m{host, &sink};
    Settings settings;
};

constexpr int kRainNotes = 60;
// A flash tune's notes: g b g f a, then c d and down an octave b a g f d c.
constexpr int kFlashNotes = 13;

// The high flash tune (twice, in the build-up) flashes the background white
// three times and leaves it black; the low one (drawing the menu) flashes it
// black three times and leaves it white. Each note sounds over the colour
// the step before it left.
TEST(MainMenu, FlashTunesSoundTheirNotesOverTheirColoursInOrder) {
    WatchedMenu menu;
    menu.run();
    const std::vector<WatchingSink::Note>& notes = menu.sink.notes;
    ASSERT_EQ(notes.size(), static_cast<std::size_t>(kRainNotes + 3 * kFlashNotes));
    struct Tune {
        int octave;      // of the first five notes and the c d after them
        int background;  // what the background shows during the first note
    };
    // Semitones of the notes, and the step of the tune each belongs to.
    const int semitones[kFlashNotes] = {7, 11, 7, 5, 9, 0, 2, 11, 9, 7, 5, 2, 0};
    const int step[kFlashNotes] = {1, 2, 3, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6};
    const Tune tunes[3] = {{2, 0}, {2, 0}, {1, 63}};
    for (int t = 0; t < 3; ++t) {
        const bool high = t < 2;
        // After steps 1..5 the background alternates, starting with white
        // for the high tune and black for the low one.
        int shown[7] = {tunes[t].background};
        for (int k = 1; k <= 6; ++k) shown[k] = (k % 2 == 1) == high ? 63 : 0;
        for (int i = 0; i < kFlashNotes; ++i) {
            const WatchingSink::Note& note = notes[static_cast<std::size_t>(kRainNotes + t * kFlashNotes + i)];
            const int octave = i < 7 ? tunes[t].octave : tunes[t].octave - 1;
            EXPECT_EQ(note.freqHz, mmlPitchHz(octave, semitones[i])) << "tune " << t + 1 << ", note " << i + 1;
            EXPECT_EQ(note.background, shown[step[i] - 1]) << "tune " << t + 1 << ", note " << i + 1;
        }
    }
    EXPECT_EQ(menu.m.console.palette(0), 63);  // the low tune leaves it white
}

// The build-up: the first small logo in yellow (14) on rows 2..5 at column
// 9 while the first high flash sounds, the second beside it at column 39,
// also yellow and on the same rows, for the second; nothing else on screen.
TEST(MainMenu, BuildUpDrawsBothSmallLogosInYellowOnRowsTwoToFive) {
    WatchedMenu menu;
    menu.run();
    ASSERT_EQ(menu.sink.screens.size(), static_cast<std::size_t>(kRainNotes + 3 * kFlashNotes));
    const LogoRows logo = logoRows();
    for (int flash = 1; flash <= 2; ++flash) {
        SCOPED_TRACE("flash " + std::to_string(flash));
        const ScreenImage& screen = menu.sink.screens[static_cast<std::size_t>(kRainNotes + (flash - 1) * kFlashNotes)];
        EXPECT_EQ(screen.width, 80);
        for (int row = 1; row <= kRows; ++row) {
            for (int col = 1; col <= 80; ++col) {
                const Cell& cell = screen.at(row, col);
                const bool inFirst = row >= 2 && row <= 5 && col >= 9 && col < 29;
                const bool inSecond = flash == 2 && row >= 2 && row <= 5 && col >= 39 && col < 59;
                if (inFirst || inSecond) {
                    const std::string& line = logo[static_cast<std::size_t>(row - 1)];
                    ASSERT_EQ(cell.ch, static_cast<std::uint8_t>(line[static_cast<std::size_t>(col - (inFirst ? 9 : 39))]))
                        << row << "," << col;
                    ASSERT_EQ(cell.attr, 14) << row << "," << col;
                } else {
                    ASSERT_EQ(cell.ch, ' ') << row << "," << col;
                }
            }
        }
    }
}

TEST(MainMenu, CursorMovesWithUpAndDownAndWraps) {
    struct Case {
        std::vector<KeyString> keys;
        int row;
    };
    const Case cases[] = {
        {{kUp}, 21},                    // Up on Start goes to Exit
        {{kUp, kDown}, 18},             // Down on Exit goes to Start
        {{kDown}, 19},
        {{kDown, kDown, kDown}, 21},
        {{kDown, kDown, kDown, kDown, kDown}, 19},
        {{kUp, kUp}, 20},
        // Keys other than Up, Down and Enter do nothing, lower-case letters
        // and the Left and Right arrows included.
        {{"h", "p", "H", "P", "8", "2", kEsc, extendedKey(75), extendedKey(77), " "}, 18},
        {{kDown, "x", extendedKey(75)}, 19},
    };
    for (const Case& c : cases) {
        MenuRig rig;
        rig.thenType(c.keys);
        int row = -1;
        rig.then([&] { row = cursorRow(rig.m.console); });
        rig.thenStop();
        EXPECT_FALSE(rig.run().has_value());
        EXPECT_EQ(row, c.row) << c.keys.size() << " keys";
    }
}

TEST(MainMenu, DrawsTheMenuInBothLanguages) {
    struct Case {
        Language language;
        std::vector<std::string> items;
        std::string credit;
    };
    const Case cases[] = {
        {Language::english, {"Start", "Options", "Help", "Exit"}, ""},
        {Language::spanish,
         {"Empezar", "Opciones", "Ayuda", "Salir"},
         "Septiembre 2000, Dorvalle. Un juego de Trumbleweft!!!"},
    };
    for (const Case& c : cases) {
        MenuRig rig(c.language);
        rig.then([&] {
            const TextConsole& con = rig.m.console;
            EXPECT_EQ(con.palette(0), 63);  // the background shows bright white
            EXPECT_EQ(con.palette(5), 0);   // and colour 5 black
            auto text = [&](int row, int col, std::size_t n) { return con.rowText(row).substr(static_cast<std::size_t>(col - 1), n); };
            EXPECT_EQ(text(1, 9, 8), "GLYPHORA");
            EXPECT_EQ(con.attrAt(1, 9), 5);
            EXPECT_EQ(text(15, 9, 60), cp437(c.credit) + std::string(60 - c.credit.size(), ' '));
            EXPECT_EQ(text(16, 9, 24), "Screen 0 power released!");
            EXPECT_EQ(text(23, 9, 26), "Mice! Gotta catch 'em all!");
            EXPECT_EQ(con.attrAt(23, 9), 5);
            for (std::size_t i = 0; i < 4; ++i) {
                const int row = 18 + static_cast<int>(i);
                EXPECT_EQ(text(row, 36, c.items[i].size() + 1), c.items[i] + " ");
                EXPECT_EQ(con.attrAt(row, 36), 4);
            }
            EXPECT_EQ(cursorRow(con), 18);
            EXPECT_EQ(con.attrAt(18, kCursorCol), 13);

            // The logos: the small one twice with the dash between, the
            // large one below.
            const LogoRows logo = logoRows();
            for (int i = 1; i <= 4; ++i) {
                EXPECT_EQ(text(1 + i, 9, 20), logo[static_cast<std::size_t>(i)]);
                EXPECT_EQ(text(1 + i, 39, 20), logo[static_cast<std::size_t>(i)]);
                EXPECT_EQ(con.attrAt(1 + i, 9), 9);
            }
            EXPECT_EQ(text(3, 32, 4), logo[14]);
            EXPECT_EQ(text(4, 32, 4), logo[15]);
            for (int i = 6; i <= 13; ++i) EXPECT_EQ(text(i + 1, 9, logo[static_cast<std::size_t>(i)].size()), logo[static_cast<std::size_t>(i)]);
            EXPECT_EQ(con.attrAt(8, 9), 12);
        });
        rig.thenStop();
        rig.run();
        EXPECT_TRUE(rig.steps.empty());
    }
}

TEST(MainMenu, RainDrawsTheSmallLogoWhereTheRandomNumbersSayWithRisingTones) {
    MenuRig rig;
    Rng expected;  // the same start as the machine's
    const LogoRows logo = logoRows();
    int frame = 0;
    // Each frame ends with one wait, its pause.
    rig.host.onWait = [&] {
        if (++frame > 60) return;
        const int top = expected.draw(1, 18);
        const int left = expected.draw(1, 60);
        const int colour = expected.draw(1, 15);
        for (int i = 1; i <= 4; ++i) {
            for (int j = 0; j < 20; ++j) {
                ASSERT_EQ(rig.m.console.charAt(top + i, left + j), static_cast<unsigned char>(logo[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]))
                    << "frame " << frame;
                ASSERT_EQ(rig.m.console.attrAt(top + i, left + j), colour) << "frame " << frame;
            }
        }
    };
    rig.thenStop();
    rig.run();
    ASSERT_GE(frame, 60);

    const std::vector<ToneSegment> tones = rig.sound.tones();
    ASSERT_GE(tones.size(), 60u);
    for (int n = 1; n <= 60; ++n) {
        const ToneSegment& tone = tones[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(tone.freqHz, 100.0 * n - 36.0);
        EXPECT_EQ(tone.end - tone.start, unitsToPit(16));  // half a clock tick
        // A frame: the tone, then the 18-unit pause.
        EXPECT_EQ(tone.start, unitsToPit(34) * (n - 1));
    }
}

// Keys spread over the rain, the build-up and the menu draw are all thrown
// away before the menu starts to read keys.
TEST(MainMenu, KeysBeforeTheMenuIsUpNeverReachIt) {
    // Where the drawing ends: the last wait before the menu loop first rests.
    Pit lastWait = 0;
    {
        MenuRig dry;
        dry.host.onWait = [&] { lastWait = dry.host.now(); };
        dry.thenStop();
        dry.run();
    }
    ASSERT_GT(lastWait, unitsToPit(34 * 60));

    MenuRig rig;
    const Pit every = kPitHz / 10;
    int scheduled = 0;
    for (Pit t = 0; t <= lastWait; t += every, ++scheduled) rig.host.keyAt(t, scheduled % 2 == 0 ? kDown : kEnter);
    rig.host.keyAt(lastWait, kDown);
    int row = 0;
    rig.then([&] {
        row = cursorRow(rig.m.console);
        EXPECT_TRUE(menuShown(rig.m.console));
        EXPECT_EQ(rig.host.keysPending(), 0u);
    });
    rig.thenStop();
    rig.run();
    EXPECT_GT(scheduled, 40);
    EXPECT_EQ(row, 18);
    EXPECT_EQ(rainStarts(rig.sound).size(), 1u);
}

// Left alone for more than 10 seconds, the menu plays its intro again;
// moving the cursor meanwhile does not put that off.
TEST(MainMenu, IntroReplaysAfterTenSecondsWhateverTheCursorDoes) {
    struct Case {
        const char* name;
        std::vector<double> movesAt;  // seconds after the menu came up
    };
    const Case cases[] = {
        {"untouched", {}},
        {"moving", {0.5, 3.0, 6.0, 9.0, 9.9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuRig rig;
        Pit shownAt = -1;
        std::size_t nextMove = 0;
        int cursorAfterReplay = 0;
        std::vector<int> movedRows;
        rig.host.onIdle = [&] {
            const Pit now = rig.host.now();
            const std::size_t rains = rainStarts(rig.sound).size();
            if (rains == 1) {
                // The first rest of the menu loop comes at the next clock
                // tick after the drawing ended.
                if (shownAt < 0) shownAt = rig.clockTickStart(now - 1);
                if (nextMove < c.movesAt.size() && now >= shownAt + static_cast<Pit>(c.movesAt[nextMove] * kPitHz)) {
                    rig.host.type(nextMove % 2 == 0 ? kDown : kUp);
                    ++nextMove;
                }
                movedRows.push_back(cursorRow(rig.m.console));
            } else if (menuShown(rig.m.console)) {
                cursorAfterReplay = cursorRow(rig.m.console);
                throw Enough{};
            }
        };
        rig.run();
        const std::vector<Pit> rains = rainStarts(rig.sound);
        ASSERT_EQ(rains.size(), 2u);
        EXPECT_EQ(nextMove, c.movesAt.size());
        // The menu was drawn within the clock tick that starts at shownAt;
        // the replay begins on the first tick at which the clock reads more
        // than 10 seconds later: 183 ticks.
        EXPECT_EQ(rains[1], shownAt + 183 * kPitPerClockTick);
        EXPECT_NEAR(pitToSeconds(rains[1] - shownAt), 10.05, 0.005);
        EXPECT_EQ(cursorAfterReplay, 18);
        if (!c.movesAt.empty()) {
            EXPECT_NE(std::count(movedRows.begin(), movedRows.end(), 19), 0);
        }
    }
}

TEST(MainMenu, OptionsAndHelpComeBackToStartWithoutTheRain) {
    struct Case {
        const char* name;
        std::vector<KeyString> open;
        KeyString leave;
    };
    const Case cases[] = {
        {"options", {kDown, kEnter}, kEsc},
        {"help", {kDown, kDown, kEnter}, "x"},
        {"help left with an extended key", {kUp, kUp, kEnter}, extendedKey(59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuRig rig;
        int paletteInside = -1;
        int cursorBack = 0;
        rig.thenType(c.open);
        rig.then([&] {
            paletteInside = rig.m.console.palette(0);
            rig.host.type(c.leave);
        });
        rig.then([&] {
            EXPECT_TRUE(menuShown(rig.m.console));
            cursorBack = cursorRow(rig.m.console);
        });
        rig.thenType({kDown});  // the cursor still moves from Start
        rig.then([&] { EXPECT_EQ(cursorRow(rig.m.console), 19); });
        rig.thenType({kUp, kEnter});
        EXPECT_EQ(rig.run(), MenuChoice::start);
        EXPECT_TRUE(rig.steps.empty());
        EXPECT_EQ(paletteInside, 0);  // black behind the options screen and the rules
        EXPECT_EQ(cursorBack, 18);
        EXPECT_EQ(rainStarts(rig.sound).size(), 1u);
        EXPECT_EQ(lowFlashTunes(rig.sound), 2);  // the menu was drawn again
    }
}

TEST(MainMenu, RulesPageInBothLanguages) {
    struct Case {
        Language language;
        int lines;
        std::string heading, third, fourth, last;
        int smileyCol, baseCol;
    };
    const Case cases[] = {
        {Language::english, 21, "GLYPHORA RATTLEDASH GAME RULES:",
         " Player moves the \x02 character. The goal is to send the most M mice",
         "to the \xb2 bases. Each player must send the mice to their own base.",
         " Press any key to return to main menu.", 19, 8},
        {Language::spanish, 23, "REGLAS DE GLYPHORA RATTLEDASH:",
         " El jugador mueve el caracter \x02. El objetivo es enviar la mayor cantidad",
         "posibles de ratones M a las bases \xb2. Cada jugador debe enviar a los",
         cp437(" Presione alguna tecla para regresar al menú principal."), 31, 35},
    };
    for (const Case& c : cases) {
        MenuRig rig(c.language);
        rig.thenType({kUp, kUp, kEnter});
        rig.then([&] {
            const TextConsole& con = rig.m.console;
            auto line = [&](int row) {
                std::string text = con.rowText(row);
                return text.substr(0, text.find_last_not_of(' ') + 1);
            };
            EXPECT_EQ(line(1), c.heading);
            EXPECT_EQ(line(2), std::string(34, '~'));
            EXPECT_EQ(line(3), c.third);
            EXPECT_EQ(line(4), c.fourth);
            EXPECT_EQ(con.charAt(3, c.smileyCol), 2);
            EXPECT_EQ(con.charAt(4, c.baseCol), 178);
            EXPECT_EQ(line(c.lines), c.last);
            for (int row = c.lines + 1; row <= 25; ++row) EXPECT_EQ(line(row), "") << row;
            EXPECT_EQ(line(6), "");
            EXPECT_EQ(con.attrAt(1, 1), 13);
            EXPECT_EQ(con.attrAt(2, 1), 12);
            for (int row = 3; row <= c.lines; ++row) {
                if (!line(row).empty()) {
                    EXPECT_EQ(con.attrAt(row, 1), 7) << row;
                }
            }
            rig.host.type("q");
        });
        rig.thenStop();
        rig.run();
        EXPECT_TRUE(rig.steps.empty());
    }
}

// Every line of the rules page at its row, from column 1, in its colour:
// the heading in 13, the rule in 12, the rest in 7, all on 0. The texts are
// written out here on their own, so that a changed letter in the game's
// texts shows. ☻ (code 2) is the player's marker, ▓ (code 178) a base.
TEST(MainMenu, RulesPageHasEveryLineAtItsRowInBothLanguages) {
    const std::string smiley = "\x02";
    const std::string rule(34, '~');
    const std::vector<std::string> english = {
        "GLYPHORA RATTLEDASH GAME RULES:",
        rule,
        " Player moves the " + smiley + " character. The goal is to send the most M mice",
        "to the \xb2 bases. Each player must send the mice to their own base.",
        "Your base is the one with the same color as your character.",
        "",
        " Use arrow keys to move your character. Press action key to place an arrow",
        "at your current location. The mice will change direction as soon as they",
        "walk into the arrow.",
        "",
        " Players can place just one arrow at a time. If you press the action key",
        "again, the arrow will move to wherever you are at that time.",
        "To change arrow direction you must position yourself over it and press",
        "the action key. The arrow will turn clockwise by 90 grades.",
        "",
        " To win you must get the most mice.",
        "",
        " Don't let the mean G cat into your base! It will eat your mice!",
        "(You'd better send it into an enemy base ;)",
        "",
        " Press any key to return to main menu.",
    };
    const std::vector<std::string> spanish = {
        "REGLAS DE GLYPHORA RATTLEDASH:",
        rule,
        " El jugador mueve el caracter " + smiley + ". El objetivo es enviar la mayor cantidad",
        "posibles de ratones M a las bases \xb2. Cada jugador debe enviar a los",
        "ratones a su propia base, distinguible por su color.",
        "",
        cp437(" Para guiar a los ratones, el jugador deberá usar la flecha. Al presionar la"),
        cp437("tecla de acción, el jugador colocará una flecha en la posición actual. Todos"),
        cp437("los ratones que toquen la flecha cambiarán instantáneamente su recorrido,"),
        cp437("yendo en dirección de la flecha."),
        "",
        " Cada jugador solo puede tener una flecha a la vez en la pantalla. Al",
        cp437("presionar nuevamente la tecla de acción, la flecha se moverá a donde esté"),
        cp437("el jugador en ese momento. Para cambiar de dirección la flecha, hay que"),
        cp437("situarse sobre ella y presionar el botón de acción. Las direcciones cambian"),
        "en el sentido de las agujas del reloj.",
        "",
        " Gana el juego aquel jugador que haya capturado la mayor cantidad de ratones.",
        "",
        cp437(" ¡No deje que el molesto gato G entre a su base! ¡Le restará ratones!"),
        cp437("(mejor mándelo a alguna base enemiga ;)"),
        "",
        cp437(" Presione alguna tecla para regresar al menú principal."),
    };
    for (const auto& [language, lines] : {std::pair{Language::english, english}, std::pair{Language::spanish, spanish}}) {
        SCOPED_TRACE(language == Language::english ? "English" : "Spanish");
        MenuRig rig(language);
        rig.thenType({kDown, kDown, kEnter});
        rig.then([&, &lines = lines] {
            const TextConsole& con = rig.m.console;
            for (int row = 1; row <= kRows; ++row) {
                const std::size_t i = static_cast<std::size_t>(row - 1);
                const std::string want = i < lines.size() ? lines[i] : "";
                EXPECT_EQ(con.rowText(row), want + std::string(80 - want.size(), ' ')) << "row " << row;
                const int colour = row == 1 ? 13 : row == 2 ? 12 : 7;
                for (int col = 1; col <= static_cast<int>(want.size()); ++col) {
                    ASSERT_EQ(con.attrAt(row, col), colour) << "row " << row << ", column " << col;
                }
            }
            rig.host.type("q");
        });
        rig.thenStop();
        rig.run();
        EXPECT_TRUE(rig.steps.empty());
    }
}

TEST(MainMenu, ExitSaysGoodbyeOnLightGreyAndRestoresTheColours) {
    struct Case {
        Language language;
        std::string goodbye;
    };
    const Case cases[] = {
        {Language::english, "Thanks for playing!"},
        {Language::spanish, cp437("¡Gracias por jugar!")},
    };
    for (const Case& c : cases) {
        MenuRig rig(c.language);
        rig.thenType({kUp, kEnter});
        EXPECT_EQ(rig.run(), MenuChoice::exit);
        const TextConsole& con = rig.m.console;
        EXPECT_EQ(con.width(), 80);
        EXPECT_EQ(con.rowText(1), c.goodbye + std::string(80 - c.goodbye.size(), ' '));
        for (int row = 2; row <= 25; ++row) EXPECT_EQ(con.rowText(row), std::string(80, ' ')) << row;
        for (int row = 1; row <= 25; ++row) EXPECT_EQ(con.attrAt(row, 80), 7) << row;
        EXPECT_EQ(con.attrAt(1, 1), 7);
        EXPECT_EQ(con.foreground(), 7);
        EXPECT_EQ(con.background(), 0);
        EXPECT_EQ(con.palette(0), 0);
        EXPECT_EQ(con.palette(5), 5);
        EXPECT_EQ(con.cursorRow(), 2);  // the shell carries on below the goodbye
        EXPECT_EQ(con.cursorCol(), 1);
        EXPECT_GE(rig.host.now(), rig.m.speaker.queueEnd());  // the confirm tune has finished
    }
}

TEST(MainMenu, StartReturnsWithTheMenuColoursStillMapped) {
    MenuRig rig;
    rig.thenType({kEnter});
    EXPECT_EQ(rig.run(), MenuChoice::start);
    EXPECT_EQ(rig.m.console.palette(0), 63);
    EXPECT_EQ(rig.m.console.palette(5), 0);
    // The confirm tune, C then a dotted E, comes last.
    const std::vector<ToneSegment> tones = rig.sound.tones();
    ASSERT_GE(tones.size(), 2u);
    EXPECT_EQ(tones[tones.size() - 2].freqHz, mmlPitchHz(4, 0));
    EXPECT_EQ(tones.back().freqHz, mmlPitchHz(4, 4));
}

}  // namespace
}  // namespace rd
