// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/player_controls.h"

#include <string>

namespace rd {

namespace {

const std::string kFloorBlock(1, static_cast<char>(kFloor));

// The neighbour that a movement control points at.
Player targetOf(const Player& player, int control) {
    switch (control) {
        case kUp: return {player.row - 1, player.col};
        case kRight: return {player.row, player.col + 1};
        case kDown: return {player.row + 1, player.col};
        default: return {player.row, player.col - 1};
    }
}

// Floor or any arrow can be walked on; a wall or a base cannot. The floor
// block printed behind the player wipes whatever showed there; arrows and
// markers come back in the tick's redraw, actors with their next move.
void walk(Machine& machine, RoundState& round, int p, int control) {
    Player& player = round.players[static_cast<std::size_t>(p)];
    const Player target = targetOf(player, control);
    const std::uint8_t code = round.board.at(target.row, target.col);
    if (code == kBase || code == kBlocked) return;
    machine.console.locate(player.row, player.col);
    machine.console.print(kFloorBlock);
    player = target;
}

void act(Machine& machine, RoundState& round, int p) {
    // Every action press sends the cat off anew, unless it is inside a base
    // this tick (the tick loop then places it again).
    Actor& cat = round.actors[0];
    if (cat.dir != 0) cat.dir = machine.rng.draw(1, 4);

    const Player& player = round.players[static_cast<std::size_t>(p)];
    Arrow& arrow = round.arrows[static_cast<std::size_t>(p)];
    if (arrow.row == player.row && arrow.col == player.col) {
        arrow.dir = arrow.dir < 4 ? arrow.dir + 1 : 1;
        round.board.at(arrow.row, arrow.col) = arrowCode(arrow.dir);
        return;
    }
    if (arrow.row != 0) {
        machine.console.locate(arrow.row, arrow.col);
        machine.console.print(kFloorBlock);
        std::uint8_t& cell = round.board.at(arrow.row, arrow.col);
        cell = kFloor;
        // Another player's arrow lying on the same cell takes it back.
        for (int q = 1; q <= round.playerCount; ++q) {
            const Arrow& other = round.arrows[static_cast<std::size_t>(q)];
            if (q != p && other.row == arrow.row && other.col == arrow.col) {
                cell = arrowCode(other.dir);
                break;
            }
        }
    }
    arrow.row = player.row;
    arrow.col = player.col;
    round.board.at(arrow.row, arrow.col) = arrowCode(arrow.dir);
}

}  // namespace

bool handlePlayerKey(Machine& machine, RoundState& round, const Settings& settings, int player, const KeyString& key) {
    // No control is ever bound to "no key"; an empty poll is nobody's.
    if (key.empty()) return false;
    const auto& controls = settings.keyMap[static_cast<std::size_t>(player)];
    for (int control = kUp; control <= kAction; ++control) {
        if (key != controls[static_cast<std::size_t>(control)]) continue;
        if (control == kAction) {
            act(machine, round, player);
        } else {
            walk(machine, round, player, control);
        }
        return true;
    }
    return false;
}

void drawArrow(Machine& machine, const RoundState& round, int player) {
    const Arrow& arrow = round.arrows[static_cast<std::size_t>(player)];
    if (arrow.row == 0) return;
    TextConsole& console = machine.console;
    console.setColor(5, 7);
    console.locate(arrow.row, arrow.col);
    console.print(std::string(1, static_cast<char>(arrowCode(arrow.dir))));
    console.setColor(7, 0);
}

}  // namespace rd
