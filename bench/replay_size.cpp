// SPDX-License-Identifier: GPL-2.0-or-later
// What a recording costs and how fast it replays: a whole session on the
// virtual host through the recording host (a minute in the menu, then a
// minute of a busy four-player round with 450 mice and the cat, every
// player pressing a key about twice a second), the bytes written in each
// minute, then the session replayed headless and timed.
//
//   build/release/bench/replay_size [--replays 20]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flow/game.h"
#include "flow/session.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "replay/recording_host.h"
#include "replay/replay_format.h"

namespace {

using namespace rd;

// Columns count from 1, so column 12 compares from index 11 of the row. A row that ends partway
// through the text compares unequal.
bool shows(const TextConsole& s, int row, int col, std::string_view text) {
    return s.rowText(row).compare(static_cast<std::size_t>(col - 1), text.size(), text) == 0;
}
// All three marks must hold at once, because phases 1, 3 and 8 start measuring or type keys on the
// strength of this test.
bool menu(const TextConsole& s) { return s.width() == 80 && s.palette(0) == 63 && s.charAt(18, 34) == 16; }

// Plays the session from inside the game's own waits: there is no second thread, and look() moves
// on by what the console shows, usually by one phase per call. Both minutes share phaseStart and
// bytesAtStart, so one has to be closed before the next is opened.
struct RecordingRig {
    VirtualHost host{40000.0};
    replay::MemoryOutput output;
    Keyboard* keyboard = nullptr;
    std::vector<KeyString> typing;
    int phase = 0;
    Pit phaseStart = 0;
    std::size_t bytesAtStart = 0;
    std::size_t menuBytes = 0, roundBytes = 0;
    Pit nextKey = 0;
    unsigned keyCount = 0, roundKeys = 0;

    void type(std::vector<KeyString> keys) { typing.insert(typing.end(), keys.begin(), keys.end()); }

    void look() {
        const TextConsole& s = host.console();
        // Nothing happens until main has set the keyboard, nor while an earlier key is still on
        // its way or unread. Queued keys therefore reach the game one at a time, and the phases
        // stand still until the queue is empty.
        if (keyboard == nullptr || host.keysPending() > 0 || keyboard->waiting() > 0) return;
        if (!typing.empty()) {
            host.type(typing.front());
            typing.erase(typing.begin());
            return;
        }
        const Pit now = host.now();
        switch (phase) {
            case 0:
                if (shows(s, 8, 1, "2 = Espa")) type({"1"}), ++phase;
                break;
            case 1:  // the first menu: a minute left alone (the intro plays again every 10 s)
                if (menu(s)) phaseStart = now, bytesAtStart = output.bytes().size(), ++phase;
                break;
            case 2:
                // Measured in the host's virtual time, so the minute does not depend on how fast
                // the machine runs.
                if (now - phaseStart >= 60 * kPitHz) {
                    menuBytes = output.bytes().size() - bytesAtStart;
                    ++phase;
                }
                break;
            case 3:
                // The minute may end while the intro is playing, so the keys wait until the menu
                // is back.
                if (menu(s)) {
                    // After the menu's Enter, two presses of key 77 raise the offered 2 players to
                    // 4; the last three Enters accept the players, the offered 450 mice and the
                    // first stage.
                    std::vector<KeyString> keys = {"\r", extendedKey(77), extendedKey(77), "\r", "\r", "\r"};
                    type(keys);
                    ++phase;
                }
                break;
            case 4:
                if (shows(s, 1, 12, " R  E  A  D  Y  ? ")) type({"x"}), ++phase;
                break;
            case 5:
                if (shows(s, 1, 18, "GO!!")) ++phase;
                break;
            case 6:
                // The round's minute starts once the GO!! text has left row 1, which keeps the
                // countdown out of its bytes.
                if (s.rowText(1).find_first_not_of(' ') == std::string::npos) {
                    phaseStart = now, bytesAtStart = output.bytes().size(), nextKey = now, ++phase;
                }
                break;
            case 7: {
                // The phase also ends when the screen leaves 40 columns, which means the round is
                // no longer showing.
                if (now - phaseStart >= 60 * kPitHz || s.width() != 40) {
                    roundBytes = output.bytes().size() - bytesAtStart;
                    type({"\x1b", "y"});
                    ++phase;
                    break;
                }
                if (now < nextKey) break;
                // Eight presses a second, the four players in turn, walking and laying arrows.
                static const char* keys[4][5] = {{"\0H", "\0M", "\0P", "\0K", "\r"},
                                                 {"W", "D", "X", "A", "\t"},
                                                 {"8", "6", "2", "4", "+"},
                                                 {"U", "K", "M", "H", " "}};
                const unsigned player = keyCount % 4;
                // Each turn moves a player on by 7, which is 2 modulo 5, so five turns use all
                // five controls. Player 0 takes 0, 2, 4, 1, 3; at keyCount 4 the sum is 1 * 7 + 0
                // = 7, giving control 2.
                const unsigned control = (keyCount / 4 * 7 + player) % 5;
                const char* key = keys[player][control];
                // A leading NUL marks an extended key whose code is the second byte; read as a
                // plain C string it would be empty.
                host.type(key[0] == '\0' ? extendedKey(static_cast<unsigned char>(key[1])) : KeyString(key));
                ++keyCount;
                ++roundKeys;
                // Counted from this press, not from the planned time, so a late look delays the
                // following keys instead of bunching them.
                nextKey = now + kPitHz / 8;
                break;
            }
            case 8:
                if (menu(s)) type({extendedKey(72), "\r"}), ++phase;
                break;
            default: break;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    int replays = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--replays") == 0 && i + 1 < argc) replays = std::atoi(argv[++i]);
    }
    RecordingRig session;
    session.host.deadline = kPitHz * 3600;
    session.host.onWait = [&] { session.look(); };
    session.host.onIdle = [&] { session.look(); };
    {
        replay::RecordingHost recorder(session.host, session.output, "virtual");
        {
            // The game talks to the recorder, which wraps the virtual host; the inner scope
            // destroys the machine before the recording is finished.
            Machine machine(recorder, nullptr);
            recorder.watchRandom(machine.rng);
            session.keyboard = &machine.keyboard;
            runGame(machine);
            // Cleared while the machine still exists, so a later callback cannot reach a destroyed
            // keyboard.
            session.keyboard = nullptr;
        }
        recorder.finish();
    }
    const Pit length = session.host.now();
    std::printf("session: %.1f s of game time, %zu bytes in all\n", pitToSeconds(length), session.output.bytes().size());
    std::printf("a minute in the menu, left alone: %.2f KB\n", session.menuBytes / 1000.0);
    std::printf("a minute of a four-player round, 450 mice, the cat, %u key presses: %.2f KB\n", session.roundKeys,
                session.roundBytes / 1000.0);

    const replay::ReadResult read = replay::read(session.output.bytes());
    if (!read.replay) {
        std::fprintf(stderr, "replay_size: %s\n", read.error.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    replay::Outcome outcome;
    for (int i = 0; i < replays; ++i) outcome = replayGame(nullptr, nullptr, *read.replay, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s\n", replay::describe(outcome).c_str());
    // Game time over real time: 20 runs of a 150 s session in 2 s make 20 * 150 / 60 / 2 = 25 game
    // minutes a second.
    std::printf("headless replay: %d runs in %.3f s, %.1f game minutes a second\n", replays, seconds,
                replays * pitToSeconds(length) / 60.0 / seconds);
    return outcome.ok() ? 0 : 1;
}
