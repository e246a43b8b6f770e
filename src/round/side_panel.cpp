// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/side_panel.h"

#include "platform/fatal.h"
#include "text/round_world_texts.h"

namespace rd {

namespace {

constexpr int kPanelCol = 23;
constexpr int kTitleColour = 9;      // light blue
constexpr int kFigureColour = 15;    // white
constexpr int kMiceLeftLabelColour = 5;  // magenta
constexpr int kMiceLeftColour = 7;   // light grey
constexpr int kMiceLeftRow = 19;
constexpr int kComputerTagCol = 34;
constexpr std::string_view kComputerTag = "CPU";

int labelRow(int player) { return 3 * player + 2; }
int scoreRow(int player) { return 3 * player + 3; }

void checkPlayer(const char* call, int player) {
    if (player < 1 || player > kMaxPlayers) fatalRange(call, "player", player, "1..4");
}

}  // namespace

// Every panel text sets only its foreground: the round screen's background is black.
void drawSidePanel(Machine& machine, const RoundState& round, const Settings& settings) {
    TextConsole& console = machine.console;
    const Language language = settings.language;

    console.setColor(kTitleColour);
    console.locate(2, kPanelCol);
    console.print(say(kPanelTitle1, language));
    console.locate(3, kPanelCol);
    console.print(say(kPanelTitle2, language));

    for (int p = 1; p <= round.playerCount && p <= kMaxPlayers; ++p) {
        console.setColor(p);
        console.locate(labelRow(p), kPanelCol);
        console.print(say(kPlayerLabel[static_cast<std::size_t>(p)], language));
        // The first score is the text "0", not a number, so it stands at
        // column 23 where showScore later puts the digits.
        // The computer's players are marked right of their label, clear of
        // the winner's frame (columns 22..32).
        if (p > round.playerCount - settings.computerPlayers) {
            console.locate(labelRow(p), kComputerTagCol);
            console.print(kComputerTag);
        }
        console.setColor(kFigureColour);
        console.locate(scoreRow(p), kPanelCol);
        console.print("0");
    }

    console.setColor(kMiceLeftLabelColour);
    console.locate(18, kPanelCol);
    console.print(say(kMiceLeftLabel, language));
    console.setColor(kMiceLeftColour);
    console.locate(kMiceLeftRow, kPanelCol);
    console.printNumber(round.miceLeft);
}

// The figures are never cleared first: a figure changes by one at a time, so
// it loses at most one digit, and the number's trailing blank covers it.
void showScore(Machine& machine, const RoundState& round, int player) {
    checkPlayer("showScore", player);
    TextConsole& console = machine.console;
    console.setColor(kFigureColour);
    console.locate(scoreRow(player), kPanelCol - 1);
    console.printNumber(round.score[static_cast<std::size_t>(player)]);
}

void showMiceLeft(Machine& machine, const RoundState& round) {
    TextConsole& console = machine.console;
    console.setColor(kMiceLeftColour);
    console.locate(kMiceLeftRow, kPanelCol);
    console.printNumber(round.miceLeft);
}

}  // namespace rd
