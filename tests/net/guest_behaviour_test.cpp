// SPDX-License-Identifier: GPL-2.0-or-later
// The guest's rules (net/guest_core.h) through the table of cases that the
// guest page's JavaScript passes too (tests/net/guest_behaviour.txt, whose
// head says how to read it): messages in with their times; screens, the
// messages sent, the tones' times and the link's state out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/guest_core.h"
#include "net/seat_store.h"

namespace rd::net {
namespace {

// One line of the table, or one of the plain steps unroll makes from it, which all keep the line
// number of their source. The time is handed to GuestCore as the moment of the step.
struct Step {
    double at = 0;
    int line = 0;
    std::string verb;
    std::vector<std::string> args;
    std::string rest;  // the text after the verb, for texts with blanks
};

// A case is a player with zero tokens until its link line says otherwise. Its steps stand in order
// of time once loadCases returns.
struct Case {
    std::string title;
    int line = 0;
    bool player = true;
    Token token;
    Token resume;
    std::vector<Step> steps;
};
void PrintTo(const Case& c, std::ostream* os) { *os << "line " << c.line << ": " << c.title; }

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Two digits make a byte and an odd digit at the end is dropped: "0a1" gives the one byte 0x0a.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const Bytes& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Text that Token::fromHex refuses becomes the zero token, so a table line can name no token with
// a plain word.
Token token(const std::string& hex) { return Token::fromHex(hex).value_or(Token{}); }

// The generators, unrolled into plain steps.
void unroll(const Step& s, std::vector<Step>& out) {
    const auto& a = s.args;
    auto number = [&](std::size_t i) { return std::stod(a.at(i)); };
    if (s.verb == "pings") {
        const int n = std::stoi(a.at(0));
        const int period = a.size() > 5 ? std::stoi(a.at(5)) : 0;
        for (int k = 0; k < n; ++k) {
            // The jitter delays the last ping of each period on the guest's clock only, not the
            // host time it carries. With "4 100 1000 100 30 2" from time 0, the pings arrive at 0,
            // 130, 200 and 330 and carry 1000, 1100, 1200 and 1300. Without a sixth argument there
            // is no period, and the jitter is not read.
            const double jitter = period > 0 && k % period == period - 1 ? number(4) : 0.0;
            std::ostringstream host;
            // Seventeen significant digits bring a double back unchanged when hostMessage reads
            // the text again; the stream's usual six would round a large host time.
            host.precision(17);
            host << number(2) + k * number(3);
            out.push_back({s.at + k * number(1) + jitter, s.line, "ping", {std::to_string(k + 1), host.str()}, ""});
        }
    } else if (s.verb == "tonesevery") {
        for (int k = 0; k < std::stoi(a.at(0)); ++k) {
            // The fifth argument shifts the tones in host time without moving their arrival. With
            // "3 50 1000 50 20 10 440" from time 0, the last message arrives at 100 and holds a
            // tone from 1120 to 1130 at 440.
            const double start = number(2) + k * number(3) + number(4);
            std::ostringstream args;
            args.precision(17);
            args << start << " " << start + number(5) << " " << a.at(6);
            out.push_back({s.at + k * number(1), s.line, "tones", words(args.str()), ""});
        }
    } else if (s.verb == "ticks") {
        // These ticks carry no "close", so the test expects false from each of them.
        for (int k = 0; k < std::stoi(a.at(0)); ++k) out.push_back({s.at + k * number(1), s.line, "tick", {}, ""});
    } else {
        out.push_back(s);
    }
}

std::vector<Case> loadCases() {
    std::ifstream file(RD_GUEST_BEHAVIOUR);
    std::vector<Case> cases;
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        if (text.empty() || text[0] == '#') continue;
        const std::vector<std::string> w = words(text);
        if (w[0] == "case") {
            Case c;
            c.title = text.substr(5);
            c.line = number;
            cases.push_back(std::move(c));
        } else if (w[0] == "link") {
            cases.back().player = w.at(1) == "p";
            cases.back().token = token(w.at(2));
            if (w.size() > 3) cases.back().resume = token(w.at(3));
        } else {
            Step step{std::stod(w[0]), number, w.at(1), {w.begin() + 2, w.end()}, ""};
            // The rest starts one blank after the verb and keeps its own blanks: "0 screen 5 a  b"
            // leaves "5 a  b", where the args would lose the double blank. The size check keeps
            // substr within a line that ends at its verb.
            const std::size_t verbAt = text.find(step.verb);
            step.rest = verbAt + step.verb.size() + 1 < text.size() ? text.substr(verbAt + step.verb.size() + 1) : "";
            unroll(step, cases.back().steps);
        }
    }
    for (Case& c : cases) {
        // Unrolled steps can run past the times of later lines, so they are merged by time here.
        // The sort must be stable: a check at the same time as the step it checks has to stay
        // behind it.
        std::stable_sort(c.steps.begin(), c.steps.end(), [](const Step& x, const Step& y) { return x.at < y.at; });
    }
    return cases;
}

// Builds the bytes a host would send for the step. An empty result means that the verb is no host
// message, and the test then tries its remaining verbs.
Bytes hostMessage(const Step& s) {
    const auto& a = s.args;
    if (s.verb == "in") return fromHex(a.at(0));
    if (s.verb == "welcome") {
        Welcome w;
        w.role = a.at(0) == "player" ? Role::player : Role::spectator;
        w.seat = std::stoi(a.at(1));
        w.reason = static_cast<WelcomeReason>(std::stoi(a.at(2)));
        w.resume = token(a.at(3));
        w.hostMs = std::stod(a.at(4));
        return encode(HostMessage{w});
    }
    if (s.verb == "ping") return encode(HostMessage{Ping{static_cast<std::uint32_t>(std::stoul(a.at(0))), std::stod(a.at(1))}});
    if (s.verb == "tones") {
        Tones t;
        for (std::size_t i = 0; i + 2 < a.size(); i += 3) {
            t.tones.push_back(Tone{std::stod(a[i]), std::stod(a[i + 1]), std::stof(a[i + 2])});
        }
        return encode(HostMessage{t});
    }
    if (s.verb == "yourseat") {
        return encode(HostMessage{YourSeat{std::stoi(a.at(0)), token(a.at(1)), static_cast<std::uint32_t>(std::stoul(a.at(2)))}});
    }
    if (s.verb == "end") {
        // The text begins after the second blank, behind the reason and the number: "1 3 the game
        // is full" gives "the game is full".
        const std::string text = s.rest.substr(s.rest.find(' ', s.rest.find(' ') + 1) + 1);
        return encode(HostMessage{End{static_cast<EndReason>(std::stoi(a.at(0))), std::stoi(a.at(1)), text}});
    }
    if (s.verb == "bundle") {
        Bundle b;
        for (const std::string& hex : a) b.messages.push_back(fromHex(hex));
        return encode(HostMessage{b});
    }
    return {};
}

std::string rowText(const ScreenImage& screen, int row) {
    std::string text;
    for (int col = 1; col <= screen.width; ++col) text += static_cast<char>(screen.at(row, col).ch);
    // A row of nothing but blanks gives an empty string, as npos + 1 is 0.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class GuestBehaviour : public testing::TestWithParam<Case> {};

TEST_P(GuestBehaviour, AsTheTableSays) {
    const Case& c = GetParam();
    GuestCore core(GuestConfig{c.token, c.player, "", c.resume}, 0);
    // What the guest sends and the tones it schedules pile up here between steps, until a "sent",
    // "tone" or "lead" step checks and removes them.
    std::vector<std::string> sent;
    std::deque<ScheduledTone> tones;
    auto takeTones = [&] {
        std::vector<ScheduledTone> got;
        core.takeTones(got);
        tones.insert(tones.end(), got.begin(), got.end());
    };
    for (const Step& s : c.steps) {
        SCOPED_TRACE("line " + std::to_string(s.line) + ": " + s.verb + " at " + std::to_string(s.at));
        const auto& a = s.args;
        const double t = s.at;
        constexpr double kNear = 1e-6;
        if (s.verb == "connecting") {
            core.connecting(t);
        } else if (s.verb == "open") {
            core.connecting(t);
            sent.push_back(toHex(core.opened(t)));
        } else if (s.verb == "closed") {
            core.closed(t, "the connection broke");
        } else if (s.verb == "tick") {
            // Only a tick marked "close" may return true, so plain ticks also check that the link
            // is not given up too early.
            EXPECT_EQ(core.tick(t), !a.empty() && a[0] == "close");
        } else if (s.verb == "control") {
            // A control that yields no bytes leaves no trace in the list, which a following "sent
            // none" can confirm.
            if (const auto bytes = core.control(static_cast<Control>(std::stoi(a.at(0))), a.at(1) == "1")) sent.push_back(toHex(*bytes));
        } else if (const Bytes message = hostMessage(s); !message.empty()) {
            // Every reply counts as sent, in the order the core gave them.
            std::vector<Bytes> replies;
            core.received(message, t, replies);
            for (const Bytes& r : replies) sent.push_back(toHex(r));
        } else if (s.verb == "connect") {
            EXPECT_EQ(core.wantsConnection(t), a.at(0) == "yes");
        } else if (s.verb == "sent") {
            // A star forgets what was sent without checking it, and "none" demands that nothing
            // was. Otherwise the whole list must match, in order and in lower-case hex. The list
            // is cleared in each case, so the next check sees only newer messages.
            if (a.at(0) != "*") {
                EXPECT_EQ(sent, a.at(0) == "none" ? std::vector<std::string>{} : a);
            }
            sent.clear();
        } else if (s.verb == "state") {
            EXPECT_STREQ(guestStateName(core.state()), a.at(0).c_str());
        } else if (s.verb == "seat") {
            EXPECT_EQ(core.seat(), std::stoi(a.at(0)));
        } else if (s.verb == "resume") {
            EXPECT_EQ(core.resume().isZero() ? "none" : core.resume().hex(), a.at(0));
        } else if (s.verb == "seatgivenup") {
            EXPECT_EQ(core.seatGivenUp(), a.at(0) == "yes");
        } else if (s.verb == "hold") {
            EXPECT_NEAR(core.holdMs(), std::stod(a.at(0)), kNear);
        } else if (s.verb == "malformed") {
            EXPECT_EQ(core.malformed(), std::stoull(a.at(0)));
        } else if (s.verb == "offset") {
            // The offset means nothing before the clock is known, so the case stops here if it is
            // not.
            ASSERT_TRUE(core.clock().known());
            EXPECT_NEAR(core.clock().offsetAt(t), std::stod(a.at(0)), kNear);
        } else if (s.verb == "delay") {
            EXPECT_NEAR(core.tones().delayMs(), std::stod(a.at(0)), kNear);
        } else if (s.verb == "tone") {
            takeTones();
            if (a.at(0) == "none") {
                // The message is built only when the check fails, so front() is not called on an
                // empty queue.
                EXPECT_TRUE(tones.empty()) << tones.size() << " more, the next at " << tones.front().startMs;
                continue;
            }
            ASSERT_FALSE(tones.empty());
            const ScheduledTone tone = tones.front();
            tones.pop_front();
            EXPECT_NEAR(tone.startMs, std::stod(a.at(0)), kNear);
            EXPECT_NEAR(tone.endMs, std::stod(a.at(1)), kNear);
            EXPECT_NEAR(tone.freqHz, std::stod(a.at(2)), kNear);
        } else if (s.verb == "lead") {
            takeTones();
            ASSERT_FALSE(tones.empty());
            // Each waiting tone must start within the two bounds after its arrival: with "lead 40
            // 80", one that arrived at 1000 and starts at 1060 passes with 60. Tones already taken
            // by "tone" steps are not looked at.
            for (const ScheduledTone& tone : tones) {
                EXPECT_GE(tone.startMs - tone.arrivedMs, std::stod(a.at(0))) << "the tone of host time " << tone.hostStartMs;
                EXPECT_LE(tone.startMs - tone.arrivedMs, std::stod(a.at(1))) << "the tone of host time " << tone.hostStartMs;
            }
            tones.clear();
        } else if (s.verb == "stats") {
            const ToneTimer::Stats& st = core.tones().stats();
            EXPECT_EQ((std::vector<std::uint64_t>{st.played, st.late, st.dropped, st.clipped}),
                      (std::vector<std::uint64_t>{std::stoull(a.at(0)), std::stoull(a.at(1)), std::stoull(a.at(2)),
                                                  std::stoull(a.at(3))}));
        } else if (s.verb == "screen") {
            const std::string want = s.rest.substr(s.rest.find(' ') + 1);
            EXPECT_EQ(rowText(core.screen(t), std::stoi(a.at(0))), want);
        } else if (s.verb == "screens") {
            // The image is thrown away; the call is made for its effect on the version read next.
            core.screen(t);
            EXPECT_EQ(core.screenVersion(), std::stoull(a.at(0)));
        } else if (s.verb == "key") {
            EXPECT_EQ(tokenDigest(token(a.at(0))), a.at(1));
        } else {
            // A misspelt verb fails the case instead of being passed over.
            ADD_FAILURE() << "no such step: " << s.verb;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, GuestBehaviour, testing::ValuesIn(loadCases()), [](const auto& info) {
    std::string name;
    bool upper = true;
    for (const char ch : info.param.title) {
        if (std::isalnum(static_cast<unsigned char>(ch)) == 0) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
        upper = false;
    }
    return name.substr(0, 90) + "_line" + std::to_string(info.param.line);
});

}  // namespace
}  // namespace rd::net
