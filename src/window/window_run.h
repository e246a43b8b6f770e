#pragma once
// A program's whole run in the window: opens the window host and the sound,
// runs `play` on a Machine over them, and closes everything again, also
// when the window's close button, Ctrl+C or a signal ends the game early.
// Returns the exit status: 0 for a normal end or the close button, 1 when
// the window cannot open (the reason on standard error), 70 for an internal
// error. A signal (or Ctrl+C, as SIGINT) ends the program by that signal
// once all is closed, as the terminal host does.
#include <functional>
#include <string>

#include "platform/machine.h"
#include "window/window_host.h"

namespace rd {

struct WindowRun {
    std::string program = "rattledash";  // for messages on standard error
    std::string title = "RATTLEDASH";
    bool mute = false;
    bool calm = false;
};

int runInWindow(const WindowRun& run, const std::function<void(Machine&, WindowHost&)>& play);

}  // namespace rd
