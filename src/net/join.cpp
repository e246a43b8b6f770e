// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/join.h"

#include <algorithm>
#include <utility>

#include "platform/cp437.h"
#include "platform/text_console.h"
#include "text/join_texts.h"

namespace rd::net {

namespace {

// How often the screen and the sounds are looked at: a few times a tick.
constexpr Pit kLookEvery = kPitHz / 200;

// 1000 ms gives kPitHz ticks. TonePlayer::play() clamps negative times to zero before it calls
// this.
Pit msToPit(double ms) { return static_cast<Pit>(ms * static_cast<double>(kPitHz) / 1000.0); }

struct KeyControl {
    // The arrow keys start with a NUL byte, so the table gives their length of 2 explicitly; a
    // view made from the bare literal would end before its first character.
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

}  // namespace

std::optional<Control> controlForKey(const KeyString& key) {
    const std::string upperKey = upper(key);
    for (const KeyControl& k : kKeys) {
        if (upperKey == k.key) return k.control;
    }
    return std::nullopt;
}

// Brings the console to `screen` by touching only what differs. The width goes first, because the
// loop below addresses columns up to the new width.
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
            // Compared with what the console holds now, not with the last screen sent, so rows
            // that showNote() wrote over are put back by the same loop.
            if (console.charAt(row, col) == cell.ch && console.attrAt(row, col) == cell.attr) continue;
            console.locate(row, col);
            // The low four bits are the foreground and the next three the background: 0x1E gives
            // colour 14 on 1.
            console.setColor(cell.attr & 15, (cell.attr >> 4) & 7);
            console.print(std::string(1, static_cast<char>(cell.ch)));
        }
    }
}

// Fills each line with as many words as fit: "the host is here" at width 8 gives "the host" (3 + 1
// + 4 = 8) and "is here". Runs of spaces collapse into one, and empty text gives no lines. `width`
// must be at least 1, or the cutting loop below would never shorten the word.
std::vector<std::string> wrapWords(std::string_view text, int width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        std::string_view word = text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
        at = space == std::string_view::npos ? text.size() : space + 1;
        // A word of exactly `width` letters is left whole. Ten letters at width 4 become two full
        // lines, and the last two letters start a line that further words may join.
        while (static_cast<int>(word.size()) > width) {
            // A word longer than a row: cut, the only case that breaks a word.
            if (!line.empty()) lines.push_back(std::exchange(line, {}));
            lines.emplace_back(word.substr(0, static_cast<std::size_t>(width)));
            word = word.substr(static_cast<std::size_t>(width));
        }
        if (word.empty()) continue;
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) lines.push_back(std::exchange(line, {}));
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The first variable that is set and not empty decides alone, as POSIX orders them: with LC_ALL at
// "C" and LANG at "es_ES" the answer is English.
Language languageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value == nullptr || *value == '\0') continue;
        return std::string_view(value).starts_with("es") ? Language::spanish : Language::english;
    }
    return Language::english;
}

void TonePlayer::play(const std::vector<ScheduledTone>& tones, double nowLocalMs, Pit nowPit, AudioSink& sink) {
    for (const ScheduledTone& tone : tones) {
        // From the client's clock onto the sink's, both steady, counted from now.
        Pit start = nowPit + msToPit(std::max(0.0, tone.startMs - nowLocalMs));
        // A tone that began 20 ms ago and ends in 80 ms starts now and keeps its end. One that is
        // already over gets its end at nowPit, no later than its start, and is skipped below.
        const Pit end = nowPit + msToPit(std::max(0.0, tone.endMs - nowLocalMs));
        // lastEnd_ lasts from call to call, so a tone cannot overlap one scheduled in an earlier
        // batch.
        start = std::max(start, lastEnd_);
        if (end <= start) continue;
        sink.schedule(ToneSegment{tone.freqHz, start, end});
        lastEnd_ = end;
    }
}

namespace {

// What the bottom rows say over the host's screen, and how long for.
struct Note {
    const Bilingual* text = nullptr;
    int colour = 7;
    double untilMs = 0;  // 0: for as long as it holds
};

void showNote(TextConsole& console, const std::string& text, int colour) {
    const std::vector<std::string> lines = wrapWords(text, console.width());
    // One line goes on the bottom row and two on the last two rows. Of a longer text only the last
    // two lines are shown.
    int row = kRows - static_cast<int>(std::min<std::size_t>(lines.size(), 2)) + 1;
    for (std::size_t i = lines.size() > 2 ? lines.size() - 2 : 0; i < lines.size(); ++i, ++row) {
        std::string line = lines[i];
        // Padded to the full width, so that nothing of the host's screen shows beside the text.
        line.resize(static_cast<std::size_t>(console.width()), ' ');
        console.locate(row, 1);
        console.setColor(colour, 0);
        console.print(line);
    }
}

}  // namespace

// No value means that the note on show stays as it is, while any returned note, even a default
// one, replaces it. A duration left out means that the note holds until something replaces it.
std::optional<JoinNote> noteOnChange(std::optional<JoinSeen> before, JoinSeen now,
                                     const std::optional<Welcome>& welcome, bool seatGivenUp, bool haveScreen) {
    using State = GuestState;
    if (now.state == State::waiting) return JoinNote{&texts::kWaitingForHost, 14};
    if (now.state != State::joined) return std::nullopt;
    // True for the first welcome and for a return from waiting. Only then do the welcome's reason
    // and a given-up seat matter; later, while joined, the one change with its own note is a
    // spectator getting a seat.
    const bool arrived = !before || before->state != State::joined;
    if (!arrived) {
        if (before->seat == 0 && now.seat != 0) return JoinNote{&texts::kSeated, 10, 5000};
    } else if (seatGivenUp) {
        return JoinNote{&texts::kSeatGivenUp, 14, 5000};
    } else if (now.seat == 0 && welcome && welcome->reason == WelcomeReason::seatsFull) {
        return JoinNote{&texts::kSeatsFull, 7};
    } else if (now.seat != 0 && welcome && welcome->reason == WelcomeReason::resumed) {
        return JoinNote{&texts::kBackInSeat, 10, 3000};
    }
    if (!haveScreen) return JoinNote{&texts::kJoinedNoScreen, 15};
    return JoinNote{};
}

// One loop does it all by polling: take the new screen, tones and keys, leave if the game is over
// for this guest, then update the note and redraw if needed. Each way out is a break, so that the
// controls are handed back at the end.
JoinOutcome runJoin(Machine& machine, Client& client, AudioSink* sink, Language language) {
    TextConsole& console = machine.console;
    console.setWidth(80);
    console.setColor(7, 0);
    console.clear();
    const PlayerControls pads = padControls();
    machine.host.roundControls(&pads, 1);

    TonePlayer tones;
    std::vector<ScheduledTone> arrived;
    std::uint64_t version = 0;
    ScreenImage screen;
    bool haveScreen = false;
    std::optional<JoinSeen> shown;
    Note note{&texts::kJoining, 15};
    std::string noteShown;
    JoinOutcome outcome;
    for (;;) {
        const double now = client.localMs();
        // Read once a pass, so that all the checks below judge the same state even if the client
        // moves on meanwhile.
        const Client::State state = client.state();
        bool redraw = false;
        if (client.screenIfNewer(version, screen)) {
            haveScreen = true;
            redraw = true;
        }
        arrived.clear();
        client.takeScheduledTones(arrived);
        // Tones are taken from the client even without a sink, and then dropped. Both clocks are
        // read side by side here, because play() maps one onto the other from this moment; the
        // older `now` would shift the tones.
        if (sink != nullptr && !arrived.empty()) tones.play(arrived, client.localMs(), machine.host.now(), *sink);
        for (KeyString key = machine.keyboard.poll(); !key.empty(); key = machine.keyboard.poll()) {
            if (const std::optional<Control> control = controlForKey(key)) {
                // Keys from a keyboard come as presses only: each one is a press and a release.
                client.control(*control, true);
                client.control(*control, false);
            }
        }
        if (state == Client::State::ended) {
            const End end = *client.ended();
            outcome.message = end.text;
            if (end.status != 0) outcome.message += " (its status " + std::to_string(end.status) + ")";
            // A host that ended the game counts as success here whatever its own status was. With
            // status 3, the message ends in "(its status 3)" and this program still returns 0.
            outcome.status = end.reason == EndReason::hostEnded ? 0 : 1;
            break;
        }
        if (state == Client::State::failed) {
            outcome.message = client.failure();
            outcome.status = 1;
            break;
        }
        if (state == Client::State::lost) {
            // `shown` has not been updated in this pass, so it still tells whether this guest had
            // a seat at the last change.
            const Bilingual& why = shown && shown->seat > 0 ? texts::kSeatLost : texts::kHostLost;
            outcome.message = std::string(language == Language::spanish ? why.spanish : why.english);
            outcome.status = 1;
            break;
        }
        const int seat = client.seat();
        // Also true on the first pass, when `shown` is empty.
        if (!shown || state != shown->state || seat != shown->seat) {
            const std::optional<Welcome> welcome = client.welcome();
            const bool wantedSeat = welcome && welcome->reason == WelcomeReason::seatsFull;
            if (const std::optional<JoinNote> next =
                    noteOnChange(shown, {state, seat}, welcome, client.seatGivenUp(), haveScreen)) {
                // Turns a duration into a moment: 5000 ms at 12000 runs out at 17000. Zero stays
                // zero, which the expiry check below takes as no limit.
                note = {next->text, next->colour, next->forMs != 0 ? now + next->forMs : 0};
            }
            if (state == Client::State::joined) {
                machine.host.setTitle(seat != 0 ? "RATTLEDASH: player " + std::to_string(seat)
                         : wantedSeat ? "RATTLEDASH: watching (the seats are full)"
                                      : "RATTLEDASH: watching");
            }
            shown = JoinSeen{state, seat};
        }
        // Notes are told apart by the address of their text. This one is out of date as soon as a
        // first screen is there.
        if (note.text == &texts::kJoinedNoScreen && haveScreen) note = {};
        if (note.untilMs != 0 && now >= note.untilMs) note = {};
        const std::string noteText = note.text != nullptr ? say(*note.text, language) : std::string();
        // A note that changes or runs out needs a redraw even when the host has sent no new
        // screen.
        if (noteText != noteShown) {
            noteShown = noteText;
            redraw = true;
        }
        if (redraw) {
            // The host's screen, then the note over its bottom rows (which
            // the game leaves blank); without a note those rows are the host's again.
            if (haveScreen) showScreen(console, screen);
            else console.clear();
            if (!noteText.empty()) showNote(console, noteText, note.colour);
        }
        machine.host.waitUntil(machine.host.now() + kLookEvery);
    }
    // Withdrawn while `pads` still exists, since the host was given a pointer to it.
    machine.host.roundControls(nullptr, 0);
    return outcome;
}

}  // namespace rd::net
