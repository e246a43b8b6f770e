// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program on the virtual host: the opening lines and the language
// question, the splash, the menu and options, rounds played to their end or
// quit, play again, and Exit.
#include "flow/game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/program_rig.h"
#include "platform/cp437.h"
#include "text/language.h"

namespace rd {
namespace {

using test::cellsShowing;
using test::drawnIn;
using test::kEnter;
using test::kEscape;
using test::nameField;
using test::ProgramRig;
using test::rowBlank;
using test::shows;
using test::Spot;
using test::When;

// The text comes back as it is typed in this source, so a comparison with rowText() has to pass it
// through cp437() first, as the goodbye check does.
std::string_view in(const Bilingual& text, Language language) {
    return language == Language::spanish ? text.spanish : text.english;
}

// The game's own texts, as each screen shows them.
const Bilingual kStartItem{"Start", "Empezar"};
// The lower-case "ó" among capitals is deliberate: code page 437 has no capital "Ó". The same goes
// for "ACCIóN" among the options labels.
const Bilingual kOptionsTitle{"KEYBOARD  CONFIGURATION", "CONFIGURACIóN DEL TECLADO"};
const Bilingual kPlayersPrompt{"How many players?", "Especifique el número de jugadores:"};
const Bilingual kMicePrompt{"How many mice?", "Especifique cantidad de ratones:"};
// Both versions are 28 characters long and end in the stage number, so a match also proves that
// stage 1 is the one on offer.
const Bilingual kStagePrompt{"STAGE SELECT (Left/Right): 1", "ELIJA ESCENA (Izq./Der.):  1"};
// Both versions fill 18 cells, although their letters are spaced differently. The blanks at the
// ends are part of what must match.
const Bilingual kReady{" R  E  A  D  Y  ? ", " ¿ L I S T O S ?  "};
const Bilingual kQuitQuestion{"QUIT GAME? [Y/N]", "¿ABANDONAR EL JUEGO? [S/N]"};
const Bilingual kPlayAgain{"Play again? [Y/N]", "¿Jugar otra vez? [S/N]"};
const Bilingual kGoodbye{"Thanks for playing!", "¡Gracias por jugar!"};
// Used for English rounds too, since endOfRound() looks for it in either language. The last
// character is the banner's right border: from column 27, the five letters and signs end at 31 and
// the border stands at 32.
constexpr std::string_view kWon = "Ganó!║";
constexpr std::string_view kSplashCredit = "T r u m b l e w e f t   I n c .   ! ! !";

// Options grid: cell (player p, control k) has its name field at row 5 + 2k, column 5 + 12p.
int fieldRow(int control) { return 5 + 2 * control; }
// Players and controls count from 1. Index 0 gives the margins: row 5 holds the player headings
// and column 5 the control labels. Player 2's action, control 5, is at row 15, column 29.
int fieldCol(int player) { return 5 + 12 * player; }
std::string fieldText(const TextConsole& screen, int player, int control) {
    // Screen columns count from 1 but the string from 0, hence the minus one. A field is 10 cells
    // wide and the next starts 12 further on, so the two cells between are left out; the cursor
    // glyph is drawn there.
    return screen.rowText(fieldRow(control)).substr(static_cast<std::size_t>(fieldCol(player) - 1), 10);
}

// --- Screens the script recognises -----------------------------------------------

bool menuShown(const TextConsole& screen, Language language) {
    // The cursor glyph has to stand beside the first item, so a match also fixes where the cursor
    // starts. The scripts count their Up and Down presses from there.
    return screen.width() == 80 && screen.palette(0) == 63 && screen.charAt(18, 34) == test::kCursorGlyph &&
           shows(screen, 18, 36, in(kStartItem, language));
}
bool playersPromptShown(const TextConsole& screen, Language language) {
    // The mice question is printed on row 4. Requiring that row to be blank keeps this from
    // matching once the players question has been answered.
    return screen.width() == 40 && shows(screen, 1, 1, in(kPlayersPrompt, language)) && rowBlank(screen, 4);
}
bool optionsShown(const TextConsole& screen, Language language) {
    // The title is centred, so its column depends on its length: 23 characters start at column 29,
    // 25 characters at column 28.
    return screen.width() == 80 && shows(screen, 1, language == Language::spanish ? 28 : 29, in(kOptionsTitle, language));
}
// The tick loop runs: the countdown's "GO!!" has been wiped.
bool playing(const TextConsole& screen) { return screen.width() == 40 && !shows(screen, 1, 18, "GO!!"); }

// --- Pieces of scripts -----------------------------------------------------------

void answerLanguage(ProgramRig& rig, const KeyString& key) {
    // Like the other script helpers, this only files a step; it is carried out later, inside
    // rig.run(). The key is therefore captured by value, because the parameter is gone by then,
    // while the rig is captured by reference and must still exist.
    rig.when(When::rest, "the language question", [&rig] { return shows(rig.screen(), 8, 1, "2 = Español"); },
             [&rig, key] { rig.type({key}); });
}

// From the menu: `downs` times Down, then Enter.
void chooseInMenu(ProgramRig& rig, Language language, int downs, std::function<void()> check = {}) {
    rig.when(When::rest, "the menu", [&rig, language] { return menuShown(rig.screen(), language); },
             [&rig, downs, check] {
                 // The check has to come before the keys are typed, while the menu is still on the
                 // screen untouched.
                 if (check) check();
                 for (int i = 0; i < downs; ++i) rig.type({test::downKey()});
                 rig.type({kEnter});
             });
}
void exitFromMenu(ProgramRig& rig, Language language) {
    rig.when(When::rest, "the menu, to leave", [&rig, language] { return menuShown(rig.screen(), language); },
             [&rig] { rig.type({test::upKey(), kEnter}); });  // Up from Start wraps to Exit
}

// The prompts and the stage answered at once, the READY blink ended, up to "GO!!".
void setUpRound(ProgramRig& rig, Language language, int players, int mice, int stage,
                std::function<void()> atPrompt = {}, std::function<void()> atReady = {}) {
    rig.when(When::rest, "the players prompt", [&rig, language] { return playersPromptShown(rig.screen(), language); },
             [&rig, players, mice, stage, atPrompt] {
                 // The hook sees the players prompt before any answer is typed. The keys for
                 // players, mice and stage then go in together, so the later prompts are not
                 // checked here.
                 if (atPrompt) atPrompt();
                 rig.type(test::setupKeys(players, mice, stage));
             });
    rig.when(When::wait, "READY", [&rig, language] { return shows(rig.screen(), 1, 12, in(kReady, language)); },
             [&rig, atReady] {
                 if (atReady) atReady();
                 rig.type({"x"});
             });
    // Nothing is typed here, but the step must stay. playing() only asks for 40 columns without
    // "GO!!", which is also true of the prompts and READY, so it means something only after "GO!!"
    // has been seen.
    rig.when(When::either, "GO!!", [&rig] { return shows(rig.screen(), 1, 18, "GO!!"); }, [] {});
}

// Both the rig and the herder are held by reference, so the herder must live until rig.run() has
// returned.
void herdToTheEnd(ProgramRig& rig, test::ScreenHerder& herder) {
    // The function is asked again and again until it returns true. It waits out the "GO!!",
    // finishes when the panel shows no mice left, and otherwise types the herder's next key, if
    // the herder has one for this moment.
    rig.keepAt(When::wait, "the last mouse in", [&rig, &herder] {
        if (!playing(rig.screen())) return false;
        if (test::miceLeftShown(rig.screen()) == 0) return true;
        if (const std::optional<KeyString> key = herder.next(rig.host.now())) rig.type({*key});
        return false;
    });
}

// Stops the banner's colour cycle with a key and answers the play-again question.
void endOfRound(ProgramRig& rig, Language language, const KeyString& answer, std::function<void()> atBanner = {}) {
    // The banner's text alone is not enough: the key is held back until palette entry 14 has moved
    // away from 62, which shows that the colour cycle is running and there is something for the
    // key to stop.
    rig.when(When::wait, "the winner's banner",
             [&rig] { return shows(rig.screen(), 6, 27, kWon) && rig.screen().palette(14) != 62; },
             [&rig, atBanner] {
                 if (atBanner) atBanner();
                 rig.type({"x"});
             });
    rig.when(When::rest, "play again?", [&rig, language] { return shows(rig.screen(), 13, 10, in(kPlayAgain, language)); },
             [&rig, answer] { rig.type({answer}); });
}

void quitRound(ProgramRig& rig, Language language, const KeyString& answer, std::function<void()> atQuestion = {}) {
    // This must follow a step that has seen "GO!!", as setUpRound() ends with, or playing() could
    // match a screen before the round and Escape would go to the wrong place.
    rig.when(When::wait, "a tick to quit in", [&rig] { return playing(rig.screen()); }, [&rig] { rig.type({kEscape}); });
    rig.when(When::rest, "the quit question", [&rig, language] { return shows(rig.screen(), 1, 2, in(kQuitQuestion, language)); },
             [&rig, answer, atQuestion] {
                 if (atQuestion) atQuestion();
                 rig.type({answer});
             });
}

// --- The opening lines -------------------------------------------------------------

struct TitleLine {
    // Written as UTF-8 and turned into code page 437 before comparing, so that one character is
    // one cell.
    std::string_view text;
    int colour;
};
// Blank lines are printed with a line feed alone; the second line is an empty text in colour 7.
const TitleLine kTitleLines[] = {
    {"GLYPHORA RATTLEDASH 1.0", 15}, {"", 7}, {"", 7}, {"Please select language.", 9},
    {"Por favor, seleccione idioma.", 9}, {"", 7}, {"1 = English", 14}, {"2 = Español", 14},
};

void expectTitleLines(const TextConsole& screen, int firstRow) {
    for (int i = 0; i < 8; ++i) {
        const TitleLine& line = kTitleLines[i];
        const int row = firstRow + i;
        // The length must be taken after the conversion. "2 = Español" is 12 bytes in UTF-8 but 11
        // cells on the screen, which leaves 69 blanks of padding.
        const std::string text = cp437(line.text);
        // The whole 80-column row is compared, so anything left over to the right of the text
        // fails as well.
        EXPECT_EQ(screen.rowText(row), text + std::string(80 - text.size(), ' ')) << "row " << row;
        EXPECT_TRUE(drawnIn(screen, row, 1, static_cast<int>(text.size()), line.colour)) << "row " << row;
    }
}

// What the console hands on to the user's terminal before the game takes the screen.
struct TeletypeLog : TeletypeSink {
    void teletypeText(std::string_view cp437Text, std::uint8_t attr, const Palette&) override {
        // The attribute is put in front of the text, giving entries like "15:..." that check
        // colour and wording together. The view is copied into a string because the log is read
        // after the call has ended.
        events.push_back(std::to_string(attr) + ":" + std::string(cp437Text));
    }
    void teletypeNewLine() override { events.push_back("\n"); }
    void teletypeEnded() override { events.push_back("end"); }
    std::vector<std::string> events;
};

// Each case gets its own host, machine and log. Keys are scheduled at fixed times before
// askLanguage() is called, and the result, the timing, the screen and the teletype log are
// examined afterwards.
TEST(LanguageQuestion, TakesOnlyOneOrTwoAndPrintsTheOpeningLinesFromTheCursor) {
    struct Case {
        const char* name;
        std::vector<KeyString> ignored;
        KeyString answer;
        Language expected;
        int cursorRow;     // where the shell left the cursor
        // Differs from cursorRow when the lines scroll. Starting at row 20, eight lines would put
        // the cursor on row 28; it stops at 24, so the text has moved up by four and the title is
        // on row 16.
        int titleRow;      // where the title line ends up
    };
    const std::vector<Case> cases = {
        {"2 at once", {}, "2", Language::spanish, 1, 1},
        {"1 after letters, signs and control keys",
         {"e", "E", "s", "S", "y", "n", "!", "+", " ", kEnter, kEscape, "\t", "\b"},
         "1", Language::english, 12, 12},
        // The keypad's 1 and 2 without Num Lock are End and Down; F1 and F2 are not digits either.
        {"2 after other digits and extended keys",
         {"0", "3", "9", extendedKey(79), extendedKey(80), extendedKey(59), extendedKey(60)},
         "2", Language::spanish, 20, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualHost host;
        RecordingSink sound;
        Machine machine(host, &sound);
        // Moves the cursor down to the case's row. This comes before the log is attached, so these
        // line feeds do not appear among the recorded events.
        for (int row = 1; row < c.cursorRow; ++row) machine.console.newLine();
        TeletypeLog teletype;
        machine.console.setTeletype(&teletype);
        Pit at = 0;
        // The ignored keys come a quarter of a second apart. With 13 of them the last is pressed
        // at 3.25 seconds and the answer follows one second later, at 4.25.
        for (const KeyString& key : c.ignored) host.keyAt(at += kPitHz / 4, key);
        const Pit answerAt = at + kPitHz;
        host.keyAt(answerAt, c.answer);

        EXPECT_EQ(askLanguage(machine), c.expected);
        // Together with the next check this pins the return to within one clock tick of the
        // answer: an earlier return would mean that an ignored key was taken, a later one that the
        // answer was left lying.
        EXPECT_GE(host.now(), answerAt);
        EXPECT_LT(host.now(), answerAt + kPitPerClockTick);
        // The rejected keys must have been read and dropped. Left in the buffer, they would reach
        // whatever reads the keyboard next.
        EXPECT_EQ(machine.keyboard.waiting(), 0U);
        EXPECT_TRUE(sound.segments.empty()) << "the question plays no sound";

        expectTitleLines(machine.console, c.titleRow);
        // Eight lines were printed, each ended by a line feed. From row 12 the cursor ends on row
        // 20; from row 20 it is held at row 24 by scrolling.
        EXPECT_EQ(machine.console.cursorRow(), std::min(c.titleRow + 8, 24));
        EXPECT_EQ(machine.console.cursorCol(), 1);
        for (int row = 1; row <= 25; ++row) {
            EXPECT_EQ(machine.console.rowText(row).find(static_cast<char>(test::kCursorGlyph)), std::string::npos)
                << "no menu cursor, row " << row;
        }
        // Printed as lines of a terminal: text, line feed, with the colours given.
        const std::vector<std::string> expected = {
            "15:" + cp437("GLYPHORA RATTLEDASH 1.0"), "\n", "\n", "\n",
            "9:" + cp437("Please select language."), "\n",
            "9:" + cp437("Por favor, seleccione idioma."), "\n", "\n",
            "14:" + cp437("1 = English"), "\n",
            "14:" + cp437("2 = Español"), "\n",
        };
        // The lists must be equal, so this also shows that no "end" was recorded: the question
        // leaves the teletype open.
        EXPECT_EQ(teletype.events, expected);
    }
}

// --- The whole program, in Spanish ---------------------------------------------------

TEST(WholeProgram, SpanishRunFromTheLanguageQuestionToTheGoodbye) {
    constexpr Language es = Language::spanish;
    ProgramRig rig;
    const TextConsole& screen = rig.screen();
    // The last key is the action key. It is "j" because the options step below binds player 1's
    // action to J before the round starts; with the default Enter the herder's action presses
    // would test nothing new.
    test::ScreenHerder herder(screen, {test::upKey(), test::rightKey(), test::downKey(), test::leftKey(), "j"});

    int roundLooks = 0;
    int catLooks = 0;
    // The watcher counts its looks at 40-column screens as well as sightings of the cat. Without
    // the first count, a cat count of zero could simply mean that nobody looked.
    rig.watchers.push_back([&] {
        if (screen.width() != 40) return;
        ++roundLooks;
        if (test::catShown(screen)) ++catLooks;
    });
    // What the host hears, for game controllers and touch screens: each
    // question while it waits, and the players of each round.
    std::vector<std::string> told;
    rig.host.onPrompt = [&](Prompt kind) {
        switch (kind) {
            case Prompt::none: told.emplace_back("none"); break;
            // The screen is read at the moment the host is told, so "language, asked" also proves
            // that the question was already printed by then.
            case Prompt::language: told.emplace_back(shows(screen, 8, 1, "2 = Español") ? "language, asked" : "language"); break;
            case Prompt::anyKey: told.emplace_back("any key"); break;
            case Prompt::options: told.emplace_back("options"); break;
            case Prompt::yesNo:
                // All yes-or-no questions arrive as the same kind, so the text on the screen
                // decides which one this is.
                told.emplace_back(shows(screen, 1, 2, in(kQuitQuestion, es))   ? "yes or no, to quit"
                                  : shows(screen, 13, 10, in(kPlayAgain, es)) ? "yes or no, to play again"
                                                                               : "yes or no");
                break;
        }
    };
    rig.host.onRoundControls = [&](const PlayerControls* controls) {
        // A null pointer marks the end of a round. The player count is asked of the host only when
        // there are controls.
        told.push_back(controls != nullptr ? "a round of " + std::to_string(rig.host.roundPlayers()) : "no round");
    };
    auto expectRoundPalette = [&screen] {
        EXPECT_EQ(screen.width(), 40);
        EXPECT_EQ(screen.palette(3), 13);
        EXPECT_EQ(screen.palette(2), 48);
    };

    rig.when(When::rest, "the language question", [&] { return shows(screen, 8, 1, "2 = Español"); }, [&] {
        expectTitleLines(screen, 1);
        EXPECT_TRUE(rig.sound.segments.empty());
        // "3" and "e" must be passed over; only the "2" answers, and it picks Spanish.
        rig.type({"3", "e", "2"});
    });
    // No key is typed, so the step only demands that the credit has been on the screen before the
    // script goes on to the menu.
    rig.when(When::either, "the splash's credit", [&] { return shows(screen, 23, 15, kSplashCredit); }, [] {});
    chooseInMenu(rig, es, 1, [&] {
        EXPECT_TRUE(shows(screen, 1, 9, "GLYPHORA"));
        EXPECT_TRUE(shows(screen, 15, 9, "Septiembre 2000, Dorvalle. Un juego de Trumbleweft!!!"));
        EXPECT_TRUE(shows(screen, 16, 9, "Screen 0 power released!"));
        const char* items[] = {"Empezar", "Opciones", "Ayuda", "Salir"};
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(shows(screen, 18 + i, 36, items[i])) << items[i];
        EXPECT_TRUE(shows(screen, 23, 9, "Mice! Gotta catch 'em all!"));
    });

    // Options: every label in Spanish, the default keys by their Spanish names;
    // player 1's action becomes "J" (typed in lower case) and the cat goes off.
    rig.when(When::rest, "the options screen", [&] { return optionsShown(screen, es); }, [&] {
        EXPECT_TRUE(shows(screen, 2, 3, "Para cambiar una tecla, mueva el cursor, presione Enter y luego presione"));
        EXPECT_TRUE(shows(screen, 3, 3, "la nueva tecla. Al terminar de configurar presione Esc."));
        EXPECT_TRUE(shows(screen, 19, 3, "La tecla G activa y desactiva el Gato. Con + y - controla cuánto come."));
        EXPECT_TRUE(shows(screen, 20, 3, "Recuerde. Num Lock debe estar siempre activado."));
        EXPECT_TRUE(shows(screen, 22, 3, "Multiplayer mice madness for you!"));
        for (int p = 1; p <= 4; ++p) EXPECT_TRUE(shows(screen, 5, fieldCol(p), "Jugador " + std::to_string(p) + " ")) << p;
        const char* labels[] = {"ARRIBA", "DERECHA", "ABAJO", "IZQUIERDA", "ACCIóN"};
        for (int k = 1; k <= 5; ++k) EXPECT_TRUE(shows(screen, fieldRow(k), 5, labels[k - 1])) << labels[k - 1];
        // Rows are controls and columns are players, the way the grid looks on the screen, so the
        // lookup below is names[k - 1][p - 1].
        const char* names[5][4] = {{"Arriba", "W", "8", "U"},
                                   {"Derecha", "D", "6", "K"},
                                   {"Abajo", "X", "2", "M"},
                                   {"Izquierda", "A", "4", "H"},
                                   {"Enter", "Tab", "+", "Barra"}};
        for (int k = 1; k <= 5; ++k) {
            for (int p = 1; p <= 4; ++p) EXPECT_EQ(fieldText(screen, p, k), nameField(names[k - 1][p - 1])) << p << "," << k;
        }
        EXPECT_TRUE(shows(screen, 17, 5, "GATO:"));
        // Three blanks pad the word to 11 cells, the length of "DESACTIVADO", so the shorter word
        // fully covers the longer one when the cat is switched back on.
        EXPECT_TRUE(shows(screen, 17, 11, "ACTIVADO   "));
        EXPECT_TRUE(shows(screen, 17, 30, "No. de Ratones que come el Gato:"));
        EXPECT_TRUE(shows(screen, 17, 62, " 5 "));
        // The cursor starts on control 1, up. Four times Down brings it to control 5, the action,
        // and Enter opens that field for a new key.
        rig.type({test::downKey(), test::downKey(), test::downKey(), test::downKey(), kEnter});
    });
    rig.when(When::wait, "the rebinding prompt", [&] { return screen.charAt(fieldRow(5), fieldCol(1)) == '_'; },
             [&] { rig.type({"j"}); });
    // The key was typed as "j" but its name is shown as a capital.
    rig.when(When::rest, "the new key's name", [&] { return fieldText(screen, 1, 5) == nameField("J"); },
             [&] { rig.type({"g"}); });
    rig.when(When::rest, "the cat switched off", [&] { return shows(screen, 17, 11, "DESACTIVADO"); },
             [&] { rig.type({kEscape}); });
    chooseInMenu(rig, es, 0);

    // The first round: one player, three mice (450 taken down with Down and Left), stage 1.
    rig.when(When::rest, "the players prompt", [&] { return playersPromptShown(screen, es); }, [&] {
        expectRoundPalette();
        EXPECT_TRUE(shows(screen, 2, 1, " 2 "));
        rig.type({test::leftKey()});
    });
    rig.when(When::rest, "one player", [&] { return shows(screen, 2, 1, " 1 "); }, [&] { rig.type({kEnter}); });
    rig.when(When::rest, "the mice prompt", [&] { return shows(screen, 4, 1, in(kMicePrompt, es)); }, [&] {
        EXPECT_TRUE(shows(screen, 5, 1, " 450 "));
        rig.type(test::miceKeys(3));
    });
    // The blanks after the digit matter: " 3    " is six cells and covers all five of the earlier
    // " 450 ", so no old digit is left behind.
    rig.when(When::rest, "three mice", [&] { return shows(screen, 5, 1, " 3    "); }, [&] { rig.type({kEnter}); });
    rig.when(When::rest, "the stage prompt", [&] { return shows(screen, 1, 2, in(kStagePrompt, es)); },
             [&] { rig.type({kEnter}); });
    rig.when(When::wait, "READY", [&] { return shows(screen, 1, 12, in(kReady, es)); }, [&] {
        EXPECT_TRUE(shows(screen, 2, 23, "GLYPHORA"));
        EXPECT_TRUE(shows(screen, 3, 23, "RATTLEDASH!"));
        EXPECT_TRUE(shows(screen, 5, 23, "JUGADOR 1"));
        EXPECT_TRUE(shows(screen, 6, 23, "0"));
        // One player: the panel has nothing between player 1's score and the mice left.
        for (int row = 7; row <= 17; ++row) {
            // substr(21) starts at column 22, so the field to the left of the panel is not looked
            // at.
            EXPECT_EQ(screen.rowText(row).substr(21).find_first_not_of(' '), std::string::npos) << "row " << row;
        }
        EXPECT_TRUE(shows(screen, 18, 23, "QUEDAN"));
        EXPECT_TRUE(shows(screen, 19, 23, " 3 "));
        // One player means exactly one base in this attribute.
        EXPECT_EQ(cellsShowing(screen, kBase, test::attrOf(1, 0)).size(), 1U);
        rig.type({"x"});
    });
    rig.when(When::either, "GO!!", [&] { return shows(screen, 1, 18, "GO!!"); }, [] {});
    herdToTheEnd(rig, herder);
    endOfRound(rig, es, "S", [&] {
        // The box runs from column 22 to 32 and from row 4 to 7. Its nine inner cells are just
        // filled by "JUGADOR 1".
        EXPECT_TRUE(shows(screen, 4, 22, "╔═════════╗"));
        EXPECT_TRUE(shows(screen, 5, 22, "║"));
        EXPECT_TRUE(shows(screen, 5, 32, "║"));
        EXPECT_TRUE(shows(screen, 6, 22, "║"));
        EXPECT_TRUE(shows(screen, 7, 22, "╚═════════╝"));
        EXPECT_TRUE(shows(screen, 5, 23, "JUGADOR 1"));
        // The blank after the digit rules out a longer number such as 30.
        EXPECT_TRUE(shows(screen, 6, 23, "3 ")) << "all three mice are player 1's";
    });

    // Play again: the prompts offer 2 and 450 again; that round is quit.
    rig.when(When::rest, "the players prompt again", [&] { return playersPromptShown(screen, es); }, [&] {
        expectRoundPalette();
        EXPECT_TRUE(shows(screen, 2, 1, " 2 "));
        rig.type({kEnter});
    });
    rig.when(When::rest, "the mice prompt again", [&] { return shows(screen, 4, 1, in(kMicePrompt, es)); }, [&] {
        EXPECT_TRUE(shows(screen, 5, 1, " 450 "));
        rig.type({kEnter});
    });
    rig.when(When::rest, "the stage prompt again", [&] { return shows(screen, 1, 2, in(kStagePrompt, es)); },
             [&] { rig.type({kEnter}); });
    rig.when(When::wait, "READY again", [&] { return shows(screen, 1, 12, in(kReady, es)); }, [&] {
        // Enter accepted the offered two players, so the panel now has a second heading, which the
        // one-player round had to leave blank.
        EXPECT_TRUE(shows(screen, 8, 23, "JUGADOR 2"));
        rig.type({"x"});
    });
    rig.when(When::either, "GO!! again", [&] { return shows(screen, 1, 18, "GO!!"); }, [] {});
    quitRound(rig, es, "S");
    exitFromMenu(rig, es);

    // An assertion that stops the test, because the checks below describe the screen after the
    // program has ended by itself.
    ASSERT_EQ(rig.run(), ProgramRig::Outcome::returned);
    EXPECT_EQ(screen.width(), 80);
    // The goodbye is 19 cells long in code page 437; the twentieth must be blank.
    EXPECT_EQ(screen.rowText(1).substr(0, 20), cp437(in(kGoodbye, es)) + " ");
    EXPECT_TRUE(drawnIn(screen, 1, 1, 19, 7));
    for (int row = 2; row <= 25; ++row) EXPECT_TRUE(rowBlank(screen, row)) << row;
    EXPECT_GT(herder.actionPresses(), 0) << "the mice went in by themselves: the new key was never tried";
    EXPECT_GT(roundLooks, 100);
    EXPECT_EQ(catLooks, 0) << "the cat was switched off";
    // The order carries meaning. Play again is asked after "no round", but the quit question comes
    // while the round is still on, so "no round" follows its answer. The menu, the round's setup
    // prompts and READY add no entry of their own.
    EXPECT_EQ(told, (std::vector<std::string>{"language, asked", "none", "options", "any key", "options", "none",
                                              "a round of 1", "no round",
                                              "yes or no, to play again", "none", "a round of 2", "yes or no, to quit",
                                              "none", "no round"}));
}

// --- The round palette -------------------------------------------------------------

TEST(WholeProgram, RoundPaletteHoldsAfterPlayAgainAndIsSetAgainAfterTheMenu) {
    struct Case {
        const char* name;
        bool quitSecondRound;  // otherwise finish it and answer "N"
    };
    const Case cases[] = {{"second round finished, then N", false}, {"second round quit", true}};
    constexpr Language en = Language::english;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRig rig;
        const TextConsole& screen = rig.screen();
        test::ScreenHerder first(screen, {test::upKey(), test::rightKey(), test::downKey(), test::leftKey(), kEnter});
        test::ScreenHerder second(screen, {test::upKey(), test::rightKey(), test::downKey(), test::leftKey(), kEnter});
        std::vector<std::string> prompts;
        // Builds a check for one visit to the players prompt. The label is captured by value,
        // since each returned function outlives the call that made it, and is also recorded so
        // that the visits can be counted.
        auto atPrompt = [&screen, &prompts](const char* when) {
            return [&screen, &prompts, when] {
                prompts.push_back(when);
                EXPECT_EQ(screen.width(), 40) << when;
                EXPECT_EQ(screen.palette(3), 13) << when;
                EXPECT_EQ(screen.palette(2), 48) << when;
                // Nothing of the menu's mapping is left.
                EXPECT_EQ(screen.palette(0), 0) << when;
                EXPECT_EQ(screen.palette(5), 5) << when;
            };
        };

        answerLanguage(rig, "1");
        chooseInMenu(rig, en, 0);
        setUpRound(rig, en, 1, 1, 1, atPrompt("first Start"));
        herdToTheEnd(rig, first);
        endOfRound(rig, en, "y");
        // Both branches end at the menu, one through the quit question and one through "N" at play
        // again, so the steps after them are shared.
        if (c.quitSecondRound) {
            // A round that is to be quit gets 450 mice, so that it is still running when Escape is
            // pressed; the rounds played to their end need only one.
            setUpRound(rig, en, 1, 450, 1, atPrompt("after play again"));
            quitRound(rig, en, "y");
        } else {
            setUpRound(rig, en, 1, 1, 1, atPrompt("after play again"));
            herdToTheEnd(rig, second);
            endOfRound(rig, en, "n");
        }
        chooseInMenu(rig, en, 0);
        setUpRound(rig, en, 1, 450, 1, atPrompt("Start after the menu"));
        quitRound(rig, en, "y");
        exitFromMenu(rig, en);

        EXPECT_EQ(rig.run(), ProgramRig::Outcome::returned);
        // Shows that all three palette checks really ran: first Start, after play again, and Start
        // after the menu.
        EXPECT_EQ(prompts.size(), 3U);
    }
}

// --- Options reach the next round and survive a quit -----------------------------------

TEST(WholeProgram, OptionsTakeEffectInTheNextRoundAndSurviveAQuit) {
    // A key and its visible effect, or lack of one: a binding that was taken away is tested by a
    // cell that stays as it was.
    struct Probe {
        KeyString key;  // pressed in the round
        Spot at;
        std::uint8_t glyph;  // what that cell shows after the tick
    };
    struct Field {
        int player, control;
        const char* name;
    };
    struct Case {
        const char* name;
        std::vector<KeyString> optionsKeys;  // Esc included
        std::vector<Probe> probes;           // in each of two rounds
        bool catOn;
        std::vector<Field> fields;  // when the options screen is opened again
        const char* catState;
        const char* appetite;
    };
    const KeyString down = test::downKey();
    // The keys can be followed from the defaults. In the first case five presses of "-" take the
    // appetite from 5 through 4, 3, 2 and 1 round to 900. In the second, one Down reaches "right",
    // "d" swaps keys with player 2, two presses of "g" leave the cat on, and "+" makes 5 into 6.
    const std::vector<Case> cases = {
        {"action bound to J, the cat off, the appetite wrapped below 1",
         {down, down, down, down, kEnter, "j", "g", "-", "-", "-", "-", "-", kEscape},
         // Enter no longer lays an arrow; J does, under player 1 at the start corner.
         {{kEnter, {2, 2}, 2}, {"J", {2, 2}, kArrowUp}},
         false,
         {{1, 5, "J"}},
         "OFF",
         " 900 "},
        {"right bound to player 2's D, the cat off and on again, one more mouse eaten",
         {down, kEnter, "d", "g", "g", "+", kEscape},
         // The Right arrow is player 2's now, and player 2 is not playing.
         {{test::rightKey(), {2, 2}, 2}, {"d", {2, 3}, 2}},
         true,
         {{1, 2, "D"}, {2, 2, "Right"}},
         "ON ",
         " 6 "},
    };
    constexpr Language en = Language::english;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRig rig;
        const TextConsole& screen = rig.screen();
        int catLooks = 0;
        rig.watchers.push_back([&] {
            if (screen.width() == 40 && test::catShown(screen)) ++catLooks;
        });

        answerLanguage(rig, "1");
        chooseInMenu(rig, en, 1);
        rig.when(When::rest, "the options screen", [&] { return optionsShown(screen, en); },
                 [&] { rig.type(c.optionsKeys); });
        int rounds = 0;
        // Two rounds, each left by quitting, show that the settings outlast a quit; the two
        // spellings also show that the answer may be typed in either case.
        for (const char* quitKey : {"Y", "y"}) {
            chooseInMenu(rig, en, 0);
            setUpRound(rig, en, 1, 450, 1, {}, [&] {
                // Counted when the step is carried out, not when it is filed, so the messages name
                // the round being played and the total proves that both were reached.
                ++rounds;
                EXPECT_EQ(test::catShown(screen), c.catOn) << "round " << rounds;
            });
            for (const Probe& probe : c.probes) {
                // The reference to the probe stays good because it names an element of the cases
                // vector, which outlives the run.
                rig.when(When::wait, "a tick to press in", [&] { return playing(screen); }, [&rig, &probe] { rig.type({probe.key}); });
                // The condition is always true, so this step only lets the game come round to its
                // next wait. The key typed in the step before has had its tick by then, and the
                // cell can be read.
                rig.when(When::wait, "the tick after the key", [] { return true; }, [&screen, &probe, &rounds] {
                    EXPECT_EQ(screen.charAt(probe.at.row, probe.at.col), probe.glyph)
                        << "round " << rounds << ", after the key at " << probe.at.row << "," << probe.at.col;
                });
            }
            quitRound(rig, en, quitKey);
        }
        chooseInMenu(rig, en, 1);
        rig.when(When::rest, "the options screen again", [&] { return optionsShown(screen, en); }, [&] {
            for (const Field& f : c.fields) EXPECT_EQ(fieldText(screen, f.player, f.control), nameField(f.name)) << f.name;
            EXPECT_TRUE(shows(screen, 17, 11, c.catState));
            EXPECT_TRUE(shows(screen, 17, 62, c.appetite));
            // Options are kept between visits but the cursor position is not: it was last left on
            // another control.
            EXPECT_EQ(screen.charAt(fieldRow(1), fieldCol(1) - 1), test::kCursorGlyph) << "the cursor is back on player 1, up";
            rig.type({kEscape});
        });
        exitFromMenu(rig, en);

        EXPECT_EQ(rig.run(), ProgramRig::Outcome::returned);
        EXPECT_EQ(rounds, 2);
        // When the cat is on, its presence is checked at READY only; when it is off, it must not
        // turn up at any look during either round.
        if (!c.catOn) {
            EXPECT_EQ(catLooks, 0);
        }
    }
}

// --- The Rng is seeded from the clock --------------------------------------------------

// The first round's field at READY (bases, mice and cat), the program started
// at this time of day.
std::string firstRoundField(double startSeconds) {
    ProgramRig rig(startSeconds);
    std::string field;
    answerLanguage(rig, "1");
    chooseInMenu(rig, Language::english, 0);
    setUpRound(rig, Language::english, 1, 450, 1, {}, [&] {
        field = test::fieldImage(rig.screen());
        // Ends the program from inside the step once the field has been copied, and run() then
        // reports "stopped". Any other outcome means READY was never reached, and the string is
        // empty.
        throw test::Enough{};
    });
    EXPECT_EQ(rig.run(), ProgramRig::Outcome::stopped);
    return field;
}

TEST(WholeProgram, RandomNumbersAreSeededFromTheClock) {
    const std::string reference = firstRoundField(36000.0);
    // Two empty strings would compare as equal, so a run that never reached the field must fail
    // here and not pass as a match.
    ASSERT_FALSE(reference.empty());
    struct Case {
        double startSeconds;
        bool same;
    };
    // The first case repeats the reference time and shows that a run can be reproduced, so the
    // differences in the others come from the clock. 86395 is five seconds before midnight, at
    // 86400.
    const Case cases[] = {
        {36000.0, true},
        {36000.2, false},   // four clock ticks later
        {61234.5, false},
        {86395.0, false},   // the splash's credit runs across midnight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startSeconds);
        const std::string field = firstRoundField(c.startSeconds);
        ASSERT_FALSE(field.empty());
        EXPECT_EQ(field == reference, c.same);
    }
}

}  // namespace
}  // namespace rd
