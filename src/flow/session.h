// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A session on an open host, whoever asks for it (the command line, the web
// page): the game as it is, the game recorded, or a replay of a recorded
// game in its place; any of them shared with guests first (hosted). One
// chooser for all, so that every way in wraps its hosts in the same order:
//
//   game:     Recording? -> Sharing? -> ComputerHost -> the host
//   replay:   ReplayHost -> Sharing? -> the host (or nothing, headless)
//
// The computer players' keys go into the keyboard below the recording and
// the guests' stream, so both see them as the keys the game took; a replay
// needs no computer player, its keys are in the file.
#include <functional>
#include <string>

#include "platform/audio_sink.h"
#include "platform/host.h"
#include "replay/replay_format.h"
#include "replay/replay_host.h"
#include "replay/replay_output.h"

namespace rd {

struct Machine;

// What a session is shared with, around the host it runs on: the guests of
// a hosted game.
class Sharing {
  public:
    virtual ~Sharing() = default;
    // The host and the sound the session runs on: `real`, shared. Once.
    virtual Host& wrap(Host& real) = 0;
    virtual AudioSink* wrapSink(AudioSink* real) = 0;
    // Runs on the machine before the session and is never recorded: the
    // lobby, which is no part of the game a replay plays, and whose links
    // hold the secrets that let guests in.
    virtual void opening(Machine& machine) = 0;
    // The session is over, with the exit status the program ends with (0;
    // 1 for a lost host; 128 + n for signal n; 70 for an internal error).
    virtual void ended(int status) = 0;
};

// What to play. With neither `record` nor `replay`, the game as it is.
struct Session {
    // The game recorded into this, `hostName` naming the real host in the
    // recording's header.
    replay::Output* record = nullptr;
    std::string hostName;
    // This replay played in the game's place (before `record`, if both).
    const replay::Replay* replay = nullptr;
    // The computer players the game starts with (a replay's come from its file).
    ComputerSeats computer;
    // A replay: a line for each round as it ends; and, where nothing can
    // catch a replay's end (the page's build), what shows how it went
    // instead, the display then keeping its last screen (ReplayHost::parkInstead).
    std::function<void(const std::string&)> onRound;
    std::function<void(const replay::Outcome&)> parkInstead;
    // Shared with guests, or nullptr.
    Sharing* sharing = nullptr;
};

// How a session went.
struct SessionEnd {
    int status = 0;  // 0, or 1 for a replay that departs or a recording that stopped
    // A replay: how it went (replay::describe); a recording: why it stopped,
    // or "" when it did not.
    std::string report;
};

// Runs the session on `host`; nullptr plays a replay headless, as fast as it
// goes. Whatever ends the session early (HostEnded, HostLost, an error)
// passes through, after a shared session has told its guests.
SessionEnd runSession(Host* host, AudioSink* audio, const Session& session);

// The session's two halves, for the callers that build their own hosts
// around them (tests, benchmarks):
//
// Plays the game on `real`, recording it into `output` (`hostName` goes in
// the header). A recording that could not be written on says why in
// `failure`. Whatever ends the game (the host's end, an error) leaves the
// recording written up to that point. `opening`, when given, runs on the
// machine first and is not recorded. `computer`: the computer players the
// game starts with, written into the header for the replay to start with.
void recordGame(Host& real, AudioSink* audio, replay::Output& output, const std::string& hostName,
                std::string& failure, const std::function<void(Machine&)>& opening = {},
                ComputerSeats computer = {});

// Plays a replay on `display`, or headless when it is nullptr; `onRound`
// hears a line for each round as it ends. `opening`, when given, runs on
// the machine first, with the display's keys (the lobby of a replay shown
// to guests). `parkInstead`: as in Session.
replay::Outcome replayGame(Host* display, AudioSink* audio, const replay::Replay& replay,
                           const std::function<void(const std::string&)>& onRound,
                           const std::function<void(Machine&)>& opening = {},
                           const std::function<void(const replay::Outcome&)>& parkInstead = {});

}  // namespace rd
