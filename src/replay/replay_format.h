// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A replay file: what a host answered the game, so that the same session
// can be played again to the tick (docs/replays.md describes the bytes).
//
// The game asks its host at three kinds of input point: a wait, an idle
// and a look for keys. A replay numbers those points from 0 and keeps, for
// the few points where the answer was not the predictable one, what the
// host answered: the time after the point when it was not the time asked
// for, and the keys that arrived there. Checkpoints (a digest of the text
// screen and one of the random state) say what the game showed at a
// point, so that a replay that goes another way stops where it departs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/pit_time.h"
#include "platform/player_colours.h"

namespace rd::replay {

inline constexpr std::string_view kMagic = "RDREPLAY";
// The newest format this build reads. A recording whose session starts with
// computer players (--computer-players) is of version 2, which adds them to
// the header; every other recording is of version 1, as it always was.
// The players' colours a display was asked for (Event::Kind::colours) are a
// record of their own, in files of any version.
inline constexpr std::uint8_t kFormatVersion = 2;
// No block is larger (the writer flushes one about every second).
inline constexpr std::size_t kMaxBlockBytes = 1 << 20;
// No replay file is larger: some 100 hours of a busy round.
inline constexpr std::size_t kMaxFileBytes = 64u << 20;
inline constexpr std::size_t kMaxNameBytes = 64;

// What a real session can put in a file, which the reader and the replay
// host hold every recording to, so that nothing in a file passed around can
// make a replay spin, overflow or stop answering its keys:
// - A block covers the input points of less than a second or so of the
//   session: a few hundred at the most (a round with captures), more only
//   with the keys that come in them, each of which costs bytes. A block
//   claims at most kQuietPointsPerBlock points and kPointsPerByte more for
//   each byte of its records, so a replay's work grows with its file.
inline constexpr std::uint64_t kQuietPointsPerBlock = 4096;
inline constexpr std::uint64_t kPointsPerByte = 4;
// - The recording moves the game's time at an input point by at most
//   kMaxTimeJump beyond what the game asked for: a wait or idle that comes
//   back later than that was a stall (the machine or the program stopped,
//   a terminal stopped reading), whose rest the recording host takes out
//   of the host's time, as the pacer takes out a stall of its own. An idle
//   that a key ends comes back at most one clock tick early. The first time
//   record alone may move it by up to a day: a recording that begins after
//   a lobby starts at the lobby's end.
inline constexpr Pit kMaxTimeJump = kPitHz;
// - A block spans at most this much of the session's time: the writer sends
//   one at least every 0.75 s and after any wait that reaches past that,
//   and no wait of the game lasts longer than its longest tune (about a
//   second: the blocks of the golden replays span 0.95 s at the most).
inline constexpr Pit kMaxBlockSpan = 10 * kPitHz;

struct Header {
    std::uint8_t formatVersion = 1;  // the writer chooses it: 2 with computer players, else 1
    std::string gameVersion;  // RD_VERSION of the build that recorded
    std::string hostName;     // "terminal", "window", "web", "virtual"
    Pit midnightOffset = 0;   // the time of day at host time 0
    // The computer players the session's settings start with (version 2):
    // how many (0..4) and at what level (1..3).
    int computerPlayers = 0;
    int computerLevel = 2;
};

// How a recorded session ended, when the recording saw it end.
enum class Ending : std::uint8_t {
    exit = 1,     // the game ended (the main menu's Exit)
    stopped = 2,  // the host ended it: the window closed, Ctrl+C or a signal in the window
};

struct Event {
    enum class Kind : std::uint8_t {
        time = 1,        // the host time after the point: predicted + delta
        key = 2,         // a key reached the keyboard at the point
        checkpoint = 4,  // the screen and random digests at the point
        end = 5,         // the session ended at the point
        reached = 6,     // the recording went this far (the end of each block)
        colours = 7,     // how the display showed the players, asked before the point
    };
    Kind kind = Kind::time;
    std::uint64_t point = 0;
    std::int64_t delta = 0;  // time
    KeyString key;           // key
    std::uint32_t screen = 0;  // checkpoint
    std::uint32_t random = 0;  // checkpoint
    Ending ending = Ending::exit;  // end
    PlayerColours colours = PlayerColours::game;  // colours
    friend bool operator==(const Event&, const Event&) = default;
};

struct Replay {
    Header header;
    std::vector<Event> events;  // in order of point, then as recorded
    // The blocks, in order: a block holds the answers of the points from
    // the one before's up to the point it reached.
    struct Block {
        std::uint64_t reached = 0;
        std::size_t events = 0;  // of `events`, after those of the blocks before
        friend bool operator==(const Block&, const Block&) = default;
    };
    std::vector<Block> blocks;
    // The last point the recording is known to have reached.
    std::uint64_t lastPoint = 0;
    std::optional<Ending> ending;
};

// Builds the bytes of a replay: the header at once, then blocks of events.
class Writer {
  public:
    explicit Writer(const Header& header);

    // The header's bytes, written first.
    const std::string& headerBytes() const { return header_; }

    void time(std::uint64_t point, std::int64_t delta);
    void key(std::uint64_t point, const KeyString& key);
    void checkpoint(std::uint64_t point, std::uint32_t screen, std::uint32_t random);
    void end(std::uint64_t point, Ending ending);
    void colours(std::uint64_t point, PlayerColours colours);

    // Events are waiting to go out.
    bool pending() const { return !body_.empty(); }
    // The waiting events as one block ending at `reached` (a point the
    // recording has got to), or "" when nothing waits.
    std::string takeBlock(std::uint64_t reached);

  private:
    void open(Event::Kind kind, std::uint64_t point);

    std::string header_;
    std::string body_;
    std::uint64_t lastPoint_ = 0;
};

// Reads a whole replay file's bytes. On failure, the reason in one line
// (to follow the file's name: "cannot be read: ..." style).
struct ReadResult {
    std::optional<Replay> replay;
    std::string error;
};
ReadResult read(std::string_view bytes);

// Little helpers the format is made of, for tests and the fuzzer.
std::uint32_t crc32(std::string_view bytes);
void putVarint(std::string& out, std::uint64_t value);

}  // namespace rd::replay
