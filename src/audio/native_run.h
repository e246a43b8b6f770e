// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A native program's whole run on one host: opens the host, then the sound
// (the audio device, or silence when muted or when there is none), runs
// `play` on a Machine over them, and closes the sound and then the host, so
// that the terminal or the desktop is the user's again before anything is
// said on standard error: why there was no sound, or what went wrong.
//
// A host may end the game early by throwing HostEnded out of whatever wait
// the game is in (the window's close button, Ctrl+C in the window, a
// signal): once all is closed, the program ends by that signal, as it would
// have without the game, or with status 0 for the close button.
//
// Returns the exit status: 0 for a normal end, 1 when the host cannot open
// or is lost on the way (HostLost; the reason on standard error), 70 for an
// internal error.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/host.h"
#include "platform/machine.h"

namespace rd {

struct NativeRun {
    std::string program = "rattledash";  // for messages on standard error
    bool mute = false;
    bool calm = false;  // softened flashes, whole ticks only (platform/calm_palette.h)
    // How the host's display shows the players (platform/player_colours.h).
    PlayerColours playerColours = PlayerColours::game;
    // Called once the host and the sound are open, before the game starts.
    std::function<void()> started = nullptr;
};

int runNativeHost(const NativeRun& run, const std::function<std::unique_ptr<Host>(std::string& error)>& open,
                  const std::function<void(Machine&, Host&)>& play);

// The same run for a caller that puts a host of its own between the real
// host and the game (a recording, a replay): `session` gets the open host
// and its sound and builds the Machine itself.
int runNativeSession(const NativeRun& run, const std::function<std::unique_ptr<Host>(std::string& error)>& open,
                     const std::function<void(Host&, AudioSink*)>& session);

// open(error) returns the host (a unique_ptr to a Host type) or nullptr with
// the reason in error; play(machine, host) gets the host as that type.
template <class Open, class Play>
int runNative(const NativeRun& run, Open open, Play play) {
    using HostType = typename decltype(open(std::declval<std::string&>()))::element_type;
    return runNativeHost(
        run, [&open](std::string& error) -> std::unique_ptr<Host> { return open(error); },
        [&play](Machine& machine, Host& host) { play(machine, static_cast<HostType&>(host)); });
}

}  // namespace rd
