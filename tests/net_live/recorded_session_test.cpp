// SPDX-License-Identifier: GPL-2.0-or-later
// A hosted game with a guest in seat 2, recorded as `--host --record` records
// it, then replayed headless: the replay shows the same screens one after
// the other, every tick of the round included, and matches every
// checkpoint; the guest's keys are in the recording as the keys the game
// took; the lobby, and its links with their secrets, are not.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "flow/game.h"
#include "flow/session.h"
#include "net/hosting.h"
#include "net_live/live_server.h"
#include "platform/cp437.h"
#include "platform/host_wrapper.h"
#include "platform/machine.h"
#include "platform/text_console.h"
#include "platform/virtual_host.h"
#include "replay/replay_format.h"
#include "replay/replay_host.h"

namespace rd::net::live {
namespace {

const KeyString kRight = extendedKey(77);
const KeyString kDown = extendedKey(80);
const KeyString kUp = extendedKey(72);

bool shows(const TextConsole& screen, int row, int col, std::string_view utf8) {
    const std::string want = cp437(utf8);
    return screen.rowText(row).compare(static_cast<std::size_t>(col - 1), want.size(), want) == 0;
}
bool menu(const TextConsole& s) { return s.width() == 80 && s.palette(0) == 63 && s.charAt(18, 34) == 16; }
bool playing(const TextConsole& s) {
    return s.width() == 40 && shows(s, 5, 23, "PLAYER 1") && s.rowText(1).find_first_not_of(' ') == std::string::npos;
}

bool same(const ScreenImage& a, const ScreenImage& b) {
    return a.width == b.width && a.palette == b.palette && a.border == b.border && a.cells == b.cells;
}

// The screens a game showed, one after the other, each once.
struct ScreenLog {
    std::vector<ScreenImage> screens;
    std::size_t inRounds = 0;  // how many of them were a round's (40 columns, the panel)
    void look(const TextConsole& console) {
        const ScreenImage image = console.image();
        if (!screens.empty() && same(screens.back(), image)) return;
        screens.push_back(image);
        if (shows(console, 5, 23, "PLAYER 1")) ++inRounds;
    }
};

// The virtual host, its time also read on the network's thread (the
// guests' server stamps what it sends with the host's time).
class SharedTimeHost : public VirtualHost {
  public:
    Pit now() override { return shared_.load(); }
    void idle() override {
        VirtualHost::idle();
        shared_ = VirtualHost::now();
    }

  protected:
    void waitStep(Pit t) override {
        VirtualHost::waitStep(t);
        shared_ = VirtualHost::now();
    }

  private:
    std::atomic<Pit> shared_{0};
};

// A host that passes everything on to the replay, and logs each screen at
// the same points as the hosted game's log does: every wait and idle.
class LoggingHost : public HostWrapper {
  public:
    LoggingHost(Host& inner, ScreenLog& log) : HostWrapper(inner), log_(log) {}
    void attach(TextConsole& console, Keyboard& keyboard) override {
        console_ = &console;
        HostWrapper::attach(console, keyboard);
    }
    void idle() override {
        log_.look(*console_);
        HostWrapper::idle();
    }

  protected:
    void waitStep(Pit t) override {
        log_.look(*console_);
        HostWrapper::waitStep(t);
    }

  private:
    ScreenLog& log_;
    TextConsole* console_ = nullptr;
};

// One step of the session: once the screen shows what it waits for and the
// game has taken every key, `act` runs (a guest's doing, on the game's
// thread, so the game waits for it) and the host's keys are typed.
struct Step {
    std::function<bool(const TextConsole&)> ready;
    std::vector<KeyString> keys;
    std::function<void()> act = {};
};

TEST(RecordedHosting, TheReplayShowsEveryScreenTheHostedGameShowedWithTheGuestsKeys) {
    SharedTimeHost host;
    host.deadline = kPitHz * 900;
    std::string error;
    const std::unique_ptr<Hosting> hosting = Hosting::start("127.0.0.1:0", {}, error);
    ASSERT_TRUE(hosting) << error;
    ClientOptions guestOptions;
    ASSERT_TRUE(parseGuestLink(hosting->server().playerLink(), guestOptions.link, error)) << error;
    guestOptions.name = "ana";
    std::unique_ptr<Client> guest;

    // The guest's control has reached the game's side, where the next look
    // for keys takes it (the game waits meanwhile: this runs on its thread).
    const auto guestPresses = [&](Control control, bool pressed) {
        const std::size_t waiting = hosting->feed().controlsWaiting();
        guest->control(control, pressed);
        ASSERT_TRUE(waitFor([&] { return hosting->feed().controlsWaiting() > waiting; })) << "the guest's control never came";
    };
    std::deque<Step> steps;
    steps.push_back({[&](const TextConsole& s) { return shows(s, 25, 30, "Press any key to start"); },
                     {" "},
                     [&] {
                         guest = std::make_unique<Client>(guestOptions);
                         ASSERT_TRUE(waitFor([&] { return hosting->feed().seats().seats[1].state == SeatState::guest; }))
                             << "the guest never took seat 2";
                     }});
    steps.push_back({[](const TextConsole& s) { return shows(s, 8, 1, "2 = Español"); }, {"1"}});
    steps.push_back({menu, {"\r"}});
    std::vector<KeyString> setup = {"\r"};  // two players
    for (int i = 0; i < 43; ++i) setup.push_back(kDown);  // 450 down to 20 mice
    setup.push_back("\r");
    setup.insert(setup.end(), {kRight, kRight, "\r"});  // stage 3
    steps.push_back({[](const TextConsole& s) { return s.width() == 40 && shows(s, 1, 1, "How many players?"); }, setup});
    steps.push_back({[](const TextConsole& s) { return shows(s, 1, 12, " R  E  A  D  Y  ? "); }, {"x"}});
    steps.push_back({playing, {kRight, "\r"}, [&] { guestPresses(Control::down, true); }});
    // Held for some ticks: the host repeats it as the seat's key.
    steps.push_back({[looks = 0](const TextConsole& s) mutable { return playing(s) && ++looks > 100; },
                     {kDown},
                     [&] { guestPresses(Control::down, false); }});
    steps.push_back({[looks = 0](const TextConsole& s) mutable { return playing(s) && ++looks > 20; },
                     {},
                     [&] {
                         guestPresses(Control::right, true);
                         guestPresses(Control::right, false);
                         guestPresses(Control::action, true);
                         guestPresses(Control::action, false);
                     }});
    steps.push_back({[looks = 0](const TextConsole& s) mutable { return playing(s) && ++looks > 200; }, {"\x1b"}});
    steps.push_back({[](const TextConsole& s) { return shows(s, 1, 2, "QUIT GAME? [Y/N]"); }, {"y"}});
    steps.push_back({menu, {kUp, "\r"}});

    ScreenLog hosted;
    bool lobbyOver = false;
    Keyboard* keyboard = nullptr;
    std::deque<KeyString> typing;
    const auto look = [&] {
        if (lobbyOver) hosted.look(host.console());
        if (keyboard == nullptr || host.keysPending() > 0 || keyboard->waiting() > 0) return;
        if (!typing.empty()) {
            host.type(typing.front());
            typing.pop_front();
            return;
        }
        if (steps.empty() || !steps.front().ready(host.console())) return;
        if (steps.front().act) steps.front().act();
        typing.assign(steps.front().keys.begin(), steps.front().keys.end());
        steps.pop_front();
    };
    host.onWait = look;
    host.onIdle = look;
    PlayerControls roundKeys;
    host.onRoundControls = [&](const PlayerControls* controls) {
        if (controls != nullptr) roundKeys = *controls;
    };

    replay::MemoryOutput output;
    std::string failure;
    try {
        recordGame(hosting->wrap(host), hosting->wrapSink(nullptr), output, "virtual", failure, [&](Machine& machine) {
            keyboard = &machine.keyboard;
            hosting->lobby(machine);
            lobbyOver = true;
        });
    } catch (const VirtualTimeExceeded&) {
        ADD_FAILURE() << "stuck with " << steps.size() << " steps to go";
    }
    hosting->end(0);
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_TRUE(steps.empty()) << steps.size() << " steps never came";
    ASSERT_TRUE(waitFor([&] { return guest->ended().has_value(); }));

    replay::ReadResult read = replay::read(output.bytes());
    ASSERT_TRUE(read.replay) << read.error;
    const replay::Replay& recording = *read.replay;
    // Player 2's keys came from the guest alone (the host typed none of them),
    // and the lobby's links are nowhere in the file.
    const auto recorded = [&](const KeyString& key) {
        return std::count_if(recording.events.begin(), recording.events.end(), [&](const replay::Event& e) {
            return e.kind == replay::Event::Kind::key && e.key == key;
        });
    };
    EXPECT_GE(recorded(roundKeys[2][3]), 2) << "player 2's down, held";
    EXPECT_EQ(recorded(roundKeys[2][2]), 1) << "player 2's right";
    EXPECT_EQ(recorded(roundKeys[2][5]), 1) << "player 2's action";
    const std::string link = hosting->server().playerLink();
    const std::string token = link.substr(link.find("#p=") + 3);
    EXPECT_EQ(output.bytes().find(token), std::string::npos);

    ScreenLog replayed;
    replay::ReplayHost player(recording, nullptr);
    try {
        LoggingHost logging(player, replayed);
        Machine machine(logging, nullptr);
        player.watchRandom(machine.rng);
        runGame(machine);
        player.gameEnded();
    } catch (const replay::ReplayHost::Stop&) {
    }
    const replay::Outcome& outcome = player.outcome();
    EXPECT_TRUE(outcome.ok()) << replay::describe(outcome);
    EXPECT_EQ(outcome.checkpointsMatched, outcome.checkpoints);
    EXPECT_GT(outcome.checkpoints, 10);

    EXPECT_GT(hosted.inRounds, 250u) << "the round's ticks";
    ASSERT_EQ(replayed.screens.size(), hosted.screens.size());
    for (std::size_t i = 0; i < hosted.screens.size(); ++i) {
        ASSERT_TRUE(same(replayed.screens[i], hosted.screens[i])) << "screen " << i << " of " << hosted.screens.size();
    }
}

}  // namespace
}  // namespace rd::net::live
