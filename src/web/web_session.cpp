#include "web/web_session.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "computer/computer_host.h"
#include "flow/game.h"
#include "platform/machine.h"
#include "replay/recording_host.h"
#include "replay/replay_format.h"
#include "replay/replay_host.h"
#include "replay/replay_output.h"

extern "C" {
// The replay the page holds (replay_bridge.js): its size in bytes, 0 when
// there is none, and a copy of its bytes into `to`.
int rd_web_replay_size();
void rd_web_replay_copy(std::uint8_t* to);
// How a replay went ("57 of 57 checkpoints matched; ..."); ok when it
// matched. A line for each round as it ends, before.
void rd_web_replay_ended(const char* line, int ok);
void rd_web_replay_round(const char* line);
// The replay the page holds cannot be read: why, in one line.
void rd_web_replay_refused(const char* why);
}

namespace {

rd::replay::MemoryOutput recording;

void playReplay(rd::Host& host, rd::AudioSink* audio, const rd::replay::Replay& file) {
    rd::replay::ReplayHost player(file, &host);
    player.onRound = [](const std::string& line) { rd_web_replay_round(line.c_str()); };
    player.parkInstead = [](const rd::replay::Outcome& outcome) {
        rd_web_replay_ended(rd::replay::describe(outcome).c_str(), outcome.ok() ? 1 : 0);
    };
    rd::Machine machine(player, player.soundTo(audio));
    player.watchRandom(machine.rng);
    rd::runGame(machine, rd::ComputerSeats{file.header.computerPlayers, file.header.computerLevel});
    player.gameEnded();
    rd_web_replay_ended(rd::replay::describe(player.outcome()).c_str(), player.outcome().ok() ? 1 : 0);
}

}  // namespace

extern "C" {
// The recording so far, for the page to save: a valid replay up to its
// last block (at most about a second old).
EMSCRIPTEN_KEEPALIVE const char* rd_web_recording() { return recording.bytes().data(); }
EMSCRIPTEN_KEEPALIVE int rd_web_recording_size() { return static_cast<int>(recording.bytes().size()); }
}

namespace rd {

void runWebSession(Host& host, AudioSink* audio) {
    if (const int size = rd_web_replay_size(); size > 0) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        rd_web_replay_copy(bytes.data());
        const replay::ReadResult read =
            replay::read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (read.replay) {
            playReplay(host, audio, *read.replay);
            return;
        }
        rd_web_replay_refused(("the replay " + read.error).c_str());
    }
    // The computer players (set in Options) enter their keys under the
    // recording, which keeps them as the keys the game took.
    std::random_device entropy;
    computer::ComputerHost computers(host, (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
    replay::RecordingHost recorder(computers, recording, "web");
    {
        Machine machine(recorder, audio);
        recorder.watchRandom(machine.rng);
        runGame(machine);
    }
    recorder.finish();
}

}  // namespace rd
