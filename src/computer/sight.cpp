// SPDX-License-Identifier: GPL-2.0-or-later
#include "computer/sight.h"

namespace rd::computer {

namespace {

constexpr std::uint8_t kFloorGlyph = 219;
constexpr std::uint8_t kBaseGlyph = 178;
constexpr std::uint8_t kSmileyGlyph = 2;
constexpr std::uint8_t kOnGrey = 7 * 16;
constexpr std::uint8_t kMagentaOnGrey = 5 + kOnGrey;

Look lookOf(const Cell& cell) {
    if (cell.ch == ' ') return {Seen::wall};
    if (cell.ch == kFloorGlyph) return {Seen::floor};
    if (cell.ch == kBaseGlyph) return {Seen::base, static_cast<std::uint8_t>(cell.attr & 15)};
    if (cell.ch == 'M' && cell.attr == kOnGrey) return {Seen::mouse};
    if (cell.ch == 'G' && cell.attr == kMagentaOnGrey) return {Seen::cat};
    if (cell.ch == kSmileyGlyph && (cell.attr & 0xF0) == kOnGrey) {
        return {Seen::marker, static_cast<std::uint8_t>(cell.attr & 15)};
    }
    if (const int dir = arrowGlyphDir(cell.ch); dir != 0 && cell.attr == kMagentaOnGrey) {
        return {Seen::arrow, 0, static_cast<std::uint8_t>(dir)};
    }
    return {Seen::other};
}

// A figure the side panel prints (a blank or a minus sign, digits, a blank).
int figureAt(const ScreenImage& image, int row, int col) {
    int value = 0;
    bool negative = false;
    for (int c = col; c <= image.width && c < col + 6; ++c) {
        const std::uint8_t ch = image.at(row, c).ch;
        if (ch == '-') negative = true;
        else if (ch >= '0' && ch <= '9') value = value * 10 + (ch - '0');
        else if (value != 0 || ch != ' ') break;
    }
    return negative ? -value : value;
}

}  // namespace

void readSight(const ScreenImage& image, Sight& sight) {
    for (int row = 0; row < kGridRows; ++row) {
        for (int col = 0; col < kStride; ++col) {
            Look& look = sight.cells[static_cast<std::size_t>(cellOf(row, col))];
            look = inField(row, col) ? lookOf(image.at(row, col)) : Look{Seen::wall};
        }
    }
    sight.miceLeft = figureAt(image, 19, 23);
    for (int p = 1; p <= 4; ++p) sight.score[static_cast<std::size_t>(p)] = figureAt(image, 3 + 3 * p, 22);
}

void Terrain::learn(const Sight& sight) {
    for (int cell = 0; cell < kCells; ++cell) {
        const Look& look = sight.at(cell);
        const auto i = static_cast<std::size_t>(cell);
        owner[i] = 0;
        arrow[i] = 0;
        if (look.seen == Seen::wall) kind[i] = wall;
        else if (look.seen == Seen::base) {
            kind[i] = base;
            owner[i] = look.owner;
        } else kind[i] = open;
    }
    seeArrows(sight);
}

void Terrain::seeArrows(const Sight& sight) {
    for (int cell = 0; cell < kCells; ++cell) {
        const Look& look = sight.at(cell);
        const auto i = static_cast<std::size_t>(cell);
        if (kind[i] != open) continue;
        hidden[i] = look.seen == Seen::marker ? static_cast<std::uint16_t>(hidden[i] + 1) : 0;
        // A marker shows over an arrow only of a player numbered below it,
        // so none lies under player 1's; and a marker that stands still
        // long on what was an arrow most likely stands where its own
        // arrow was taken up from under it.
        const bool gone = look.seen == Seen::floor || look.seen == Seen::mouse ||
                          (look.seen == Seen::marker && (look.owner == 1 || hidden[i] > kGhostScreens));
        if (look.seen == Seen::arrow) arrow[i] = look.dir;
        else if (gone) arrow[i] = 0;
    }
}

}  // namespace rd::computer
