// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/guest/guest_screens.h"

#include "platform/cp437.h"
#include "round/round_state.h"
#include "text/menu_texts.h"

namespace rd::guest_test {

namespace {

// Every code in every pair of colours the attribute can name, at a width.
ScreenImage allCodes(int width) {
    TextConsole console;
    console.setWidth(width);
    ScreenImage image = console.image();
    for (int i = 0; i < kRows * width; ++i) {
        // Rows lie kMaxCols cells apart whatever the width shown: at width 40, i = 41 is the
        // second row's second cell, index kMaxCols + 1, not 41.
        Cell& cell = image.cells[static_cast<std::size_t>((i / width) * kMaxCols + i % width)];
        cell.ch = static_cast<std::uint8_t>(i % 256);
        // i * 7 alone repeats every 128 cells, so each code would keep one attribute for good; i /
        // 256 moves it on by one each pass. Code 0 gets attribute 0 at i = 0 and 1 at i = 256.
        cell.attr = static_cast<std::uint8_t>((i * 7 + i / 256) % 128);
    }
    return image;
}

// Boxes and blocks of the line-drawing codes beside others, so that the 9th
// pixel column shows where it repeats the 8th and where it does not.
void drawLines(TextConsole& console, int width) {
    console.clear();
    for (int row = 2; row <= 24; row += 3) {
        // For the rows used here, 2 to 23, the two colours never come out equal, so no line
        // vanishes into its background.
        console.setColor(row % 15 + 1, row % 8);
        console.locate(row, 1);
        std::string line;
        // Runs through the codes 0xB0 to 0xEF and begins one code later for each row down; row 2
        // starts at 0xB2.
        for (int col = 0; col < width; ++col) line.push_back(static_cast<char>(0xB0 + (col + row) % 0x40));
        console.print(line);
    }
    // The box goes on after the lines, as it covers part of the one in row 5.
    console.setColor(14, 1);
    console.locate(5, 4);
    console.print(cp437("╔══════════╗"));
    console.locate(6, 4);
    console.print(cp437("║ ▓▓▒▒░░ ██║"));
    console.locate(7, 4);
    console.print(cp437("╚══════════╝"));
}

// The round's screen with all four players: the floor, each player's base,
// marker and side-panel label, and a cell of the red band of a round's end.
ScreenImage players() {
    TextConsole console;
    console.setWidth(40);
    setRoundPalette(console);
    const auto put = [&](int row, int col, int fg, int bg, std::string_view text) {
        console.setColor(fg, bg);
        console.locate(row, col);
        console.print(text);
    };
    for (int row = 2; row <= 22; ++row) put(row, 2, 7, 0, std::string(20, '\xDB'));
    for (int p = 1; p <= 4; ++p) {
        put(3 + 4 * p, 5 + p, p, 0, "\xB2");
        put(2 + p, 15, p, 7, "\x02");
        put(3 * p + 2, 23, p, 0, "PLAYER");
    }
    put(13, 30, 15, 4, " ");
    return console.image();
}

void writeRules(TextConsole& console, bool spanish) {
    console.setColor(7, 0);
    console.clear();
    int row = 1;
    // Each call takes the next row, starting from the top.
    const auto write = [&](std::string_view line) {
        console.locate(row++, 1);
        console.print(cp437(line));
    };
    if (spanish) {
        for (const auto line : texts::kRulesSpanish) write(line);
    } else {
        for (const auto line : texts::kRulesEnglish) write(line);
    }
    console.setColor(15, 4);
    console.locate(25, 1);
    console.print(cp437(spanish ? "¿Cuántos ratones? ñÑ áéíóú ü ¡Gracias por jugar!" : "How many mice? Thanks for playing!"));
}

}  // namespace

std::vector<std::pair<std::string, ScreenImage>> referenceScreens() {
    std::vector<std::pair<std::string, ScreenImage>> screens;
    screens.emplace_back("codes-80", allCodes(80));
    screens.emplace_back("codes-40", allCodes(40));

    TextConsole console;
    console.setWidth(80);
    writeRules(console, false);
    screens.emplace_back("english-80", console.image());
    writeRules(console, true);
    screens.emplace_back("spanish-diff", console.image());
    // The round's palette and a border: attribute 3 shows 13, 2 shows 48.
    console.setPalette(0, 1);
    setRoundPalette(console);
    console.setPalette(9, 62);
    screens.emplace_back("palette-diff", console.image());

    console.setWidth(40);
    drawLines(console, 40);
    screens.emplace_back("lines-40", console.image());
    console.setPalette(3, 63);
    console.setPalette(14, 36);
    console.setPalette(0, 0);
    console.locate(12, 10);
    console.setColor(3, 6);
    console.print(cp437("☺☻ ♥ ↑→↓← ▓ G M"));
    screens.emplace_back("round-diff", console.image());
    console.setWidth(80);
    drawLines(console, 80);
    screens.emplace_back("lines-80", console.image());
    screens.emplace_back("players-40", players());
    return screens;
}

}  // namespace rd::guest_test
