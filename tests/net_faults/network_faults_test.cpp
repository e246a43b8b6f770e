// SPDX-License-Identifier: GPL-2.0-or-later
// The game shared across a real link with its faults: delay and jitter, lost
// packets, a guest stopped for five seconds, one killed, one that reads
// only a kilobyte a second. The host plays on at its own pace; the guests
// that can keep up see its screen and reach it with their keys; the one
// that stops catches up when it goes on; the killed one's seat waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <unistd.h>

#include "e2e/pty_session.h"
#include "net/client.h"
#include "net/seat_store.h"
#include "net_faults/hosted_game.h"
#include "net_faults/two_hosts.h"

namespace rd::net::faults {
namespace {

using namespace std::chrono_literals;

int tickShown(const ScreenImage& s) {
    std::string text;
    for (int c = 6; c <= 11; ++c) text += static_cast<char>(s.at(1, c).ch);
    return text.find_first_not_of("0123456789") == std::string::npos ? std::stoi(text) : -1;
}

int tickSeen(Client& client) {
    std::uint64_t version = 0;
    ScreenImage s;
    return client.screenIfNewer(version, s) ? tickShown(s) : -1;
}

class FaultyLink : public testing::TestWithParam<Link> {
  protected:
    void SetUp() override {
        if (const std::string why = TwoHosts::cannotRun(); !why.empty()) GTEST_SKIP() << why;
    }
};

TEST_P(FaultyLink, GuestsSeeTheScreenAndTheirKeysArriveWhileTheHostKeepsItsPace) {
    TwoHosts net(GetParam());
    ASSERT_TRUE(net.ready()) << net.problem();
    HostedGame game(net);
    std::vector<std::unique_ptr<Client>> guests;
    net.onGuest([&] {
        guests.push_back(std::make_unique<Client>(guestOf(game.server().playerLink())));
        guests.push_back(std::make_unique<Client>(guestOf(game.server().playerLink())));
        guests.push_back(std::make_unique<Client>(guestOf(game.server().spectatorLink())));
    });
    for (auto& g : guests) ASSERT_TRUE(waitFor([&] { return g->welcome().has_value(); }, 10s));
    game.play(6.0);

    // Twenty presses from each player, a few a second, and some from the spectator.
    for (int i = 0; i < 20; ++i) {
        guests[0]->control(Control::down, true);
        guests[0]->control(Control::down, false);
        guests[1]->control(Control::left, true);
        guests[1]->control(Control::left, false);
        guests[2]->control(Control::action, true);
        guests[2]->control(Control::action, false);
        std::this_thread::sleep_for(150ms);
    }
    // Meanwhile each guest is at most a few ticks behind the host (a round trip and the jitter).
    const int behind = static_cast<int>((2 * (GetParam().delayMs + GetParam().jitterMs) + 150) / 1000.0 / kTickSeconds) + 6;
    for (auto& g : guests) {
        const int host = game.tick();
        const int seen = tickSeen(*g);
        EXPECT_GE(seen, host - behind) << "host at " << host;
    }
    game.join();
    expectThePace(game);

    // The two players took seats 2 and 3 in the order their hellos came over the link.
    const bool firstIsTwo = guests[0]->welcome()->seat == 2;
    const KeyString down = firstIsTwo ? "X" : "2";  // player 2's or 3's down, as bound in Options
    const KeyString left = firstIsTwo ? "4" : "A";  // the other player's left
    int downs = 0, lefts = 0, others = 0;
    for (const KeyString& k : game.keys()) (k == down ? downs : k == left ? lefts : others)++;
    EXPECT_EQ(downs, 20) << "the first player's down";
    EXPECT_EQ(lefts, 20) << "the second player's left";
    EXPECT_EQ(others, 0) << "the spectator's keys";

    const ScreenImage final = game.finalScreen();
    for (auto& g : guests) {
        std::uint64_t version = 0;
        ScreenImage s;
        EXPECT_TRUE(waitFor([&] { return g->screenIfNewer(version, s) && sameShown(s, final); }, 5s));
    }
    std::vector<Tone> tones;
    guests[2]->takeTones(tones);
    EXPECT_GE(tones.size(), 20u);
    for (std::size_t i = 1; i < tones.size(); ++i) EXPECT_LT(tones[i - 1].startMs, tones[i].startMs);
}

INSTANTIATE_TEST_SUITE_P(Network, FaultyLink,
                         testing::Values(Link{50, 10, 0}, Link{150, 10, 0}, Link{50, 10, 2}),
                         [](const auto& info) {
                             const Link& l = info.param;
                             return "Delay" + std::to_string(l.delayMs) + "Jitter" + std::to_string(l.jitterMs) + "Loss" +
                                    std::to_string(l.lossPercent);
                         });

// A WebSocket spectator that reads a hundred bytes every tenth of a second.
class SlowReader {
  public:
    SlowReader(const std::string& address, std::uint16_t port, const Token& token) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
        const std::string host = address + ":" + std::to_string(port);
        const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: " + host +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                                    "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        send(fd_, upgrade.data(), upgrade.size(), 0);
        std::string answer;
        char c = 0;
        while (answer.find("\r\n\r\n") == std::string::npos && recv(fd_, &c, 1, 0) == 1) answer += c;
        ok_ = answer.rfind("HTTP/1.1 101", 0) == 0;
        // The hello as a client's frame: binary, masked (with a zero mask, which leaves it as it is).
        const Bytes hello = encode(ClientMessage{Hello{1, token, Token{}, "slow"}});
        Bytes frame = {0x82, static_cast<std::uint8_t>(0x80 | hello.size()), 0, 0, 0, 0};
        frame.insert(frame.end(), hello.begin(), hello.end());
        send(fd_, frame.data(), frame.size(), 0);
        reader_ = std::thread([this] {
            char buffer[100];
            while (!stop_) {
                const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) read_ += static_cast<std::size_t>(n);
                std::this_thread::sleep_for(100ms);
            }
        });
    }
    ~SlowReader() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        close(fd_);
    }
    bool ok() const { return ok_; }
    std::size_t bytesRead() const { return read_; }

  private:
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> read_{0};
    std::thread reader_;
};

TEST(Network, StoppedKilledAndSlowGuestsLeaveTheHostAndTheOthersAlone) {
    if (const std::string why = TwoHosts::cannotRun(); !why.empty()) GTEST_SKIP() << why;
    TwoHosts net(Link{50, 10, 0});
    ASSERT_TRUE(net.ready()) << net.problem();
    HostedGame game(net);
    const std::string link = game.server().playerLink();

    // A --join guest in its own terminal on the guest's side, to be stopped.
    e2e::PtyOptions joining;
    joining.args = {"netns", "exec", net.guestNamespace(), e2e::builtProgram("rattledash"), "--terminal", "--mute", "--join", link};
    e2e::PtySession stopped("/usr/sbin/ip", joining);
    std::unique_ptr<Client> steady;
    std::unique_ptr<SlowReader> slow;
    std::unique_ptr<Client> doomed;
    net.onGuest([&] {
        steady = std::make_unique<Client>(guestOf(game.server().spectatorLink()));
        doomed = std::make_unique<Client>(guestOf(link));
        slow = std::make_unique<SlowReader>(TwoHosts::kHostAddress, game.server().port(),
                                            *Token::fromHex(game.server().spectatorLink().substr(game.server().spectatorLink().size() - 32)));
    });
    ASSERT_TRUE(slow->ok());
    ASSERT_TRUE(waitFor([&] { return steady->welcome() && doomed->welcome(); }, 10s));
    ASSERT_TRUE(stopped.waitFor([&] { return game.feed().seats().seats[1].state == SeatState::guest &&
                                             game.feed().seats().seats[2].state == SeatState::guest; }, 10s));
    game.play(14.0);
    ASSERT_TRUE(stopped.waitForText("TICK", 1, 10s)) << stopped.screenDump();

    // Stopped for five seconds: its seat shows away, the others go on.
    stopped.sendSignal(SIGSTOP);
    ASSERT_TRUE(stopped.waitStopped(2s));
    EXPECT_TRUE(waitFor([&] {
        const Seats s = game.feed().seats();
        return s.seats[1].state == SeatState::away || s.seats[2].state == SeatState::away;
    }, 5s));
    const int before = game.tick();
    std::this_thread::sleep_for(1500ms);
    EXPECT_GE(tickSeen(*steady), before) << "a spectator on the same link keeps up";
    stopped.sendSignal(SIGCONT);
    // Back: the same screen as the host within a moment.
    EXPECT_TRUE(stopped.waitFor([&] {
        const int host = game.tick();
        const std::string row = stopped.rowText(1);
        return row.rfind("TICK ", 0) == 0 && std::stoi(row.substr(5)) >= host - 10;
    }, 3s)) << stopped.screenDump();

    // Killed: the seat waits as away; the same guest with its token sits down again.
    std::optional<Welcome> was = doomed->welcome();
    const int doomedSeat = was->seat;
    doomed.reset();  // closes; the host cannot tell this from a kill but by the seat's end
    EXPECT_TRUE(waitFor([&] { return game.feed().seats().seats[static_cast<std::size_t>(doomedSeat - 1)].state == SeatState::away; }, 5s));
    std::unique_ptr<Client> back;
    net.onGuest([&] {
        ClientOptions again = guestOf(link);
        again.resume = was->resume;
        back = std::make_unique<Client>(again);
    });
    ASSERT_TRUE(waitFor([&] { return back->welcome().has_value(); }, 10s));
    EXPECT_EQ(back->welcome()->seat, doomedSeat);
    EXPECT_EQ(back->welcome()->reason, WelcomeReason::resumed);

    game.join();
    expectThePace(game);
    EXPECT_GT(slow->bytesRead(), 0u);
    EXPECT_LT(slow->bytesRead(), 20000u) << "it really read slowly";
    const ScreenImage final = game.finalScreen();
    std::uint64_t version = 0;
    ScreenImage s;
    EXPECT_TRUE(waitFor([&] { return steady->screenIfNewer(version, s) && sameShown(s, final); }, 5s));
    stopped.sendSignal(SIGTERM);
    stopped.waitExit(5s);
}

// The link cut both ways (a partition), with the host holding a seat away
// for 6 s instead of a minute. Cut for 4.5 s: every guest sees it lost
// within its 3 s of silence, --join says so on its screen, the host lets the
// silent guests go, and once it heals each sits down in its own seat again.
// Cut for longer than the hold: --join says the seat is lost and ends (1),
// and the seat is free again.
TEST(Network, APartitionIsSeenAndHealedAndOneLongerThanTheHoldLosesTheSeat) {
    if (const std::string why = TwoHosts::cannotRun(); !why.empty()) GTEST_SKIP() << why;
    TwoHosts net(Link{});
    ASSERT_TRUE(net.ready()) << net.problem();
    HostedGame game(net, 6000);
    const std::string link = game.server().playerLink();
    e2e::PtyOptions joining;
    joining.args = {"netns", "exec", net.guestNamespace(), e2e::builtProgram("rattledash"), "--terminal", "--mute", "--join", link};
    char state[] = "/tmp/rd-state-XXXXXX";
    joining.env = {{"XDG_STATE_HOME", mkdtemp(state)}};
    const SeatStore kept(seatStoreFolder(state, nullptr), Token::fromHex(link.substr(link.size() - 32)).value());
    e2e::PtySession joined("/usr/sbin/ip", joining);
    std::unique_ptr<Client> page;
    net.onGuest([&] { page = std::make_unique<Client>(guestOf(link)); });
    auto seatState = [&](int seat) { return game.feed().seats().seats[static_cast<std::size_t>(seat - 1)].state; };
    ASSERT_TRUE(waitFor([&] { return page->seat() != 0 && seatState(2) == SeatState::guest && seatState(3) == SeatState::guest; }, 10s));
    const int pageSeat = page->seat();
    const int joinSeat = 5 - pageSeat;

    ASSERT_TRUE(net.partition(true)) << net.problem();
    ASSERT_TRUE(joined.waitForText("waiting for the host...", 25, 5s)) << joined.screenDump();
    ASSERT_TRUE(waitFor([&] { return page->state() == Client::State::waiting; }, 2s)) << guestStateName(page->state());
    EXPECT_TRUE(waitFor([&] { return seatState(2) == SeatState::away && seatState(3) == SeatState::away; }, 2s));
    ASSERT_TRUE(net.partition(false)) << net.problem();
    ASSERT_TRUE(waitFor([&] { return page->state() == Client::State::joined && seatState(joinSeat) == SeatState::guest; }, 8s))
        << guestStateName(page->state()) << joined.screenDump();
    EXPECT_EQ(page->seat(), pageSeat);
    EXPECT_EQ(page->welcome()->reason, WelcomeReason::resumed);
    EXPECT_FALSE(kept.load().isZero()) << "--join keeps its seat's token while it plays";
    EXPECT_TRUE(joined.waitFor([&] { return joined.rowText(25).find("waiting for the host") == std::string::npos; }, 3s))
        << joined.screenDump();

    ASSERT_TRUE(net.partition(true)) << net.problem();
    const auto status = joined.waitExit(15s);
    ASSERT_TRUE(status) << joined.screenDump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_NE(joined.output().find("the host was out of reach too long: the seat is lost"), std::string::npos) << joined.output();
    EXPECT_TRUE(waitFor([&] { return page->state() == Client::State::lost; }, 3s)) << guestStateName(page->state());
    EXPECT_TRUE(waitFor([&] { return seatState(joinSeat) == SeatState::free && seatState(pageSeat) == SeatState::free; }, 3s));
    EXPECT_TRUE(kept.load().isZero()) << "the seat lost, its token goes";
    ASSERT_TRUE(net.partition(false)) << net.problem();
    std::system((std::string("rm -rf ") + state).c_str());
}

}  // namespace
}  // namespace rd::net::faults
