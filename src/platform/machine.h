// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The imaginary PC the game runs on: five services over one host. The game
// receives a Machine& and talks to nothing else.
#include "platform/game_clock.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/rng.h"
#include "platform/speaker.h"
#include "platform/text_console.h"

namespace rd {

struct Machine {
    explicit Machine(Host& h, AudioSink* sink = nullptr)
        : host(h), keyboard(h.waitCounter()), speaker(h, sink), clock(h) {
        host.attach(console, keyboard);
    }
    ~Machine() { host.detach(); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Where a loop that waits for a key spins, once a pass, right after its
    // poll: the host may show the screen, rest until a key or the next
    // clock tick, and end the game. It rests only once the loop has polled
    // four times in a row with nothing found and no wait between (a loop
    // that has just emptied the keyboard or read a key looks again at
    // once); before that it does nothing.
    void idle() {
        if (keyboard.takeSpin()) host.idle();
    }

    Host& host;
    TextConsole console;
    Keyboard keyboard;
    Speaker speaker;
    Clock clock;
    Rng rng;
};

// Waits for the last note, and leaves the screen at 80 columns so that the
// last text stays visible; the host then hands the terminal back.
void endProgram(Machine& machine);

}  // namespace rd
