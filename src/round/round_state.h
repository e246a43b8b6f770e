// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The round's model. The screen is part of it: the board is read back from
// the painted screen once per round, and a base's owner is the colour of its
// screen cell. Tables keep the game's numbering (players 1..4, controls
// 1..5, rows and columns from 1; actor 0 is the cat), so index 0 of the
// player tables is unused.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/keyboard.h"
#include "text/language.h"

namespace rd {

class TextConsole;

// What a board cell holds.
enum CellCode : std::uint8_t {
    kFloor = 219,
    kBlocked = 32,
    kBase = 178,
    kArrowUp = 24,
    kArrowDown = 25,
    kArrowRight = 26,
    kArrowLeft = 27,
};

// Played whenever a choice is confirmed with Enter.
inline constexpr std::string_view kConfirmTune = "o4l16mncl8e.p64";

inline constexpr int kBoardRows = 23;
inline constexpr int kBoardCols = 22;
inline constexpr int kMaxPlayers = 4;
inline constexpr int kControls = 5;
inline constexpr int kMaxMice = 900;

// Controls of a player, in key-map order.
enum Control : int { kUp = 1, kRight = 2, kDown = 3, kLeft = 4, kAction = 5 };

struct Board {
    std::array<std::array<std::uint8_t, kBoardCols + 1>, kBoardRows + 1> cells{};
    std::uint8_t at(int row, int col) const { return cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]; }
    std::uint8_t& at(int row, int col) { return cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]; }
};

struct Player {
    int row = 0;
    int col = 0;
};

// ArrowDir: 1 up, 2 right, 3 down, 4 left; turning is clockwise.
struct Arrow {
    int dir = 0;
    int row = 0;  // 0: not laid
    int col = 0;
};

// ActorDir: 0 gone, 1 up, 2 right, 3 left, 4 down (note: not the arrow order).
struct Actor {
    int dir = 0;
    int row = 0;
    int col = 0;
};

struct Step {
    int dy = 0;
    int dx = 0;
};

using KeyMap = std::array<std::array<KeyString, kControls + 1>, kMaxPlayers + 1>;

struct Settings {
    Language language = Language::english;
    KeyMap keyMap;
    int firstActor = 0;  // 0: the cat is on, 1: off
    int catAppetite = 5;
    // How many of a round's players the computer plays (the last seats),
    // and how well: 1 easy, 2 normal, 3 hard.
    int computerPlayers = 0;
    int computerLevel = 2;
};

struct RoundState {
    Board board;
    std::array<Player, kMaxPlayers + 1> players{};
    std::array<Arrow, kMaxPlayers + 1> arrows{};
    std::array<Actor, kMaxMice + 1> actors{};
    std::array<int, kMaxPlayers + 1> score{};
    int playerCount = 0;
    int miceCount = 0;
    int miceLeft = 0;
    int catRedraw = 0;
};

// The key map, cat and appetite every run starts with: player 1 the cursor
// keys and Enter, 2 W D X A and Tab, 3 the keypad's 8 6 2 4 and +, 4 U K M H
// and the space bar; the cat on, eating 5.
Settings defaultSettings(Language language);

// ArrowDir -> the CellCode (and glyph) of that arrow; anything but 1..3 gives 27.
std::uint8_t arrowCode(int arrowDir);
// ActorDir 1..4 -> one step.
Step stepOf(int actorDir);
// Gives attribute n back its round colour after a flash to white.
void restorePalette(TextConsole& console, int attribute);
// The round palette: attribute 3 shows 13 (violet), attribute 2 shows 48 (dark olive).
void setRoundPalette(TextConsole& console);

}  // namespace rd
