// SPDX-License-Identifier: GPL-2.0-or-later
// A shared game on this machine's loopback: the host in a pseudo-terminal,
// a guest with --join in another, a spectator on the stream itself. The
// guest's screen shows the host's; its keys move player 2 in a round; the
// spectator watches and hears the tunes in order; and when the host's game
// ends, the guest ends with "the host ended the game", its terminal given
// back. The host records its game, which then replays, guest's keys and
// all, to every checkpoint. The same over https and wss with a certificate
// made for the test; and every problem with a certificate said plainly, in
// one line. A host's terminal that stalls in the middle of a frame and then
// reads on shows the game's screen once it has read everything.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "e2e/game_driver.h"
#include "net/client.h"
#include "net_live/test_certificates.h"

namespace rd::e2e {
namespace {

constexpr char32_t kMarker = U'\u263B';

PtyOptions withArgs(std::vector<std::string> args) {
    PtyOptions options;
    options.args = std::move(args);
    return options;
}

// The host's terminal reads a little at a time, as over a slow link: its
// picture must not depend on where a read ends.
PtyOptions hostTerminal(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--mute", "--host", "127.0.0.1:0"};
    args.insert(args.end(), more.begin(), more.end());
    PtyOptions options = withArgs(args);
    options.readPiece = 16;
    return options;
}

std::string linkOn(const PtySession& host, int row) {
    std::smatch m;
    const std::string text = host.rowText(row);
    static const std::regex link("https?://[^ ]+#[ps]=[0-9a-f]{32}");
    return std::regex_search(text, m, link) ? m.str() : "";
}

// What the eye sees of a cell. The renderer may draw a half block as the
// other half with the colours swapped, a full block as a blank in its
// colour: the same picture, other bytes.
struct Seen {
    char32_t glyph;
    Colour top, bottom;
    friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(const ScreenCell& c) {
    switch (c.glyph) {
        case 0:
        case U' ': return {U' ', c.bg, c.bg};
        case U'\u2588': return {U' ', c.fg, c.fg};
        case U'\u2580': return {U'\u2580', c.fg, c.bg};
        case U'\u2584': return {U'\u2580', c.bg, c.fg};
        default: return {c.glyph, c.fg, c.bg};
    }
}

// A terminal that keeps reading what its program writes while the test
// waits on another one, as a real terminal does: a program whose terminal
// stops reading stops too, at its next write.
class ReadTerminal {
  public:
    explicit ReadTerminal(PtySession& session) : session_(session), reader_([this] {
        while (!stop_) {
            {
                const std::lock_guard lock(mutex_);
                session_.pump(0ms);
            }
            std::this_thread::sleep_for(2ms);
        }
    }) {}
    ~ReadTerminal() {
        stop_ = true;
        reader_.join();
    }
    template <class F>
    auto with(F f) {
        const std::lock_guard lock(mutex_);
        return f(session_);
    }

  private:
    PtySession& session_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// Every cell of the two terminals looks the same.
bool sameScreens(PtySession& a, ReadTerminal& b) {
    a.pump(0ms);
    return b.with([&](PtySession& other) {
        for (int row = 1; row <= 25; ++row) {
            for (int col = 1; col <= 80; ++col) {
                if (!(seen(a.cell(row, col)) == seen(other.cell(row, col)))) return false;
            }
        }
        return true;
    });
}

// What `rattledash --replay FILE --headless` prints, and its exit status.
std::pair<std::string, int> replayHeadless(const std::string& file) {
    const std::string command = gameProgram("rattledash") + " --replay " + file + " --headless";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {"cannot run " + command, -1};
    std::string out;
    char buffer[1024];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    return {out, status};
}

using net::live::TestCertificates;

// Plain, or https and wss.
class SharedGame : public testing::TestWithParam<bool> {};

TEST_P(SharedGame, AGuestPlaysFromAJoinClientAndASpectatorWatches) {
    const bool tls = GetParam();
    const TestCertificates::Pair& pair = TestCertificates::get().loopback;
    char dir[] = "/tmp/rd_remote_play_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string recording = std::string(dir) + "/shared.rdr";
    std::vector<std::string> hostArgs = {"--record", recording};
    if (tls) hostArgs.insert(hostArgs.end(), {"--tls-cert", pair.cert, "--tls-key", pair.key});
    PtySession host(gameProgram("rattledash"), hostTerminal(hostArgs));
    ASSERT_TRUE(host.waitForText("Press any key to start", 25)) << host.screenDump();
    const std::string playerLink = linkOn(host, 22);
    const std::string spectatorLink = linkOn(host, 23);
    ASSERT_FALSE(playerLink.empty()) << host.screenDump();
    ASSERT_FALSE(spectatorLink.empty()) << host.screenDump();
    EXPECT_EQ(playerLink.rfind(tls ? "https://127.0.0.1:" : "http://127.0.0.1:", 0), 0u) << playerLink;

    std::vector<std::string> guestArgs = {"--mute", "--join", playerLink};
    if (tls) guestArgs.insert(guestArgs.end(), {"--tls-ca", pair.cert});
    PtySession guestSession(gameProgram("rattledash"), withArgs(guestArgs));
    auto reading = std::make_unique<ReadTerminal>(guestSession);
    ReadTerminal& guest = *reading;
    net::ClientOptions watching;
    std::string error;
    ASSERT_TRUE(net::parseGuestLink(spectatorLink, watching.link, error)) << error;
    if (tls) watching.tls = TestCertificates::trusting(pair);
    net::Client spectator(watching);
    ASSERT_TRUE(host.waitForText("Player 2: a guest", 12)) << host.screenDump();
    ASSERT_TRUE(host.waitForText("Spectators: 1", 16)) << host.screenDump();

    // The lobby, QR code and all, on the guest's terminal as on the host's.
    EXPECT_TRUE(host.waitFor([&] { return sameScreens(host, guest); })) << host.screenDump() << guest.with([](PtySession& g) { return g.screenDump(); });
    ASSERT_TRUE(spectator.welcome().has_value());
    EXPECT_EQ(spectator.welcome()->role, net::Role::spectator);
    ScreenImage watched;
    std::uint64_t version = 0;
    ASSERT_TRUE(host.waitFor([&] { return spectator.screenIfNewer(version, watched); }));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&watched.at(25, 30).ch), 1), "P");
    std::string bottom;
    for (int col = 30; col < 52; ++col) bottom += static_cast<char>(watched.at(25, col).ch);
    EXPECT_EQ(bottom, "Press any key to start");

    // The host's keyboard starts the game; the guest's keys do nothing outside rounds.
    guest.with([](PtySession& g) { g.type("x"); });
    host.type("x");
    // The opening lines come on the screen the lobby leaves (already the full screen).
    ASSERT_TRUE(host.waitFor([&] { return openingLinesRow(host) == 1; })) << host.screenDump();
    host.type("1");
    ASSERT_TRUE(skipSplash(host) && waitForMenu(host, 1)) << host.screenDump();
    ASSERT_TRUE(startRound(host, 2, 3)) << host.screenDump();
    // The round goes on meanwhile: a screen shown mid-tick may show a mouse
    // over a marker, which the tick's redraw then puts back on top.
    ASSERT_TRUE(host.waitFor([&] { return gameCell(host, 2, 21).glyph == kMarker; }, 5s)) << host.screenDump();

    // Down with player 2's usual key on the guest's keyboard: the marker moves on the host.
    guest.with([](PtySession& g) { g.type("x"); });
    EXPECT_TRUE(host.waitFor([&] { return gameCell(host, 3, 21).glyph == kMarker; }, 5s)) << host.screenDump();
    // The spectator's keys move nobody.
    spectator.control(net::Control::right, true);
    spectator.control(net::Control::right, false);
    EXPECT_TRUE(host.waitFor([&] { return sameScreens(host, guest); })) << host.screenDump() << guest.with([](PtySession& g) { return g.screenDump(); });
    // Player 1 still where it started (once the cat, which may pass over it, has gone by).
    EXPECT_TRUE(host.waitFor([&] { return gameCell(host, 2, 2).glyph == kMarker; }, 5s)) << host.screenDump();

    // The tunes so far, in order, on the host's clock.
    std::vector<net::Tone> tones;
    spectator.takeTones(tones);
    ASSERT_FALSE(tones.empty());
    for (std::size_t i = 1; i < tones.size(); ++i) EXPECT_LE(tones[i - 1].endMs, tones[i].startMs + 1e-3) << i;  // times travel to the microsecond

    // The host ends its game: the guest is told and its terminal is its own again.
    host.type(keys::esc);
    ASSERT_TRUE(host.waitFor([&] { return gameColumnOf(host, 1, "QUIT GAME? [Y/N]") == 2; }, 10s)) << host.screenDump();
    host.type("y");
    ASSERT_TRUE(waitForMenu(host, 1, 18, 15s)) << host.screenDump();
    host.type(keys::up);
    ASSERT_TRUE(host.waitFor([&] { return host.cell(21, 34).glyph == U'\u25BA'; })) << host.screenDump();
    host.type(keys::enter);
    const auto hostStatus = host.waitExit(10s);
    ASSERT_TRUE(hostStatus) << host.screenDump();
    EXPECT_TRUE(WIFEXITED(*hostStatus) && WEXITSTATUS(*hostStatus) == 0) << *hostStatus;

    reading.reset();  // the test reads the guest's terminal itself from here on
    const auto guestStatus = guestSession.waitExit(10s);
    ASSERT_TRUE(guestStatus) << guestSession.screenDump();
    EXPECT_TRUE(WIFEXITED(*guestStatus) && WEXITSTATUS(*guestStatus) == 0) << *guestStatus;
    EXPECT_NE(guestSession.output().find("rattledash: the host ended the game"), std::string::npos)
        << guestSession.screenDump();
    EXPECT_EQ(terminalProblems(guestSession), "");
    ASSERT_TRUE(host.waitFor([&] { return spectator.state() == net::Client::State::ended; }, 5s));
    EXPECT_EQ(spectator.ended()->text, "the host ended the game");

    // The recording plays the game again without the guest or the network,
    // the guest's key in it as the key the game took, to every checkpoint.
    const auto [replayed, status] = replayHeadless(recording);
    EXPECT_EQ(status, 0) << replayed;
    EXPECT_NE(replayed.find("round 1: stage 1, 2 players, 3 mice: quit at "), std::string::npos) << replayed;
    const std::regex matched("(\\d+) of (\\d+) checkpoints matched; the session ended with Exit\n$");
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(replayed, counts, matched)) << replayed;
    EXPECT_EQ(counts[1], counts[2]);
    std::remove(recording.c_str());
    rmdir(dir);
}

INSTANTIATE_TEST_SUITE_P(RemotePlay, SharedGame, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Https" : "Http"); });

// A guest that does not trust the host's certificate says so and leaves;
// the host's seats do not change.
TEST(RemotePlayTls, AnUntrustedCertificateIsRefusedInOneLine) {
    const TestCertificates::Pair& pair = TestCertificates::get().loopback;
    PtySession host(gameProgram("rattledash"),
                    withArgs({"--mute", "--host", "127.0.0.1:0", "--tls-cert", pair.cert, "--tls-key", pair.key}));
    ASSERT_TRUE(host.waitForText("Press any key to start", 25)) << host.screenDump();
    const std::string link = linkOn(host, 22);
    for (const std::vector<std::string>& trust : {std::vector<std::string>{},
                                                  {"--tls-ca", TestCertificates::get().stranger.cert}}) {
        std::vector<std::string> args = {"--mute", "--join", link};
        args.insert(args.end(), trust.begin(), trust.end());
        PtySession guest(gameProgram("rattledash"), withArgs(args));
        const auto status = guest.waitExit(20s);
        ASSERT_TRUE(status) << guest.screenDump();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
        EXPECT_NE(guest.output().find("rattledash: the host's certificate is not trusted (self-signed certificate); "
                                      "if it is the game's own, give it with --tls-ca FILE\r\n"),
                  std::string::npos)
            << guest.output();
        EXPECT_EQ(terminalProblems(guest), "");
    }
    EXPECT_TRUE(host.waitForText("Player 2: free", 12)) << host.screenDump();
}

// Files that cannot serve are said in one line before the terminal is
// taken; a key's contents never show.
TEST(RemotePlayTls, CertificateProblemsAreSaidBeforeTheTerminalIsTaken) {
    const TestCertificates& certificates = TestCertificates::get();
    const std::string folder = certificates.folder;
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name) << text;
        return folder + "/" + name;
    };
    const std::string secret = "U0VDUkVUIEtFWSBURVhUIE5FVkVSIFNIT1dO";
    const std::string garbage = write("garbage.pem", "not a certificate\n");
    const std::string badKey = write("bad.key", "-----BEGIN PRIVATE KEY-----\n" + secret + "\n-----END PRIVATE KEY-----\n");
    const std::string locked = folder + "/locked.key";
    ASSERT_EQ(std::system(("openssl pkey -in " + certificates.loopback.key + " -aes256 -passout pass:night -out " + locked)
                              .c_str()),
              0);
    const std::string& cert = certificates.loopback.cert;
    const std::string& key = certificates.loopback.key;
    const std::string missing = folder + "/missing.pem";
    const std::string link = "https://127.0.0.1:1/#p=" + std::string(32, 'a');
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"--tls-cert", missing, "--tls-key", key}, 1, "cannot read --tls-cert " + missing + ": No such file or directory"},
        {{"--tls-cert", cert, "--tls-key", missing}, 1, "cannot read --tls-key " + missing + ": No such file or directory"},
        {{"--tls-cert", garbage, "--tls-key", key}, 1,
         "--tls-cert " + garbage + " holds no PEM certificate (-----BEGIN CERTIFICATE-----)"},
        {{"--tls-cert", cert, "--tls-key", badKey}, 1,
         "--tls-key " + badKey + " holds no PEM private key (-----BEGIN PRIVATE KEY-----)"},
        {{"--tls-cert", cert, "--tls-key", cert}, 1,
         "--tls-key " + cert + " holds no PEM private key (-----BEGIN PRIVATE KEY-----)"},
        {{"--tls-cert", cert, "--tls-key", certificates.stranger.key}, 1,
         "--tls-key " + certificates.stranger.key + " is not the key of the certificate in --tls-cert " + cert},
        {{"--tls-cert", cert, "--tls-key", locked}, 1,
         "--tls-key " + locked + " is locked with a passphrase; give the key without one"},
        {{"--tls-cert", cert}, 2, "--tls-cert and --tls-key go together"},
        {{"--join", link, "--tls-ca", missing}, 1, "cannot read --tls-ca " + missing + ": No such file or directory"},
        {{"--join", link, "--tls-ca", garbage}, 1,
         "--tls-ca " + garbage + " holds no PEM certificate (-----BEGIN CERTIFICATE-----)"},
        {{"--join", "http://127.0.0.1:1/#p=" + std::string(32, 'a'), "--tls-ca", cert}, 2,
         "--tls-ca goes with an https:// link"},
    };
    std::ifstream keyFile(key);
    const std::string keyText((std::istreambuf_iterator<char>(keyFile)), {});
    const std::string keyLine = keyText.substr(keyText.find('\n') + 1, 40);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--mute"};
        if (c.args[0] != "--join") args.insert(args.end(), {"--host", "127.0.0.1:0"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        PtySession game(gameProgram("rattledash"), withArgs(args));
        const auto status = game.waitExit(10s);
        ASSERT_TRUE(status) << game.screenDump();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << *status;
        const std::string output = game.output();
        EXPECT_EQ(output.rfind("rattledash: " + c.said + "\r\n", 0), 0u) << output;
        if (c.status == 1) {
            EXPECT_EQ(output.size(), std::string("rattledash: " + c.said + "\r\n").size()) << output;
        }
        EXPECT_EQ(output.find(secret), std::string::npos);
        EXPECT_EQ(output.find(keyLine), std::string::npos);
        EXPECT_EQ(terminalProblems(game), "");
    }
}

// A replay shown to guests: the lobby first, then the replay (16x on the
// host's keys) on the guests' screens too. A seated guest's keys reach
// nothing, so the replay matches every checkpoint.
TEST(RemotePlay, AReplayIsShownToTheGuestsAfterTheLobby) {
    const char* source = std::getenv("RD_SOURCE_DIR");
    const std::string base = std::string(source != nullptr ? source : ".") + "/tests/replays/round_quit";
    PtySession host(gameProgram("rattledash"), withArgs({"--mute", "--host", "127.0.0.1:0", "--replay", base + ".rdr"}));
    ASSERT_TRUE(host.waitForText("Press any key to start", 25)) << host.screenDump();
    net::ClientOptions seat, watching;
    std::string error;
    ASSERT_TRUE(net::parseGuestLink(linkOn(host, 22), seat.link, error)) << error;
    ASSERT_TRUE(net::parseGuestLink(linkOn(host, 23), watching.link, error)) << error;
    net::Client player(seat);
    net::Client spectator(watching);
    ASSERT_TRUE(host.waitForText("Spectators: 1", 16)) << host.screenDump();
    // The spectator's hello may be taken before the player's.
    ASSERT_TRUE(host.waitFor([&] { return player.welcome().has_value(); }, 5s));
    EXPECT_EQ(player.welcome()->seat, 2);

    host.type("x");
    ASSERT_TRUE(host.waitFor([&] { return host.rowText(25).find("Press any key to start") == std::string::npos; }))
        << host.screenDump();
    for (int i = 0; i < 4; ++i) host.type(keys::right);  // 16x
    // The round reaches the guests (40 columns), and the player's keys go nowhere.
    ScreenImage watched;
    std::uint64_t version = 0;
    EXPECT_TRUE(host.waitFor([&] { return spectator.screenIfNewer(version, watched) && watched.width == 40; }, 30s));
    for (const net::Control control : {net::Control::down, net::Control::action, net::Control::left}) {
        player.control(control, true);
        player.control(control, false);
    }
    const auto status = host.waitExit(60s);
    ASSERT_TRUE(status) << host.screenDump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << host.output();
    std::ifstream expected(base + ".txt");
    std::string verdict;
    for (std::string line; std::getline(expected, line);) verdict = line;
    EXPECT_NE(host.output().find(verdict), std::string::npos) << verdict << "\n" << host.screenDump();
    EXPECT_EQ(terminalProblems(host), "");
    ASSERT_TRUE(host.waitFor([&] { return spectator.state() == net::Client::State::ended; }, 5s));
    EXPECT_EQ(spectator.ended()->text, "the host ended the game");
}

// The host's terminal stops reading in a round (a frozen window, a stalled
// link) until the game waits in the middle of a frame for it to take more;
// Esc is typed meanwhile. Then the terminal reads on, a little at a time:
// the rest of the frame comes, then the quit question, and the terminal
// shows the game's screen, as the guest does.
TEST(RemotePlay, AHostTerminalThatStallsShowsTheGameOnceItReadsOn) {
    PtySession host(gameProgram("rattledash"), hostTerminal());
    ASSERT_TRUE(host.waitForText("Press any key to start", 25)) << host.screenDump();
    const std::string playerLink = linkOn(host, 22);
    ASSERT_FALSE(playerLink.empty()) << host.screenDump();
    PtySession guestSession(gameProgram("rattledash"), withArgs({"--mute", "--join", playerLink}));
    ReadTerminal guest(guestSession);
    ASSERT_TRUE(host.waitForText("Player 2: a guest", 12)) << host.screenDump();
    host.type("x");
    ASSERT_TRUE(host.waitFor([&] { return openingLinesRow(host) == 1; })) << host.screenDump();
    host.type("1");
    ASSERT_TRUE(skipSplash(host) && waitForMenu(host, 1)) << host.screenDump();
    ASSERT_TRUE(startRound(host, 2, 100)) << host.screenDump();

    host.holdOutput(true);
    ASSERT_TRUE(host.waitFor([&] { return host.outputBlocked() && host.waitsToWrite(); }, 20s))
        << "the game never waited for the terminal to take its frame";
    host.type(keys::esc);
    host.holdOutput(false);
    ASSERT_TRUE(host.waitFor([&] { return gameColumnOf(host, 1, "QUIT GAME? [Y/N]") == 2; }, 20s)) << host.screenDump();
    EXPECT_TRUE(host.waitFor([&] { return sameScreens(host, guest); }))
        << host.screenDump() << guest.with([](PtySession& g) { return g.screenDump(); });
}

// Every way a host in a terminal ends says goodbye to its guests before
// its sockets close: Ctrl-C typed, SIGTERM and SIGHUP. The host still ends
// by its signal, its terminal given back; the --join guest says "the host
// ended the game" and ends with status 0, its shell as it was but for that line.
struct Ending {
    const char* name;
    int signal;
    bool typed;  // Ctrl-C on the host's keyboard, else the signal from outside
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class HostEnding : public testing::TestWithParam<Ending> {};

TEST_P(HostEnding, TellsTheGuestsBeforeItGoes) {
    PtySession host(gameProgram("rattledash"), withArgs({"--mute", "--host", "127.0.0.1:0"}));
    ASSERT_TRUE(host.waitForText("Press any key to start", 25)) << host.screenDump();
    const std::string playerLink = linkOn(host, 22);
    ASSERT_FALSE(playerLink.empty()) << host.screenDump();
    PtySession guest(gameProgram("rattledash"), withArgs({"--mute", "--join", playerLink}));
    // The guest's terminal reads all the while, as a real one does: it
    // answers the guest's question about synchronized output at once, not
    // only once the test looks again, after the guest may have gone (the
    // answer would then be echoed into its shell).
    auto reading = std::make_unique<ReadTerminal>(guest);
    ASSERT_TRUE(host.waitForText("Player 2: a guest", 12)) << host.screenDump();

    if (GetParam().typed) host.type("\x03");
    else host.sendSignal(GetParam().signal);
    const auto status = host.waitExit(5s);
    ASSERT_TRUE(status) << host.screenDump();
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam().signal) << *status;
    if (GetParam().signal != SIGHUP) {
        EXPECT_EQ(terminalProblems(host), "");
    }

    reading.reset();
    const auto guestStatus = guest.waitExit(5s);
    ASSERT_TRUE(guestStatus) << guest.screenDump();
    EXPECT_TRUE(WIFEXITED(*guestStatus) && WEXITSTATUS(*guestStatus) == 0) << *guestStatus << guest.output();
    EXPECT_EQ(terminalProblems(guest), "");
    // The guest's shell keeps nothing of the host's screen (the lobby it
    // showed): the line that says why the game ended is all it gets.
    std::vector<std::string> shell;
    for (int row = 1; row <= guest.rows(); ++row) {
        if (!guest.rowText(row).empty()) shell.push_back(guest.rowText(row));
    }
    EXPECT_EQ(shell, std::vector<std::string>{"rattledash: the host ended the game (its status " +
                                              std::to_string(128 + GetParam().signal) + ")"})
        << guest.screenDump();
}

INSTANTIATE_TEST_SUITE_P(RemotePlay, HostEnding,
                         testing::Values(Ending{"CtrlC", SIGINT, true}, Ending{"Sigterm", SIGTERM, false},
                                         Ending{"Sighup", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A host killed without a word: the --join guest says on its screen that
// it waits for the host (its link breaks at once here; a host out of reach
// is heard from no more for 3 s), over the host's last screen.
TEST(RemotePlay, AGuestWhoseHostIsKilledSaysItWaitsForTheHost) {
    PtySession host(gameProgram("rattledash"), withArgs({"--mute", "--host", "127.0.0.1:0"}));
    ASSERT_TRUE(host.waitForText("Press any key to start", 25)) << host.screenDump();
    PtySession guest(gameProgram("rattledash"), withArgs({"--mute", "--join", linkOn(host, 22)}));
    ASSERT_TRUE(host.waitForText("Player 2: a guest", 12)) << host.screenDump();
    ASSERT_TRUE(guest.waitForText("Press any key to start", 25)) << guest.screenDump();
    host.sendSignal(SIGKILL);
    ASSERT_TRUE(guest.waitForText("waiting for the host...", 25, 5s)) << guest.screenDump();
    EXPECT_TRUE(guest.rowText(1).find("RATTLEDASH") != std::string::npos) << "the host's last screen stays" << guest.screenDump();
    guest.sendSignal(SIGTERM);
    guest.waitExit(5s);
}

TEST(RemotePlay, ABadLinkOrABusyPortIsSaidPlainly) {
    PtySession bad(gameProgram("rattledash"), withArgs({"--join", "http://127.0.0.1:1/#p=123"}));
    const auto status = bad.waitExit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    EXPECT_NE(bad.output().find("--join: the link's end must be #p= or #s= and 32 hexadecimal digits"), std::string::npos)
        << bad.output();

    PtySession host(gameProgram("rattledash"), withArgs({"--mute", "--host", "127.0.0.1:0"}));
    ASSERT_TRUE(host.waitForText("Press any key to start", 25)) << host.screenDump();
    const std::string link = linkOn(host, 22);
    const std::string port = link.substr(17, link.find('/', 17) - 17);
    // The recording it was to make is not left behind, empty.
    char dir[] = "/tmp/rd_remote_play_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string recording = std::string(dir) + "/never.rdr";
    PtySession second(gameProgram("rattledash"),
                      withArgs({"--mute", "--host", "127.0.0.1:" + port, "--record", recording}));
    const auto busy = second.waitExit(10s);
    ASSERT_TRUE(busy);
    EXPECT_EQ(WEXITSTATUS(*busy), 1);
    EXPECT_NE(second.output().find("rattledash: cannot host on 127.0.0.1:" + port), std::string::npos) << second.output();
    EXPECT_EQ(terminalProblems(second), "");
    EXPECT_NE(access(recording.c_str(), F_OK), 0);
    rmdir(dir);
}

}  // namespace
}  // namespace rd::e2e
