#include "flow/session.h"

#include "flow/game.h"
#include "platform/machine.h"
#include "replay/recording_host.h"

namespace rd {

void recordGame(Host& real, AudioSink* audio, replay::Output& output, const std::string& hostName,
                std::string& failure, const std::function<void(Machine&)>& opening, ComputerSeats computer) {
    replay::RecordingHost recorder(real, output, hostName, !opening, computer);
    {
        Machine machine(recorder, audio);
        recorder.watchRandom(machine.rng);
        if (opening) {
            opening(machine);
            recorder.begin();
        }
        runGame(machine, computer);
    }
    recorder.finish(replay::Ending::exit);
    failure = recorder.failure();
}

replay::Outcome replayGame(Host* display, AudioSink* audio, const replay::Replay& replay,
                           const std::function<void(const std::string&)>& onRound,
                           const std::function<void(Machine&)>& opening) {
    replay::ReplayHost player(replay, display, !opening);
    player.onRound = onRound;
    try {
        Machine machine(player, player.soundTo(audio));
        player.watchRandom(machine.rng);
        if (opening) {
            opening(machine);
            player.begin();
        }
        runGame(machine, ComputerSeats{replay.header.computerPlayers, replay.header.computerLevel});
        player.gameEnded();
    } catch (const replay::ReplayHost::Stop&) {
    }
    return player.outcome();
}

}  // namespace rd
