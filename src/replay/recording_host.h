// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A host that stands between the game and a real host and writes down what
// the real host answers: the time of day at the start, the keys and the
// input point each reached the game at, and the times waits and idles
// returned at where they differ from the time asked for. It also writes a
// checkpoint (screen and random digests) every 32 ticks of a round and at
// every change of the screen outside rounds.
//
// The game sees the time as it stood after its last wait or idle: between
// two input points no time passes for it, as on the virtual host, so that
// what it computes depends only on what the recording holds. A wait that
// returns late by less than kLateness is taken as on time (the real host
// sleeps to absolute deadlines; its lateness is jitter); one that returns
// later, because the game or the machine was slow, moves the game's time to
// the real time, and the recording says so, so the game never falls behind;
// a return later than a second was a stall (the machine or the program
// stopped), whose rest is taken out of the host's time as the pacer takes
// out its own.
//
// The recording goes out in blocks, at least once a second and before any
// long wait, so that an end of any kind loses at most the last second and
// leaves a file that replays up to where it stopped. The first block goes
// out as soon as it holds a checkpoint: from then on the recording has
// started (Output::started), and a file recorded over takes its place.
//
// The real host puts its keys straight into the game's keyboard, which tells
// the recording host of each one it takes: a host inside that limits what
// it puts in by what waits there (the streaming host's few keys a guest)
// sees the game's own buffer. The keyboard also says when the game looks
// for keys: each look is an input point too, and a key put in between two
// of the hosts' hooks belongs to the next point, the look that finds it.
//
// A recording may begin after the machine has been used for something
// else first (the lobby of a hosted game): until begin(), everything passes
// through unwritten and the game's time stands at 0, where a replay starts.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_wrapper.h"
#include "platform/keyboard.h"
#include "replay/replay_format.h"
#include "replay/replay_output.h"
#include "replay/session_watch.h"

namespace rd {
class Rng;
}

namespace rd::replay {

// About 2 ms: later than this, a wait's return is written down.
inline constexpr Pit kLateness = kPitHz / 500;
// A block goes out once this much real time has passed since the last.
inline constexpr Pit kFlushInterval = kPitHz * 3 / 4;

class RecordingHost : public HostWrapper {
  public:
    // Writes the header at once; `hostName` names the real host in it.
    // `recording`: false to begin only at begin().
    // `computer`: the computer players the game's settings start with.
    RecordingHost(Host& inner, Output& output, std::string hostName, bool recording = true, ComputerSeats computer = {});
    // Writes what has not gone out yet.
    ~RecordingHost() override;
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The random generator to take checkpoints of (the Machine's).
    void watchRandom(const Rng& rng) { rng_ = &rng; }
    // From here on the game's session is written down; the machine's
    // keyboard starts afresh, as it does in the replay.
    void begin();
    // The game has ended: writes the end and everything left.
    void finish(Ending ending = Ending::exit);
    // Why the recording stopped before the session did ("" when it did not).
    std::string failure() const { return failure_; }
    const SessionWatch& watch() const { return watch_; }

    void attach(TextConsole& console, Keyboard& keyboard) override;
    void detach() override;
    Pit now() override { return now_; }
    Pit midnightOffset() const override { return midnight_; }
    void idle() override;
    void roundControls(const PlayerControls* controls, int players) override;
    // How the display shows the players is the real host's answer too (its
    // viewer may change it beside the game): written down where it is not
    // what the game last set or was last told, as of the next point.
    void setPlayerColours(PlayerColours choice) override;
    PlayerColours playerColours() override;

  protected:
    void waitStep(Pit t) override;

  private:
    // The point's checkpoint, if one is due.
    void check(std::uint64_t point);
    // Writes down the keys the real host gave the game in this point.
    void passKeys(std::uint64_t point);
    // The game looks for keys (a poll).
    void looked();
    void time(std::uint64_t point, Pit predicted, Pit actual);
    // How far past `asked` the game's time moves when the host comes back at
    // `actual`: as far, but never more than a recording holds (kMaxTimeJump,
    // a day for the first), the rest taken out of the host's time.
    Pit jumpPast(Pit asked, Pit actual);
    // The point's answers are all written down.
    void pointDone(std::uint64_t point);
    // Sends the waiting events, up to the points done so far.
    void flush();
    void flushIfDue();
    // The real host ended the session in the middle of a point.
    void endedByHost(std::uint64_t point);

    Output& output_;
    Writer writer_;
    SessionWatch watch_;
    const Rng* rng_ = nullptr;
    TextConsole* console_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    Pit midnight_ = 0;
    Pit now_ = 0;
    Pit lastFlush_ = 0;
    std::uint64_t done_ = 0;  // points whose answers are all written down
    bool finished_ = false;
    bool recording_ = true;
    bool timed_ = false;         // a time is written down
    bool checkpointed_ = false;  // a checkpoint is written down
    bool started_ = false;       // and out: the output holds a session that replays
    Pit keptUntil_ = 0;          // the game's time at the end of the last block out
    std::vector<KeyString> arrivals_;  // the keys of the point the real host is answering
    PlayerColours colours_ = PlayerColours::game;  // the answer a replay expects next
    std::string failure_;
};

}  // namespace rd::replay
