// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a computer player sees of a round: the 40-column round screen read
// cell by cell, as a person reads it, and the terrain it learns from it
// (walls and bases, which never change in a round, and the arrows, as last
// seen). Nothing here looks at the game's own tables.
#include <array>
#include <cstdint>

#include "platform/text_console.h"

namespace rd::computer {

// The field's cells in one padded grid: rows 0..24, columns 0..23, so every
// neighbour of a field cell (rows 2..22, columns 2..21) is inside it.
inline constexpr int kStride = 24;
inline constexpr int kGridRows = 25;
inline constexpr int kCells = kStride * kGridRows;
inline constexpr int kFirstRow = 2, kLastRow = 22, kFirstCol = 2, kLastCol = 21;

constexpr int cellOf(int row, int col) { return row * kStride + col; }
constexpr int rowOf(int cell) { return cell / kStride; }
constexpr int colOf(int cell) { return cell % kStride; }
constexpr bool inField(int row, int col) {
    return row >= kFirstRow && row <= kLastRow && col >= kFirstCol && col <= kLastCol;
}

// Directions as an actor counts them: 1 up, 2 right, 3 left, 4 down.
inline constexpr std::array<int, 5> kOffset = {0, -kStride, 1, -1, kStride};
constexpr int reverseOf(int dir) { return 5 - dir; }
// An arrow glyph (24..27) -> the direction it gives an actor; 0 for any other.
constexpr int arrowGlyphDir(std::uint8_t ch) {
    switch (ch) {
        case 24: return 1;
        case 26: return 2;
        case 27: return 3;
        case 25: return 4;
        default: return 0;
    }
}

// What one cell shows.
enum class Seen : std::uint8_t { floor, wall, base, mouse, cat, marker, arrow, other };

struct Look {
    Seen seen = Seen::wall;
    std::uint8_t owner = 0;  // base: its player; marker: whose
    std::uint8_t dir = 0;    // arrow: the direction it gives
};

// One screen of a round.
struct Sight {
    std::array<Look, kCells> cells{};
    int miceLeft = 0;            // the side panel's figure
    std::array<int, 5> score{};  // the side panel's figures, players 1..4
    const Look& at(int cell) const { return cells[static_cast<std::size_t>(cell)]; }
};

// Reads a round screen. Cells outside the field read as walls.
void readSight(const ScreenImage& image, Sight& sight);

// The board as the computer knows it: what blocks, where each base is, the
// arrows last seen.
struct Terrain {
    enum Kind : std::uint8_t { open = 0, wall = 1, base = 2 };
    std::array<std::uint8_t, kCells> kind{};
    std::array<std::uint8_t, kCells> owner{};    // of a base
    std::array<std::uint8_t, kCells> arrow{};    // the direction an arrow there gives, 0 none
    std::array<std::uint16_t, kCells> hidden{};  // screens in a row a marker hid the cell
    static constexpr int kGhostScreens = 96;

    // Walls and bases from a screen (the first of a round), no arrows yet.
    void learn(const Sight& sight);
    // The arrows as this screen shows them; a cell a marker or the cat hides keeps what was seen.
    void seeArrows(const Sight& sight);
    bool walkable(int cell) const { return kind[static_cast<std::size_t>(cell)] == open; }
};

// One step of an actor at `cell` going `dir`, by the movement rules: a
// blocked cell ahead turns it round in place, a base takes it (`captured`
// is the owner), an arrow ahead gives it the arrow's direction.
struct Move {
    int cell = 0;
    int dir = 0;
    int captured = 0;
};
inline Move stepActor(const Terrain& terrain, int cell, int dir) {
    const int ahead = cell + kOffset[static_cast<std::size_t>(dir)];
    const auto a = static_cast<std::size_t>(ahead);
    switch (terrain.kind[a]) {
        case Terrain::wall: return {cell, reverseOf(dir), 0};
        case Terrain::base: return {ahead, 0, terrain.owner[a]};
        default: break;
    }
    const int turned = terrain.arrow[a];
    return {ahead, turned != 0 ? turned : dir, 0};
}

}  // namespace rd::computer
