// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A whole session played on the virtual host through the recording host,
// as a player would: keys typed when the screen shows what they answer.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "flow/game.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "replay/recording_host.h"
#include "replay/replay_output.h"

namespace rd::replay::test {

inline const KeyString kUp = extendedKey(72);
inline const KeyString kRight = extendedKey(77);
inline const KeyString kDown = extendedKey(80);

inline bool shows(const TextConsole& screen, int row, int col, std::string_view utf8) {
    const std::string want = cp437(utf8);
    return screen.rowText(row).compare(static_cast<std::size_t>(col - 1), want.size(), want) == 0;
}

// One step of the session: when the screen shows what it waits for and the
// game has taken every key, its keys are typed.
struct Step {
    std::function<bool(const TextConsole&)> ready;
    std::vector<KeyString> keys;
    // Done to the real host first: what its viewer does beside the game.
    std::function<void(Host&)> beside = nullptr;
};

// Plays the session on a virtual host, through the recording host, into
// memory or into `to`. Some waits come back late, as on a busy machine.
class RecordedSession {
  public:
    // colours: how the real host's display shows the players at the start.
    explicit RecordedSession(std::deque<Step> steps, Output* to = nullptr, PlayerColours colours = PlayerColours::game)
        : steps_(std::move(steps)), to_(to) {
        host_.setPlayerColours(colours);
        host_.deadline = kPitHz * 600;
        host_.onIdle = [this] { look(); };
        host_.onWait = [this] {
            if (++waits_ % 97 == 0) host_.advance(kPitHz / 100);  // 10 ms late
            if (waits_ == stallAt) host_.advance(stall);
            look();
            growth_.push_back({host_.now(), output_.bytes().size()});
        };
    }

    // The wait that comes back `stall` late (the machine stopped), if any.
    int stallAt = 0;
    Pit stall = 0;
    // Host time that passes before the recording begins (a lobby).
    Pit lobby = 0;

    // Returns why the recording stopped before the session did ("" when it did not).
    std::string run() {
        RecordingHost recorder(host_, to_ != nullptr ? *to_ : output_, "virtual", lobby == 0);
        {
            Machine machine(recorder, nullptr);
            recorder.watchRandom(machine.rng);
            if (lobby != 0) {
                host_.advance(lobby);
                recorder.begin();
            }
            keyboard_ = &machine.keyboard;
            try {
                runGame(machine);
            } catch (const VirtualTimeExceeded&) {
                std::string screen;
                for (int row = 1; row <= 25; ++row) screen += host_.console().rowText(row) + "\n";
                ADD_FAILURE() << "stuck with " << steps_.size() << " steps to go at:\n" << screen;
            }
            keyboard_ = nullptr;
        }
        recorder.finish();
        EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps never came";
        return recorder.failure();
    }

    // What was recorded into memory.
    const std::string& bytes() const { return output_.bytes(); }
    // The longest stretch of host time in which nothing went out into memory.
    Pit longestSilence() const {
        Pit longest = 0;
        Pit since = 0;
        std::size_t size = 0;
        for (const auto& [at, bytes] : growth_) {
            if (bytes != size) {
                size = bytes;
                since = at;
            }
            longest = std::max(longest, at - since);
        }
        return longest;
    }

  private:
    // Keys go one at a time, each once the game has taken the last: a
    // recording host's keyboard drops what comes when it is full, as the
    // PC's does.
    void look() {
        if (keyboard_ == nullptr || host_.keysPending() > 0 || keyboard_->waiting() > 0) return;
        if (!typing_.empty()) {
            host_.type(typing_.front());
            typing_.pop_front();
            return;
        }
        if (steps_.empty() || !steps_.front().ready(host_.console())) return;
        if (steps_.front().beside) steps_.front().beside(host_);
        typing_.assign(steps_.front().keys.begin(), steps_.front().keys.end());
        steps_.pop_front();
        look();
    }

    VirtualHost host_{86395.0};  // the session passes midnight
    MemoryOutput output_;
    std::deque<Step> steps_;
    Output* to_;
    std::deque<KeyString> typing_;
    Keyboard* keyboard_ = nullptr;
    int waits_ = 0;
    std::vector<std::pair<Pit, std::size_t>> growth_;
};

inline bool menu(const TextConsole& s) { return s.width() == 80 && s.palette(0) == 63 && s.charAt(18, 34) == 16; }
// After "GO!!": the tick loop runs while row 1 is clear.
inline bool playing(const TextConsole& s) {
    return s.width() == 40 && shows(s, 5, 23, "PLAYER 1") && s.rowText(1).find_first_not_of(' ') == std::string::npos;
}

// English; Start; two players, 20 mice, stage 3; some steps of both
// players; Esc and Y; Exit.
inline std::deque<Step> roundAndQuit() {
    std::deque<Step> steps;
    steps.push_back({[](const TextConsole& s) { return shows(s, 8, 1, "2 = Español"); }, {"1"}});
    steps.push_back({menu, {"\r"}});
    std::vector<KeyString> setup = {"\r"};  // two players
    for (int i = 0; i < 43; ++i) setup.push_back(kDown);  // 450 down to 20
    setup.push_back("\r");
    setup.insert(setup.end(), {kRight, kRight, "\r"});  // stage 3
    steps.push_back({[](const TextConsole& s) { return s.width() == 40 && shows(s, 1, 1, "How many players?"); }, setup});
    steps.push_back({[](const TextConsole& s) { return shows(s, 1, 12, " R  E  A  D  Y  ? "); }, {"x"}});
    steps.push_back({[](const TextConsole& s) { return shows(s, 1, 18, "GO!!"); }, {}});
    steps.push_back({playing, {kRight, kDown, "D", "X", "\r", "\t"}});
    steps.push_back({playing, {kDown, kDown, "X", "X"}});
    // Some 100 ticks later, past a checkpoint or two.
    steps.push_back({[looks = 0](const TextConsole& s) mutable { return playing(s) && ++looks > 300; }, {"\x1b"}});
    steps.push_back({[](const TextConsole& s) { return shows(s, 1, 2, "QUIT GAME? [Y/N]"); }, {"y"}});
    steps.push_back({menu, {kUp, "\r"}});
    return steps;
}

}  // namespace rd::replay::test
