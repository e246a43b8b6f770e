#pragma once
// A session on an open host, as the command line asks for it: the game as
// it is, the game recorded, or a replay of a recorded game.
#include <functional>
#include <string>

#include "platform/audio_sink.h"
#include "platform/host.h"
#include "replay/replay_format.h"
#include "replay/replay_host.h"
#include "replay/replay_output.h"

namespace rd {

struct Machine;

// Plays the game on `real`, recording it into `output` (`hostName` goes in
// the header). A recording that could not be written on says why in
// `failure`. Whatever ends the game (the host's end, an error) leaves the
// recording written up to that point. `opening`, when given, runs on the
// machine first and is not recorded: the lobby of a hosted game, which is
// no part of the game a replay plays, and whose links hold the secrets that
// let guests in.
// `computer`: the computer players the game starts with (the command
// line's), written into the recording's header for the replay to start with.
void recordGame(Host& real, AudioSink* audio, replay::Output& output, const std::string& hostName,
                std::string& failure, const std::function<void(Machine&)>& opening = {},
                ComputerSeats computer = {});

// Plays a replay on `display`, or headless when it is nullptr; `onRound`
// hears a line for each round as it ends. `opening`, when given, runs on
// the machine first, with the display's keys (the lobby of a replay shown
// to guests).
replay::Outcome replayGame(Host* display, AudioSink* audio, const replay::Replay& replay,
                           const std::function<void(const std::string&)>& onRound,
                           const std::function<void(Machine&)>& opening = {});

}  // namespace rd
