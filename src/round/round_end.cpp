// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/round_end.h"

#include <array>
#include <utility>

#include "platform/cp437.h"
#include "platform/timing.h"
#include "text/round_texts.h"

namespace rd {

namespace {

constexpr std::string_view kTieFanfare = "l16o3bagl4fp64";
constexpr std::string_view kWinFanfare = "l16o3fgal4bp64";
constexpr std::string_view kPause = "p64";
constexpr std::string_view kBandPause = "t200p64t120";
constexpr int kYellow = 14;
constexpr int kYellowColour = 62;  // attribute 14's colour in the standard palette
constexpr int kBandSteps = 20;
constexpr int kRankingPasses = 5;

void printAt(TextConsole& console, int row, int col, std::string_view text) {
    console.locate(row, col);
    console.print(text);
}

// The frame around the winner's label (row 3n + 2) and score (row 3n + 3)
// on the side panel, with "Ganó!" right of the score.
void drawWinnerFrame(TextConsole& console, int winner) {
    const int t = 3 * winner + 1;
    const std::string side = cp437(texts::kFrameSide);
    printAt(console, t, 22, cp437(texts::kFrameTop));
    printAt(console, t + 1, 22, side);
    printAt(console, t + 1, 32, side);
    printAt(console, t + 2, 27, cp437(texts::kWon));
    printAt(console, t + 2, 22, side);
    printAt(console, t + 2, 32, side);
    printAt(console, t + 3, 22, cp437(texts::kFrameBottom));
}

// The red band grows one column to each side a step, from columns 20..21
// to the full width, over whatever rows 12..14 show.
void growBand(Machine& machine) {
    TextConsole& console = machine.console;
    console.setColor(15, 4);
    for (int i = 1; i <= kBandSteps; ++i) {
        for (int row = 12; row <= 14; ++row) {
            printAt(console, row, 21 - i, " ");
            printAt(console, row, 20 + i, " ");
        }
        machine.speaker.play(kBandPause);
        flushKeyboard(machine.keyboard);
    }
}

}  // namespace

int winnerOf(const RoundState& round) {
    const auto& score = round.score;
    if (round.playerCount <= 1) return 1;  // a lone player always wins
    if (round.playerCount == 2) {
        if (score[1] == score[2]) return kTie;
        return score[2] < score[1] ? 1 : 2;
    }
    // Bubble passes that never swap equal scores, so equal scores keep the
    // players' order; only the first place decides.
    std::array<std::pair<int, int>, kMaxPlayers + 1> ranking{};
    for (int i = 1; i <= round.playerCount; ++i) ranking[static_cast<std::size_t>(i)] = {score[static_cast<std::size_t>(i)], i};
    for (int pass = 0; pass < kRankingPasses; ++pass) {
        for (int i = 1; i <= round.playerCount - 1; ++i) {
            auto& here = ranking[static_cast<std::size_t>(i)];
            auto& next = ranking[static_cast<std::size_t>(i + 1)];
            if (next.first > here.first) std::swap(here, next);
        }
    }
    if (ranking[1].first == ranking[2].first) return kTie;
    return ranking[1].second;
}

void decideWinner(Machine& machine, const RoundState& round) { showWinner(machine, winnerOf(round)); }

void showWinner(Machine& machine, int result) {
    TextConsole& console = machine.console;
    console.setColor(kYellow, 0);
    if (result == kTie) {
        printAt(console, 1, 1, cp437(texts::kTie));
        machine.speaker.play(kTieFanfare);
    } else {
        drawWinnerFrame(console, result);
        machine.speaker.play(kWinFanfare);
    }
    flushKeyboard(machine.keyboard);
    // The yellow banner runs through colours 0..15 until a key, which is thrown away.
    for (int k = 0;; k = (k + 1) % 16) {
        console.setPalette(kYellow, k);
        machine.speaker.play(kPause);
        if (!machine.keyboard.poll().empty()) {
            console.setPalette(kYellow, kYellowColour);
            return;
        }
    }
}

EndChoice endRound(Machine& machine, RoundState& round, const Settings& settings) {
    TextConsole& console = machine.console;
    decideWinner(machine, round);
    growBand(machine);
    printAt(console, 13, 10, say(texts::kPlayAgain, settings.language));
    console.setColor(7, 0);
    flushKeyboard(machine.keyboard);
    const Asking asking(machine.host, Prompt::yesNo);
    // Y and S both answer yes, whichever the language.
    for (;;) {
        const KeyString key = upper(machine.keyboard.poll());
        machine.idle();
        if (key == "S" || key == "Y") {
            console.clear();
            return EndChoice::playAgain;
        }
        if (key == "N") {
            console.clear();
            console.setWidth(80);
            return EndChoice::mainMenu;
        }
    }
}

}  // namespace rd
