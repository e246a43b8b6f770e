// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A round screen to test on: the 40-column console with the round palette,
// a virtual host, a recording speaker, and helpers that paint cells and
// keep the board in step with the screen, as round setup leaves them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "round/round_state.h"

namespace rd::test {

// The board from the characters on the screen, as round setup fills it.
inline void readBoard(const TextConsole& console, Board& board) {
    for (int row = 1; row <= kBoardRows; ++row) {
        for (int col = 1; col <= kBoardCols; ++col) board.at(row, col) = console.charAt(row, col);
    }
}

// Floor in rows 2..22, columns 2..21 inside the blank frame, on screen and in the board.
inline void openField(TextConsole& console, Board& board) {
    console.setColor(7, 0);
    for (int row = 2; row <= 22; ++row) {
        console.locate(row, 2);
        console.print(std::string(20, '\xDB'));
    }
    readBoard(console, board);
}

struct RoundFixture {
    VirtualHost host;
    RecordingSink sound;
    Machine machine{host, &sound};
    RoundState round;
    Settings settings;

    RoundFixture() {
        machine.console.setWidth(40);
        setRoundPalette(machine.console);
    }

    TextConsole& console() { return machine.console; }

    // Floor in rows 2..22, columns 2..21 inside the blank frame, on screen and in the board.
    void openField() { test::openField(machine.console, round.board); }

    // The board from the characters on the screen, as round setup fills it.
    void readBoard() { test::readBoard(machine.console, round.board); }

    // Paints one cell and puts its code in the board; the colours in force
    // afterwards are 7 on 0, as during a round.
    void paint(int row, int col, std::uint8_t code, int fg, int bg) {
        TextConsole& c = machine.console;
        c.setColor(fg, bg);
        c.locate(row, col);
        c.print(std::string(1, static_cast<char>(code)));
        c.setColor(7, 0);
        round.board.at(row, col) = code;
    }
    void wall(int row, int col) { paint(row, col, kBlocked, 7, 0); }
    void base(int row, int col, int player) { paint(row, col, kBase, player, 0); }
    // An arrow as the player controls draw it: magenta on light grey.
    void arrow(int row, int col, std::uint8_t code) { paint(row, col, code, 5, 7); }

    // Actor m at (row, col) heading dir, drawn as round setup draws it.
    void actor(int m, int row, int col, int dir) {
        round.actors[static_cast<std::size_t>(m)] = Actor{dir, row, col};
        TextConsole& c = machine.console;
        c.setColor(m == 0 ? 5 : 0, 7);
        c.locate(row, col);
        c.print(m == 0 ? "G" : "M");
        c.setColor(7, 0);
    }

    std::uint8_t ch(int row, int col) const { return machine.console.charAt(row, col); }
    std::uint8_t attr(int row, int col) const { return machine.console.attrAt(row, col); }
    // count characters of a row from column `from`.
    std::string text(int row, int from, int count) const {
        return machine.console.rowText(row).substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count));
    }

    // Frequencies of the tones sounded so far, in order.
    std::vector<double> toneHz() const {
        std::vector<double> out;
        for (const ToneSegment& s : sound.tones()) out.push_back(s.freqHz);
        return out;
    }
};

// The attribute of a cell drawn in fg on bg.
constexpr int attrOf(int fg, int bg) { return fg + 16 * bg; }

}  // namespace rd::test
