// SPDX-License-Identifier: GPL-2.0-or-later
#include "flow/session.h"

#include <optional>
#include <random>

#include "computer/computer_host.h"
#include "flow/game.h"
#include "platform/machine.h"
#include "replay/recording_host.h"

namespace rd {

namespace {

// The computer players' own generators start from the machine's entropy:
// their choices never come from the game's generator, and a recording
// keeps their keys, not their seeds.
std::uint64_t computerSeed() {
    std::random_device entropy;
    return (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
}

// The session on `host`, shared or not: the replay, the game recorded, or
// the game.
SessionEnd play(Host* host, AudioSink* audio, const Session& session, const std::function<void(Machine&)>& opening) {
    if (session.replay != nullptr) {
        const replay::Outcome outcome =
            replayGame(host, audio, *session.replay, session.onRound, opening, session.parkInstead);
        return {outcome.ok() ? 0 : 1, replay::describe(outcome)};
    }
    if (session.record != nullptr) {
        SessionEnd end;
        recordGame(*host, audio, *session.record, session.hostName, end.report, opening, session.computer);
        end.status = end.report.empty() ? 0 : 1;
        return end;
    }
    Machine machine(*host, audio);
    if (opening) opening(machine);
    runGame(machine, session.computer);
    return {};
}

// Every way out of a shared session tells the guests, with the exit status
// it ends with, before the host closes.
SessionEnd playShared(Host* host, AudioSink* audio, const Session& session) {
    Sharing& sharing = *session.sharing;
    SessionEnd end;
    try {
        Host& shared = sharing.wrap(*host);
        // The lobby shows the seats the computer will play.
        if (session.replay == nullptr) shared.computerSeats(session.computer);
        AudioSink* sink = sharing.wrapSink(audio);
        end = play(&shared, sink, session, [&sharing](Machine& machine) { sharing.opening(machine); });
    } catch (const HostEnded& ended) {
        sharing.ended(ended.signal != 0 ? 128 + ended.signal : 0);
        throw;
    } catch (const HostLost&) {
        sharing.ended(1);
        throw;
    } catch (...) {
        sharing.ended(70);
        throw;
    }
    sharing.ended(0);
    return end;
}

}  // namespace

SessionEnd runSession(Host* host, AudioSink* audio, const Session& session) {
    std::optional<computer::ComputerHost> computers;
    if (session.replay == nullptr) host = &computers.emplace(*host, computerSeed());
    return session.sharing != nullptr ? playShared(host, audio, session) : play(host, audio, session, {});
}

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
                           const std::function<void(Machine&)>& opening,
                           const std::function<void(const replay::Outcome&)>& parkInstead) {
    replay::ReplayHost player(replay, display, !opening);
    player.onRound = onRound;
    player.parkInstead = parkInstead;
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
