// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The messages between the host and its guests (docs/remote-play.md): what
// each holds, and their bytes both ways. Every decoder takes any bytes and
// either gives a well-formed message or nothing; nothing it is given makes
// it read, allocate or loop beyond the message's own bounded size.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "net/token.h"
#include "net/wire.h"

namespace rd::net {

inline constexpr unsigned kProtocolVersion = 2;
inline constexpr std::size_t kMaxClientMessage = 64;
inline constexpr std::size_t kMaxHostMessage = 8192;
inline constexpr std::size_t kMaxNameLength = 16;
inline constexpr int kGuestSeats = 3;  // seats 2, 3 and 4; seat 1 is the host's keyboard
inline constexpr std::size_t kMaxTonesPerMessage = 255;

enum class MessageType : std::uint8_t {
    hello = 0x01,
    control = 0x02,
    pong = 0x03,
    welcome = 0x81,
    screen = 0x82,
    tones = 0x83,
    seats = 0x84,
    ping = 0x85,
    end = 0x86,
    yourSeat = 0x87,
    bundle = 0x88,
};

// ---- Client to host ----

struct Hello {
    unsigned version = kProtocolVersion;
    Token token;
    Token resume;  // zero for none
    std::string name;
    friend bool operator==(const Hello&, const Hello&) = default;
};

// 1 up, 2 right, 3 down, 4 left, 5 action, as the round counts a player's controls.
enum class Control : std::uint8_t { up = 1, right = 2, down = 3, left = 4, action = 5 };

struct ControlChange {
    Control control = Control::up;
    bool pressed = false;
    friend bool operator==(const ControlChange&, const ControlChange&) = default;
};

struct Pong {
    std::uint32_t sequence = 0;
    friend bool operator==(const Pong&, const Pong&) = default;
};

using ClientMessage = std::variant<Hello, ControlChange, Pong>;

Bytes encode(const ClientMessage& message);
// Nothing for anything that is not exactly one message of the protocol.
std::optional<ClientMessage> decodeClientMessage(std::span<const std::uint8_t> bytes);

// ---- Host to client ----

enum class Role : std::uint8_t { player = 1, spectator = 2 };
enum class WelcomeReason : std::uint8_t { asAsked = 0, seatsFull = 1, resumed = 2 };

struct Welcome {
    unsigned version = kProtocolVersion;
    Role role = Role::spectator;
    int seat = 0;  // 2..4, 0 for a spectator
    WelcomeReason reason = WelcomeReason::asAsked;
    Token resume;
    double hostMs = 0;
    friend bool operator==(const Welcome&, const Welcome&) = default;
};

struct Tone {
    double startMs = 0;
    double endMs = 0;
    float freqHz = 0;
    friend bool operator==(const Tone&, const Tone&) = default;
};

struct Tones {
    std::vector<Tone> tones;
    friend bool operator==(const Tones&, const Tones&) = default;
};

// computer: the computer plays the seat until a guest takes it; its name
// is the level ("easy", "normal", "hard").
enum class SeatState : std::uint8_t { free = 0, hostKeyboard = 1, guest = 2, away = 3, computer = 4 };

struct SeatInfo {
    SeatState state = SeatState::free;
    std::string name;
    friend bool operator==(const SeatInfo&, const SeatInfo&) = default;
};

struct Seats {
    std::array<SeatInfo, 4> seats{};  // seats 1..4
    unsigned spectators = 0;
    friend bool operator==(const Seats&, const Seats&) = default;
};

struct Ping {
    std::uint32_t sequence = 0;
    double hostMs = 0;
    friend bool operator==(const Ping&, const Ping&) = default;
};

enum class EndReason : std::uint8_t {
    hostEnded = 1,
    wrongToken = 2,
    full = 3,
    takenOver = 4,
    wrongVersion = 5,
    lockedOut = 6,  // wrong links from this address: the text says for how long
};

struct End {
    EndReason reason = EndReason::hostEnded;
    std::int32_t status = 0;
    std::string text;
    friend bool operator==(const End&, const End&) = default;
};

// The text each end reason carries, and the WebSocket close code that follows it.
const char* endText(EndReason reason);
std::uint16_t endCloseCode(EndReason reason);

// A screen message stays as its bytes: net/screen_diff.h reads and writes it.
struct ScreenBytes {
    Bytes bytes;
    friend bool operator==(const ScreenBytes&, const ScreenBytes&) = default;
};

// This client's seat, after the welcome and whenever it changes (a seat
// that freed for a guest that was watching): the seat (2..4, 0 none), its
// resume token (zero for none), and how long the host keeps a seat for its
// token once it is away.
inline constexpr std::uint32_t kDefaultSeatHold = 60000;
struct YourSeat {
    int seat = 0;
    Token resume;
    std::uint32_t holdMs = kDefaultSeatHold;
    friend bool operator==(const YourSeat&, const YourSeat&) = default;
};

// Several host messages in one, each as it would come alone (never a
// bundle): a spectator's screens a few ticks at a time, with their times.
inline constexpr std::size_t kMaxBundled = 255;
struct Bundle {
    std::vector<Bytes> messages;
    friend bool operator==(const Bundle&, const Bundle&) = default;
};

using HostMessage = std::variant<Welcome, ScreenBytes, Tones, Seats, Ping, End, YourSeat, Bundle>;

Bytes encode(const HostMessage& message);
std::optional<HostMessage> decodeHostMessage(std::span<const std::uint8_t> bytes);

// A guest's name: at most 16 bytes of printable ASCII.
bool validName(std::string_view name);

}  // namespace rd::net
