// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_session.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/session.h"
#include "replay/replay_format.h"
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

// The replay the page holds, if any can be read; why not, to the page.
std::optional<rd::replay::Replay> givenReplay() {
    const int size = rd_web_replay_size();
    if (size <= 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    rd_web_replay_copy(bytes.data());
    rd::replay::ReadResult read =
        rd::replay::read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!read.replay) rd_web_replay_refused(("the replay " + read.error).c_str());
    return std::move(read.replay);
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
    const std::optional<replay::Replay> given = givenReplay();
    Session session;
    if (given) {
        session.replay = &*given;
        session.onRound = [](const std::string& line) { rd_web_replay_round(line.c_str()); };
        session.parkInstead = [](const replay::Outcome& outcome) {
            rd_web_replay_ended(replay::describe(outcome).c_str(), outcome.ok() ? 1 : 0);
        };
    } else {
        session.record = &recording;
        session.hostName = "web";
    }
    const SessionEnd end = runSession(&host, audio, session);
    if (given) rd_web_replay_ended(end.report.c_str(), end.status == 0 ? 1 : 0);
}

}  // namespace rd
