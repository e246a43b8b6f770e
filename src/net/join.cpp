#include "net/join.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/text_console.h"

namespace rd::net {

namespace {

// A tone more than this late is dropped; one a little late still plays, shortened.
constexpr double kLateMs = 5;
// With every tone in time for this long, the delay comes down a little.
constexpr double kSettleMs = 5000;
constexpr double kGrowMs = 20;
constexpr double kShrinkMs = 5;

// How often the screen and the sounds are looked at: a few times a tick.
constexpr Pit kLookEvery = kPitHz / 200;

Pit msToPit(double ms) { return static_cast<Pit>(ms * static_cast<double>(kPitHz) / 1000.0); }

struct KeyControl {
    std::string_view key;
    Control control;
};

// Upper-cased, as the round compares keys: the arrows, then every player's usual keys.
constexpr KeyControl kKeys[] = {
    {{"\0H", 2}, Control::up},   {{"\0M", 2}, Control::right}, {{"\0P", 2}, Control::down},
    {{"\0K", 2}, Control::left}, {"\r", Control::action},     {" ", Control::action},
    {"\t", Control::action},     {"+", Control::action},      {"W", Control::up},
    {"D", Control::right},       {"X", Control::down},        {"A", Control::left},
    {"8", Control::up},          {"6", Control::right},       {"2", Control::down},
    {"4", Control::left},        {"U", Control::up},          {"K", Control::right},
    {"M", Control::down},        {"H", Control::left},
};

// The window's controller 1 in a "round": its d-pad gives the arrow keys and A gives Enter.
PlayerControls padControls() {
    PlayerControls controls;  // its strings start empty ("controls{}" crashes clang 14, and so clang-tidy)
    controls[1] = {KeyString{}, KeyString(kKeyUp), KeyString(kKeyRight), KeyString(kKeyDown), KeyString(kKeyLeft),
                   KeyString(kKeyEnter)};
    return controls;
}

void printLine(TextConsole& console, int row, int colour, const std::string& text) {
    console.locate(row, 1);
    console.setColor(colour, 0);
    std::string line;
    for (const char c : text) line += (c >= 0x20 && c <= 0x7E) ? c : '?';
    line.resize(80, ' ');
    console.print(line);
}

}  // namespace

std::optional<Control> controlForKey(const KeyString& key) {
    const std::string upperKey = upper(key);
    for (const KeyControl& k : kKeys) {
        if (upperKey == k.key) return k.control;
    }
    return std::nullopt;
}

void showScreen(TextConsole& console, const ScreenImage& screen) {
    if (console.width() != screen.width) console.setWidth(screen.width);
    for (int i = 0; i < 16; ++i) {
        if (console.palette(i) != screen.palette[static_cast<std::size_t>(i)]) {
            console.setPalette(i, screen.palette[static_cast<std::size_t>(i)]);
        }
    }
    for (int row = 1; row <= kRows; ++row) {
        for (int col = 1; col <= screen.width; ++col) {
            const Cell& cell = screen.at(row, col);
            if (console.charAt(row, col) == cell.ch && console.attrAt(row, col) == cell.attr) continue;
            console.locate(row, col);
            console.setColor(cell.attr & 15, (cell.attr >> 4) & 7);
            console.print(std::string(1, static_cast<char>(cell.ch)));
        }
    }
}

void TonePlayer::play(const std::vector<Tone>& tones, double hostToLocal, double nowLocalMs, Pit nowPit, AudioSink& sink) {
    bool late = false;
    for (const Tone& tone : tones) {
        // When this machine should sound it, on the client's clock, then on the sink's.
        const double startLocal = tone.startMs + hostToLocal + delayMs_;
        const double endLocal = tone.endMs + hostToLocal + delayMs_;
        if (startLocal < nowLocalMs - kLateMs) late = true;
        if (endLocal <= nowLocalMs) {
            ++dropped_;
            continue;
        }
        Pit start = nowPit + msToPit(std::max(startLocal, nowLocalMs) - nowLocalMs);
        const Pit end = nowPit + msToPit(endLocal - nowLocalMs);
        start = std::max(start, lastEnd_);
        if (end <= start) {
            ++dropped_;
            continue;
        }
        sink.schedule(ToneSegment{tone.freqHz, start, end});
        lastEnd_ = end;
    }
    if (late) {
        delayMs_ = std::min(kMaxDelayMs, delayMs_ + kGrowMs);
        lastLateMs_ = nowLocalMs;
    } else if (!tones.empty() && nowLocalMs - lastLateMs_ > kSettleMs && delayMs_ > kMinDelayMs) {
        delayMs_ = std::max(kMinDelayMs, delayMs_ - kShrinkMs);
        lastLateMs_ = nowLocalMs;
    }
}

JoinOutcome runJoin(Machine& machine, Client& client, AudioSink* sink) {
    TextConsole& console = machine.console;
    console.setWidth(80);
    console.setColor(7, 0);
    console.clear();
    printLine(console, 1, 15, "RATTLEDASH: joining a game...");
    const PlayerControls pads = padControls();
    machine.host.roundControls(&pads, 1);

    TonePlayer tones;
    std::vector<Tone> arrived;
    std::uint64_t version = 0;
    ScreenImage screen;
    Client::State shown = Client::State::connecting;
    JoinOutcome outcome;
    for (;;) {
        if (client.screenIfNewer(version, screen)) showScreen(console, screen);
        arrived.clear();
        client.takeTones(arrived);
        const std::optional<double> offset = client.hostToLocalMs();
        if (sink != nullptr && offset && !arrived.empty()) {
            tones.play(arrived, *offset, client.localMs(), machine.host.now(), *sink);
        }
        for (KeyString key = machine.keyboard.poll(); !key.empty(); key = machine.keyboard.poll()) {
            if (const std::optional<Control> control = controlForKey(key)) {
                // Keys from a keyboard come as presses only: each one is a press and a release.
                client.control(*control, true);
                client.control(*control, false);
            }
        }
        const Client::State state = client.state();
        if (state == Client::State::ended) {
            const End end = *client.ended();
            outcome.message = end.text;
            if (end.status != 0) outcome.message += " (its status " + std::to_string(end.status) + ")";
            outcome.status = end.reason == EndReason::hostEnded ? 0 : 1;
            break;
        }
        if (state == Client::State::failed) {
            outcome.message = client.failure();
            outcome.status = 1;
            break;
        }
        if (state != shown) {
            shown = state;
            const std::optional<Welcome> welcome = client.welcome();
            if (state == Client::State::joined && welcome) {
                machine.host.setTitle(welcome->role == Role::player ? "RATTLEDASH: player " + std::to_string(welcome->seat)
                         : welcome->reason == WelcomeReason::seatsFull ? "RATTLEDASH: watching (the seats are full)"
                                                                      : "RATTLEDASH: watching");
            }
            // Over the host's screen, the bottom row says the link is down while it is.
            if (state == Client::State::lost) printLine(console, 25, 14, "The connection to the host is lost: trying again...");
            if (state == Client::State::joined && version == 0) printLine(console, 1, 15, "RATTLEDASH: joined, waiting for the host's screen");
            if (state == Client::State::joined && version != 0) showScreen(console, screen);
        }
        machine.host.waitUntil(machine.host.now() + kLookEvery);
    }
    machine.host.roundControls(nullptr, 0);
    return outcome;
}

}  // namespace rd::net
