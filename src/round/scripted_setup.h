// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Rounds set up through the game's own prompts on the virtual host, each
// key typed as a player would type it, when the game is ready for it: the
// kit the tests, the benchmarks and the tools share to get a round in a
// known state with nobody at the keyboard. Not part of the game.
#include <deque>
#include <vector>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "round/round_state.h"

namespace rd {

// The keys that take the mice prompt from its offered 450 to `mice`
// (1..900): by tens with Up and Down, then by ones with Right and Left.
std::vector<KeyString> miceKeys(int mice);
// The keys that take the players prompt from its offered 2 to `players`,
// the mice prompt to `mice` and the stage select from 1 to `stage`, each
// answer confirmed with Enter.
std::vector<KeyString> setupKeys(int players, int mice, int stage);

// Types a script into a virtual host: each key once the game polls with
// nothing to do and no key waits, then one more key at the first flash of
// the READY blink (a player's colour shown white), once the script is done.
struct SetupScript {
    SetupScript(VirtualHost& host, const Machine& machine) : host(host), machine(machine) {}
    // For the host's onIdle and onWait.
    void idle();
    void wait();
    // A player's colour is flashing white.
    bool flashing() const;

    VirtualHost& host;
    const Machine& machine;
    std::deque<KeyString> keys;
    bool blinkKeyDue = false;
};

// Sets `round` up on a machine on the virtual host `host` with these
// answers: 40 columns, the round palette, then round setup with its keys
// scripted; the host's hooks are the script's meanwhile and cleared after.
void setupRoundByKeys(VirtualHost& host, Machine& machine, RoundState& round, const Settings& settings,
                      int players, int mice, int stage);

// A key for busy rounds: one a tick, each player in turn, walking and
// laying arrows (player 1 + tick % 4, control 1 + tick / 4 % 5).
KeyString playerKey(const Settings& settings, std::uint64_t tick);

}  // namespace rd
