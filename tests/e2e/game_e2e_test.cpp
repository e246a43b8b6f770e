// SPDX-License-Identifier: GPL-2.0-or-later
// The real game in a pseudo-terminal of 80 x 25, played through its
// screens as a person would: the language question below the shell's
// prompt, the splash, the menu in both languages, the options screen, a
// whole round to its winner, play again, a quit, and Exit with the goodbye
// line left in the terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>

#include <sys/wait.h>

#include "e2e/game_driver.h"
#include "e2e/round_autopilot.h"

namespace rd::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char32_t kFullBlock = U'\u2588';
constexpr char32_t kMenuCursor = U'\u25BA';
constexpr char32_t kUpArrow = U'\u2191';
constexpr char32_t kRightArrow = U'\u2192';
const Colour kWhite = ega(63);
const Colour kBlack = ega(0);
const Colour kLightGrey = standardColour(7);
const Colour kMagenta = standardColour(5);
const Colour kDarkOlive = ega(48);  // player 2 during a round

// The ends of an evening: the game gone, the terminal as it was, the last
// text below the earlier lines and the prompt after it in plain colours.
void expectGivenBack(PtySession& game, int goodbyeRow, std::string_view goodbye) {
    EXPECT_EQ(terminalProblems(game), "") << game.screenDump();
    EXPECT_EQ(game.rowText(goodbyeRow), goodbye) << game.screenDump();
    EXPECT_EQ(game.cell(goodbyeRow, 1).fg, kLightGrey) << "the goodbye line in light grey";
    EXPECT_EQ(game.cursor(), std::make_pair(goodbyeRow + 1, 1)) << "the prompt goes on the line below";
    game.shellPrints("$ ");
    const ScreenCell prompt = game.cell(goodbyeRow + 1, 1);
    EXPECT_EQ(prompt.glyph, U'$');
    EXPECT_TRUE(prompt.defaultFg && prompt.defaultBg) << "colours left set";
}

void expectEnglishMenu(const PtySession& g) {
    EXPECT_EQ(columnOf(g, 1, "GLYPHORA"), 9);
    EXPECT_EQ(g.cell(1, 9).fg, kBlack) << "attribute 5 shows black";
    EXPECT_EQ(shownColour(g.cell(2, 9)), standardColour(9)) << "small logo light blue";
    EXPECT_EQ(g.cell(7, 9).glyph, U'\u2554');
    EXPECT_EQ(g.cell(7, 9).fg, standardColour(12)) << "large logo light red";
    EXPECT_EQ(g.rowText(15), "") << "the English credit line is empty";
    EXPECT_EQ(columnOf(g, 16, "Screen 0 power released!"), 9);
    const char* const items[] = {"Start", "Options", "Help", "Exit"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(textAt(g, 18 + i, 36, 10), std::string(items[i]) + std::string(10 - std::string_view(items[i]).size(), ' '));
        EXPECT_EQ(g.cell(18 + i, 36).fg, standardColour(4)) << items[i];
        EXPECT_EQ(g.cell(18 + i, 36).bg, kWhite) << items[i];
    }
    EXPECT_EQ(g.cell(18, 34).glyph, kMenuCursor);
    EXPECT_EQ(g.cell(18, 34).fg, standardColour(13));
    EXPECT_EQ(columnOf(g, 23, "Mice! Gotta catch 'em all!"), 9);
    for (const auto& [row, col] : {std::pair{17, 1}, std::pair{25, 80}, std::pair{1, 1}}) {
        EXPECT_EQ(g.cell(row, col).bg, kWhite) << "background at " << row << ", " << col << " shows palette colour 63";
    }
}

// The options screen as it opens, English, default keys.
void expectEnglishOptions(const PtySession& g) {
    EXPECT_EQ(g.cell(1, 1).glyph, U'\u2554');
    EXPECT_EQ(g.cell(1, 1).fg, standardColour(12));
    EXPECT_EQ(g.cell(23, 80).glyph, U'\u255D');
    EXPECT_EQ(columnOf(g, 1, "KEYBOARD  CONFIGURATION"), 29);
    EXPECT_EQ(g.cell(1, 29).fg, standardColour(14));
    EXPECT_EQ(columnOf(g, 2, "Changing a key: move the cursor, press Enter and then the new key."), 3);
    EXPECT_EQ(g.cell(2, 3).fg, standardColour(11));
    EXPECT_EQ(columnOf(g, 5, "Player 1"), 17);
    EXPECT_EQ(columnOf(g, 5, "Player 4"), 53);
    struct Name {
        int row, col;
        const char* text;
    };
    for (const Name& n : {Name{7, 17, "Up"}, Name{7, 29, "W"}, Name{7, 41, "8"}, Name{7, 53, "U"}, Name{9, 17, "Right"},
                          Name{15, 17, "Enter"}, Name{15, 29, "Tab"}, Name{15, 41, "+"}, Name{15, 53, "Spacebar"}}) {
        EXPECT_EQ(textAt(g, n.row, n.col, static_cast<int>(std::string_view(n.text).size())), n.text);
        EXPECT_EQ(g.cell(n.row, n.col).fg, standardColour(2)) << n.text << " in green";
    }
    EXPECT_EQ(columnOf(g, 17, "CAT:"), 5);
    EXPECT_EQ(textAt(g, 17, 11, 3), "ON ");
    EXPECT_EQ(columnOf(g, 17, "    Number of mice the cat eats: 5"), 30);
    EXPECT_EQ(g.cell(10, 70).bg, kBlack) << "the menu maps the background back to black";
}

TEST(Game, AnEveningFromTheLanguageQuestionToTheGoodbye) {
    GameOptions options;
    options.earlierLines = {"$ ls", "notes.txt"};
    auto session = startGame(options);
    PtySession& g = *session;

    // ---- The opening lines, inline at the shell's cursor ----
    ASSERT_EQ(openingLinesRow(g), 4) << g.screenDump();
    EXPECT_FALSE(g.altScreen());
    EXPECT_EQ(g.rowText(1), "$ ls");
    EXPECT_EQ(g.rowText(3), "$ rattledash");
    EXPECT_EQ(g.cell(4, 1).fg, kWhite);
    EXPECT_EQ(g.cell(7, 1).fg, standardColour(9));
    EXPECT_EQ(g.cell(8, 1).fg, standardColour(9));
    EXPECT_EQ(g.cell(10, 1).fg, standardColour(14));
    EXPECT_EQ(g.cell(11, 1).fg, standardColour(14));
    // Only "1" and "2" answer.
    g.type("3x\r");
    g.type(keys::up);
    g.type(keys::esc);
    ASSERT_TRUE(g.waitFor([&] { return g.unreadInput() == 0; })) << "the game reads the keys";
    g.pump(400ms);  // time to answer them, were they answers
    EXPECT_FALSE(g.altScreen()) << g.screenDump();
    EXPECT_EQ(openingLinesRow(g), 4);

    // ---- The splash, to its own end ----
    ASSERT_TRUE(answerLanguage(g, 1)) << g.screenDump();
    ASSERT_TRUE(g.waitFor(
        [&] { return columnOf(g, 3, "T M") == 59 && columnOf(g, 23, "T r u m b l e w e f t   I n c .   ! ! !") == 15; },
        15s))
        << g.screenDump();
    const struct {
        int row, col;
        int colour;
        const char* pane;
    } panes[] = {{10, 24, 4, "top left red"}, {10, 40, 1, "top right blue"}, {18, 24, 5, "bottom left magenta"},
                 {18, 40, 2, "bottom right green"}, {15, 57, 0, "shadow"}, {20, 40, 0, "shadow below"}};
    for (const auto& p : panes) EXPECT_EQ(shownColour(g.cell(p.row, p.col)), standardColour(p.colour)) << p.pane;
    EXPECT_EQ(shownColour(g.cell(2, 2)), kLightGrey);

    // ---- The menu ----
    ASSERT_TRUE(waitForMenu(g, 1)) << g.screenDump();
    expectEnglishMenu(g);

    // ---- Options: player 2's action becomes Q, the cat goes off ----
    ASSERT_TRUE(chooseMenuItem(g, 19));
    ASSERT_TRUE(g.waitFor([&] { return columnOf(g, 17, "Number of mice") != 0 && g.cell(7, 16).glyph == kMenuCursor; }))
        << g.screenDump();
    expectEnglishOptions(g);
    g.type(keys::right);
    ASSERT_TRUE(g.waitFor([&] { return g.cell(7, 28).glyph == kMenuCursor && g.cell(7, 16).glyph == U' '; })) << g.screenDump();
    for (int row = 9; row <= 15; row += 2) {
        g.type(keys::down);
        ASSERT_TRUE(g.waitFor([&] { return g.cell(row, 28).glyph == kMenuCursor; })) << g.screenDump();
    }
    g.type(keys::enter);
    ASSERT_TRUE(g.waitFor([&] { return g.cell(15, 29).glyph == U'_'; })) << "the prompt's underscore\n" << g.screenDump();
    g.type("q");
    ASSERT_TRUE(g.waitFor([&] { return textAt(g, 15, 29, 10) == "Q         "; })) << g.screenDump();
    EXPECT_EQ(g.cell(15, 29).fg, standardColour(2));
    g.type("g");
    ASSERT_TRUE(g.waitFor([&] { return textAt(g, 17, 11, 3) == "OFF"; })) << g.screenDump();
    g.type(keys::esc);
    // Back without the rain: only the menu draw and its low flashes.
    ASSERT_TRUE(waitForMenu(g, 1, 18, 4s)) << g.screenDump();

    // ---- A round of 2 players and 3 mice, played to its end ----
    ASSERT_TRUE(startRound(g, 2, 3)) << g.screenDump();
    EXPECT_EQ(gameColumnOf(g, 2, "GLYPHORA"), 23);
    EXPECT_EQ(gameColumnOf(g, 3, "RATTLEDASH!"), 23);
    EXPECT_EQ(gameColumnOf(g, 5, "PLAYER 1"), 23);
    EXPECT_EQ(gameColumnOf(g, 8, "PLAYER 2"), 23);
    // (A capture flashes its player's label white for a moment.)
    EXPECT_TRUE(g.waitFor([&] { return gameCell(g, 5, 23).fg == standardColour(1); }, 10s)) << "player 1 in blue";
    EXPECT_TRUE(g.waitFor([&] { return gameCell(g, 8, 23).fg == kDarkOlive; }, 10s)) << "attribute 2 shows palette colour 48";
    EXPECT_EQ(gameText(g, 11, 22, 19), std::string(19, ' ')) << "no third player";
    EXPECT_EQ(gameColumnOf(g, 18, "LEFT"), 23);
    EXPECT_EQ(gameCell(g, 18, 23).fg, kMagenta);
    EXPECT_GE(numberAt(g, 19, 23).value_or(0), 1);
    EXPECT_LE(numberAt(g, 19, 23).value_or(9), 3);
    // The round goes on meanwhile: a mouse may stand on a cell for a tick,
    // and a screen shown mid-tick may show it over a marker.
    const int floorCol = gameCell(g, 10, 10).glyph == U'\u2593' ? 11 : 10;  // not where a base was laid
    EXPECT_TRUE(g.waitFor([&] { return shownColour(gameCell(g, 10, floorCol)) == kLightGrey; }, 10s)) << "floor";
    EXPECT_TRUE(g.waitFor([&] { return gameCell(g, 2, 2).glyph == U'\u263B' && gameCell(g, 2, 2).bg == kLightGrey; }, 10s))
        << "player 1's marker on the floor\n" << g.screenDump();

    RoundAutopilot pilot(g, {PlayerControls{},
                             PlayerControls{std::string(keys::up), std::string(keys::right), std::string(keys::down),
                                            std::string(keys::left), std::string(keys::enter)},
                             PlayerControls{"w", "d", "x", "a", "q"}});
    ASSERT_TRUE(pilot.readBases(2)) << g.screenDump();
    auto arrowShown = [&](int row, int col, char32_t glyph) {
        return g.waitFor(
            [&] {
                const ScreenCell c = gameCell(g, row, col);
                return c.glyph == glyph && c.fg == kMagenta && c.bg == kLightGrey;
            },
            10s);
    };
    // Laid pointing up, turned clockwise, moved keeping its direction.
    pilot.action(1);
    EXPECT_TRUE(arrowShown(2, 2, kUpArrow)) << g.screenDump();
    pilot.action(1);
    EXPECT_TRUE(arrowShown(2, 2, kRightArrow)) << g.screenDump();
    pilot.action(2);  // the rebound key lays player 2's arrow
    EXPECT_TRUE(arrowShown(2, 21, kUpArrow)) << g.screenDump();
    ASSERT_TRUE(pilot.walk(1, {3, 2}));
    pilot.action(1);
    EXPECT_TRUE(arrowShown(3, 2, kRightArrow)) << g.screenDump();
    EXPECT_TRUE(g.waitFor([&] { return gameCell(g, 2, 2).glyph != kRightArrow; }, 10s)) << "the old cell is floor again";

    // At most 6000 ticks, three minutes of the game's time.
    const std::size_t ticksBefore = pilot.ticks();
    const bool finished = pilot.playToTheEnd(6000);
    std::printf("round of 3 mice played in %zu ticks (%.1f s), with %d arrows laid or moved:\n%s",
                pilot.ticks() - ticksBefore, static_cast<double>(pilot.ticks() - ticksBefore) * 2048 * 18 / 1193182,
                pilot.arrowsPlaced(), pilot.log().c_str());
    ASSERT_TRUE(finished) << pilot.log() << g.screenDump();
    for (int row = 2; row <= 22; ++row) EXPECT_EQ(gameText(g, row, 2, 20).find('G'), std::string::npos) << "the cat is off";

    // ---- The winner's banner ----
    const int score1 = numberAt(g, 6, 23).value_or(-1);  // digits from column 23; the banner may already frame them
    const int score2 = numberAt(g, 9, 23).value_or(-1);
    ASSERT_EQ(score1 + score2, 3) << "without the cat every mouse stays scored\n" << g.screenDump();
    const int winner = score1 > score2 ? 1 : 2;
    const int top = 3 * winner + 1;
    // The terminal may show a screen half drawn (the host's beam), so each
    // wait is for the last of what is checked.
    ASSERT_TRUE(g.waitFor(
        [&] {
            return gameCell(g, top, 22).glyph == U'\u2554' && gameColumnOf(g, top + 2, "Ganó!║") == 27 &&
                   gameCell(g, top + 3, 32).glyph == U'\u255D';
        },
        10s))
        << g.screenDump();
    EXPECT_EQ(gameText(g, top, 22, 11), "╔═════════╗");
    EXPECT_EQ(gameCell(g, top + 3, 32).glyph, U'\u255D');
    std::set<std::uint32_t> bannerColours;
    g.waitFor(
        [&] {
            const Colour c = gameCell(g, top, 22).fg;
            bannerColours.insert(static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b));
            return bannerColours.size() >= 4;
        },
        10s);
    EXPECT_GE(bannerColours.size(), 4u) << "the banner cycles through the colours";

    // ---- The band and play again ----
    g.type("x");
    ASSERT_TRUE(g.waitFor(
        [&] {
            return gameColumnOf(g, 13, "Play again? [Y/N]") == 10 && gameCell(g, 12, 1).bg == standardColour(4) &&
                   gameCell(g, 14, 40).bg == standardColour(4);
        },
        10s))
        << g.screenDump();
    EXPECT_EQ(gameCell(g, 13, 10).fg, kWhite);
    EXPECT_EQ(gameCell(g, 13, 10).bg, standardColour(4));
    EXPECT_EQ(gameCell(g, 12, 1).bg, standardColour(4)) << "the band spans the screen";
    EXPECT_EQ(gameCell(g, 14, 40).bg, standardColour(4));
    g.type("y");
    ASSERT_TRUE(setUpRound(g, 2, 450)) << g.screenDump();
    EXPECT_TRUE(g.waitFor([&] { return gameCell(g, 8, 23).fg == kDarkOlive; }, 10s)) << "the round palette is still in force";
    EXPECT_LE(numberAt(g, 19, 23).value_or(0), 450);
    EXPECT_GT(numberAt(g, 19, 23).value_or(0), 300);

    // ---- Quit with Esc and "Y" ----
    g.type(keys::esc);
    ASSERT_TRUE(g.waitFor([&] { return gameColumnOf(g, 1, "QUIT GAME? [Y/N]") == 2; }, 10s)) << g.screenDump();
    EXPECT_EQ(gameCell(g, 1, 2).fg, standardColour(14));
    g.type("y");
    ASSERT_TRUE(waitForMenu(g, 1, 18, 15s)) << g.screenDump();
    expectEnglishMenu(g);

    // ---- Exit ----
    g.type(keys::up);
    ASSERT_TRUE(g.waitFor([&] { return g.cell(21, 34).glyph == kMenuCursor; })) << g.screenDump();
    g.type(keys::enter);
    const auto status = g.waitExit(10s);
    ASSERT_TRUE(status) << g.screenDump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(g.rowText(1), "$ ls");
    EXPECT_EQ(g.rowText(2), "notes.txt");
    EXPECT_EQ(g.rowText(3), "$ rattledash");
    EXPECT_EQ(openingLinesRow(g), 4) << "the opening lines stay where they were";
    expectGivenBack(g, 12, "Thanks for playing!");
}

// Spanish, started at the bottom of a full terminal so that the opening
// lines scroll it, in 256 colours: the menu, the rules page and the
// options screen in Spanish, and the goodbye.
TEST(Game, InSpanishFromTheBottomOfAFullTerminal) {
    GameOptions options;
    options.env = {};  // no COLORTERM: the nearest xterm-256 colours
    for (int i = 1; i <= 22; ++i) options.earlierLines.push_back("line " + std::to_string(i));
    auto session = startGame(options);
    PtySession& g = *session;
    ASSERT_EQ(openingLinesRow(g), 17) << g.screenDump();
    EXPECT_EQ(g.rowText(16), "$ rattledash");
    EXPECT_EQ(g.rowText(1), "line 8");
    EXPECT_EQ(g.cursor(), std::make_pair(25, 1));

    ASSERT_TRUE(answerLanguage(g, 2));
    ASSERT_TRUE(skipSplash(g)) << g.screenDump();
    ASSERT_TRUE(waitForMenu(g, 2)) << g.screenDump();
    const char* const items[] = {"Empezar", "Opciones", "Ayuda", "Salir"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(textAt(g, 18 + i, 36, 10), std::string(items[i]) + std::string(10 - std::string_view(items[i]).size(), ' '));
    EXPECT_EQ(columnOf(g, 15, "Septiembre 2000, Dorvalle. Un juego de Trumbleweft!!!"), 9);
    EXPECT_EQ(columnOf(g, 16, "Screen 0 power released!"), 9);
    EXPECT_EQ(columnOf(g, 23, "Mice! Gotta catch 'em all!"), 9);
    EXPECT_EQ(g.cell(17, 1).bg, kWhite) << "palette 63 is white in 256 colours too";
    EXPECT_EQ(g.cell(1, 9).fg, kBlack);

    // The rules page, and back on any key, an extended one too.
    ASSERT_TRUE(chooseMenuItem(g, 20));
    ASSERT_TRUE(g.waitFor([&] {
        return g.rowText(1).find("REGLAS DE GLYPHORA RATTLEDASH:") != std::string::npos &&
               g.rowText(23) == " Presione alguna tecla para regresar al menú principal.";
    })) << g.screenDump();
    EXPECT_EQ(g.rowText(2), std::string(34, '~'));
    EXPECT_EQ(g.rowText(3), " El jugador mueve el caracter ☻. El objetivo es enviar la mayor cantidad");
    EXPECT_EQ(g.rowText(4), "posibles de ratones M a las bases ▓. Cada jugador debe enviar a los");
    EXPECT_EQ(g.rowText(20), " ¡No deje que el molesto gato G entre a su base! ¡Le restará ratones!");
    EXPECT_EQ(g.rowText(23), " Presione alguna tecla para regresar al menú principal.");
    g.type(keys::right);
    ASSERT_TRUE(waitForMenu(g, 2, 18, 4s)) << g.screenDump();

    // Options in Spanish.
    ASSERT_TRUE(chooseMenuItem(g, 19));
    ASSERT_TRUE(g.waitFor([&] {
        return columnOf(g, 1, "CONFIGURACIóN DEL TECLADO") == 28 && columnOf(g, 17, "No. de Ratones que come el Gato: 5") == 30 &&
               g.cell(7, 16).glyph == kMenuCursor;
    })) << g.screenDump();
    EXPECT_EQ(columnOf(g, 2, "Para cambiar una tecla, mueva el cursor, presione Enter y luego presione"), 3);
    EXPECT_EQ(columnOf(g, 5, "Jugador 1"), 17);
    EXPECT_EQ(textAt(g, 7, 5, 6), "ARRIBA");
    EXPECT_EQ(textAt(g, 7, 17, 6), "Arriba");
    EXPECT_EQ(textAt(g, 9, 17, 7), "Derecha");
    EXPECT_EQ(textAt(g, 13, 5, 9), "IZQUIERDA");
    EXPECT_EQ(textAt(g, 15, 53, 5), "Barra");
    EXPECT_EQ(textAt(g, 17, 5, 5), "GATO:");
    EXPECT_EQ(textAt(g, 17, 11, 11), "ACTIVADO   ");
    EXPECT_EQ(columnOf(g, 17, "No. de Ratones que come el Gato: 5"), 30);
    g.type(keys::esc);
    ASSERT_TRUE(waitForMenu(g, 2, 18, 4s)) << g.screenDump();

    g.type(keys::up);
    ASSERT_TRUE(g.waitFor([&] { return g.cell(21, 34).glyph == kMenuCursor; }));
    g.type(keys::enter);
    const auto status = g.waitExit(10s);
    ASSERT_TRUE(status) << g.screenDump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // The goodbye line scrolled the terminal once more.
    EXPECT_EQ(openingLinesRow(g), 16) << g.screenDump();
    EXPECT_EQ(terminalProblems(g), "");
    EXPECT_EQ(g.rowText(24), "¡Gracias por jugar!") << g.screenDump();
    EXPECT_EQ(g.cursor(), std::make_pair(25, 1));
}

// The splash is paced by its pauses alone: as long with the speaker muted
// as with an audio driver that cannot be opened, which leaves the game
// silent without a word on the screen. Both runs are timed on the same
// machine in the same test and compared with each other, so the machine's
// load does not enter the figure; a silence that skipped the jingle's
// 0.54 s of the splash's 8.4 s, or its pauses, would be 6% short or more.
// (The splash's own timing is checked on virtual time in the screens'
// tests.)
TEST(Game, KeepsItsPaceInSilence) {
    struct Run {
        const char* name;
        GameOptions options;
        double seconds = 0;
    };
    GameOptions muted;
    GameOptions noDriver;
    noDriver.args = {};
    noDriver.env.emplace_back("SDL_AUDIODRIVER", "rd-no-such-driver");
    Run runs[] = {{"--mute", muted}, {"SDL_AUDIODRIVER=rd-no-such-driver", noDriver}};
    constexpr std::string_view kCredit = "T r u m b l e w e f t";
    for (Run& run : runs) {
        SCOPED_TRACE(run.name);
        auto session = startGame(run.options);
        PtySession& g = *session;
        ASSERT_EQ(openingLinesRow(g), 2) << g.screenDump();
        EXPECT_EQ(g.rowText(10), "") << "nothing printed after the question";
        g.type("1");
        ASSERT_TRUE(g.waitFor([&] { return g.altScreen(); }, 10s));
        const auto start = Clock::now();  // the first frame of the wipe
        ASSERT_TRUE(g.waitForText(kCredit, 23, 60s)) << g.screenDump();
        ASSERT_TRUE(g.waitFor([&] { return g.rowText(23).find(kCredit) == std::string::npos; }, 60s)) << g.screenDump();
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_TRUE(g.running());
        g.sendSignal(SIGTERM);
        ASSERT_TRUE(g.waitExit(10s));
        EXPECT_EQ(terminalProblems(g), "");
    }
    const double ratio = runs[1].seconds / runs[0].seconds;
    std::printf("splash: %.3f s muted, %.3f s without an audio driver (ratio %.4f)\n", runs[0].seconds, runs[1].seconds, ratio);
    EXPECT_NEAR(ratio, 1.0, 0.03) << runs[0].seconds << " s muted, " << runs[1].seconds << " s without a driver";
}

// Without an audio device the game plays in silence, and once the terminal
// is the user's again it says so in one line, with SDL's reason; muted, it
// says nothing.
TEST(Game, SaysAfterTheGameWhenItRanSilent) {
    struct Case {
        const char* name;
        bool mute;
        bool says;
    };
    const Case cases[] = {{"Unmuted", false, true}, {"Muted", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameOptions options;
        if (!c.mute) options.args = {};
        options.env.emplace_back("SDL_AUDIODRIVER", "rd-no-such-driver");
        auto session = startGame(options);
        PtySession& g = *session;
        ASSERT_TRUE(reachMenu(g)) << g.screenDump();
        ASSERT_TRUE(chooseMenuItem(g, 21)) << g.screenDump();
        const auto status = g.waitExit(20s);
        ASSERT_TRUE(status) << g.screenDump();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_EQ(terminalProblems(g), "") << g.screenDump();
        EXPECT_EQ(g.rowText(10), "Thanks for playing!") << g.screenDump();
        std::string after;  // the terminal wraps a long line
        for (int row = 11; row <= g.rows() && !g.rowText(row).empty(); ++row) after += g.rowText(row);
        if (c.says) {
            // SDL's reason names the driver it could not find, in its own words.
            const std::string opening = "rattledash: no audio device was found, so the game ran silent (";
            ASSERT_FALSE(after.empty()) << g.screenDump();
            EXPECT_EQ(after.rfind(opening, 0), 0u) << g.screenDump();
            EXPECT_NE(after.find("rd-no-such-driver", opening.size()), std::string::npos) << after;
            EXPECT_EQ(after.back(), ')') << after;
        } else {
            EXPECT_EQ(after, "") << g.screenDump();
        }
    }
}

// With sound, on the driver that headless machines and CI set-ups use
// (SDL's dummy driver, whose buffer is its own): the question, the whole
// splash with its tunes, the menu and Exit, to status 0 with the goodbye
// and not a word more. (The sanitizer build runs it too.)
TEST(Game, PlaysThroughToExitOnSdlsDummyAudioDriver) {
    GameOptions options;
    options.args = {};
    options.env.emplace_back("SDL_AUDIODRIVER", "dummy");
    auto session = startGame(options);
    PtySession& g = *session;
    ASSERT_TRUE(answerLanguage(g, 1)) << g.screenDump();
    ASSERT_TRUE(waitForMenu(g, 1)) << g.screenDump();
    ASSERT_TRUE(chooseMenuItem(g, 21)) << g.screenDump();
    const auto status = g.waitExit(20s);
    ASSERT_TRUE(status) << g.screenDump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << g.screenDump();
    EXPECT_EQ(terminalProblems(g), "") << g.screenDump();
    EXPECT_EQ(g.rowText(10), "Thanks for playing!") << g.screenDump();
    for (int row = 11; row <= g.rows(); ++row) EXPECT_EQ(g.rowText(row), "") << "row " << row << "\n" << g.screenDump();
}

TEST(Game, CommandLineAnswersWithoutTakingTheTerminal) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* firstLine;
        std::string stdoutPath;  // "" for the terminal
    };
    const std::string version = std::string("rattledash ") + RD_VERSION;
    const Case cases[] = {
        {{"--version"}, 0, version.c_str(), ""},
        {{"--help"}, 0, "usage: rattledash [--window | --terminal] [--mute] [--calm]", ""},
        {{"--mute", "--bogus"}, 2, "rattledash: unknown argument '--bogus'", ""},
        {{"--version", "--bogus"}, 2, "rattledash: unknown argument '--bogus'", ""},
        {{"--help", "-x"}, 2, "rattledash: unknown argument '-x'", ""},
        // A full disk: the answer is lost, and the status says so.
        {{"--help"}, 1, "rattledash: cannot write to standard output: No space left on device", "/dev/full"},
        {{"--version"}, 1, "rattledash: cannot write to standard output: No space left on device", "/dev/full"},
        {{"--window", "--terminal"}, 2, "rattledash: --window and --terminal do not go together", ""},
        {{"--replay", "a.rdr", "--computer-level", "hard"}, 2,
         "rattledash: --replay plays the computer players it recorded: it does not go with --computer-level", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back() + " > " + c.stdoutPath);
        PtyOptions options;
        options.args = c.args;
        options.stdoutPath = c.stdoutPath;
        options.rows = 50;   // the help is longer than 25 lines
        options.cols = 132;  // a usage error's line may be longer than 80 columns
        PtySession g(gameProgram("rattledash"), options);
        const auto status = g.waitExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << *status;
        EXPECT_EQ(g.rowText(1), c.firstLine);
        EXPECT_EQ(g.output().find('\x1b'), std::string::npos) << "no escape sequences";
        EXPECT_EQ(terminalProblems(g), "");
    }
}

// The manual page in the build (the one installed) names the program's version.
TEST(Game, ManualPageCarriesTheProgramsVersion) {
    const std::string path = builtProgram("rattledash.6");
    ASSERT_FALSE(path.empty()) << "RD_BUILD_DIR not set";
    std::ifstream page(path);
    ASSERT_TRUE(page) << path;
    std::string header;
    while (std::getline(page, header) && header.rfind(".TH ", 0) != 0) {
    }
    EXPECT_EQ(header, std::string(".TH RATTLEDASH 6 \"December 2026\" \"rattledash ") + RD_VERSION + "\" \"Games\"");
}

}  // namespace
}  // namespace rd::e2e
