// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The page's sessions: every game played in the page is recorded in memory,
// for the player to save as a file at any time (the page's "Save replay"
// button); a replay the page was given (a file picked or dropped, or
// #replay=NAME in the address) is played instead of a game, with the same
// pause and speed keys as in the terminal and the window.
#include "platform/audio_sink.h"
#include "platform/host.h"

namespace rd {

// Runs the game on `host` with its sound, recording it, or the replay the
// page holds, if any. Returns once the game has ended; a replay that ends
// before the game does leaves the page showing how it went and never returns.
void runWebSession(Host& host, AudioSink* audio);

}  // namespace rd
