// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The lobby a hosted game opens with, before the language question, on the
// game's own 80 x 25 text screen: the players' and the spectators' links, a
// QR code of the players' link drawn with half blocks, the four seats and
// who holds them, and "Press any key to start". Only the host's own
// keyboard starts the game; guests may come now or later.
#include <string>
#include <vector>

#include "net/game_feed.h"
#include "platform/machine.h"

namespace rd::net {

struct LobbyLinks {
    std::string player;
    std::string spectator;
};

// The QR code of `text` as rows of modules (true dark), with its quiet
// zone; empty when the text cannot be encoded.
std::vector<std::vector<bool>> qrModules(const std::string& text);

// Draws the lobby and waits for a key of the host's; the screen is then
// cleared (colour 7 on 0, the cursor at the top left) for the game.
void runLobby(Machine& machine, const LobbyLinks& links, const GameFeed& feed);

// One line for a window's or a terminal's title: "RATTLEDASH  2: ana  3: away  4: free".
std::string seatsTitle(const Seats& seats);

}  // namespace rd::net
