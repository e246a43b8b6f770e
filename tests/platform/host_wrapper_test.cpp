// SPDX-License-Identifier: GPL-2.0-or-later
// The wrapper base: every hook of a host, called on a wrapper that
// overrides nothing, reaches the inner host with its arguments, and its
// answer comes back; the inner host counts the waits too.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/frame_pacer.h"
#include "platform/host_wrapper.h"
#include "platform/text_console.h"

namespace rd {
namespace {

// A pacer that is only compared, never run.
struct IdlePacer : PacerTarget {
    // The test compares only the address of the pacer built on this target, so the values these
    // overrides return play no part in any result.
    Pit clockNow() override { return 0; }
    bool present(const ScreenImage&) override { return true; }
    void takeInput() override {}
    void rest(Pit) override {}
    FramePacer pacer{*this, PacerSettings{}};
};

// Writes down every hook it hears, with its arguments.
class HookLog : public Host {
  public:
    // The arguments are compared by address with the two pointers below, which the test must set
    // first. A different object is written as "?", so a wrapper that passed on some other console
    // would leave "attach ? keyboard" and fail.
    void attach(TextConsole& console, Keyboard& keyboard) override {
        heard.push_back(std::string("attach ") + (&console == attachedConsole ? "console" : "?") +
                        (&keyboard == attachedKeyboard ? " keyboard" : " ?"));
    }
    void detach() override { heard.emplace_back("detach"); }
    // This answer differs from the one midnightOffset() gives, so a wrapper that mixed up the two
    // hooks, or answered by itself, would fail the comparison in the table.
    Pit now() override {
        heard.emplace_back("now");
        return 1234;
    }
    Pit midnightOffset() const override {
        heard.emplace_back("midnightOffset");
        return 5678;
    }
    void idle() override { heard.emplace_back("idle"); }
    // The controls are recognised by address alone: only a pointer to this log's own someControls
    // is written as "controls".
    void roundControls(const PlayerControls* controls, int players) override {
        heard.push_back("roundControls " + std::string(controls == &someControls ? "controls " : "? ") +
                        std::to_string(players));
    }
    // The kind is written as its number, so the expected text depends on the order of the enum:
    // Prompt::yesNo has to be 2.
    void prompt(Prompt kind) override { heard.push_back("prompt " + std::to_string(static_cast<int>(kind))); }
    void computerSeats(ComputerSeats seats) override {
        heard.push_back("computerSeats " + std::to_string(seats.count) + " " + std::to_string(seats.level));
    }
    FramePacer* pacer() override {
        heard.emplace_back("pacer");
        return &somePacer.pacer;
    }
    void farewell() override { heard.emplace_back("farewell"); }
    void tickDrawn() override { heard.emplace_back("tickDrawn"); }
    void setTitle(std::string_view title) override { heard.push_back("setTitle " + std::string(title)); }
    void setPlayerColours(PlayerColours choice) override {
        heard.push_back("setPlayerColours " + std::to_string(static_cast<int>(choice)));
    }
    PlayerColours playerColours() override {
        heard.emplace_back("playerColours");
        return PlayerColours::distinct;
    }
    void endThroughTheGame() override { heard.emplace_back("endThroughTheGame"); }
    void guestSeats(unsigned seats) override { heard.push_back("guestSeats " + std::to_string(seats)); }

    // Mutable because midnightOffset() is const and still has to write its entry.
    mutable std::vector<std::string> heard;
    TextConsole* attachedConsole = nullptr;
    Keyboard* attachedKeyboard = nullptr;
    PlayerControls someControls;
    IdlePacer somePacer;

  protected:
    // The log leaves waitUntil() to the base class and hears of a wait through this step, which is
    // why the table expects "waitStep 99" for waitUntil(99).
    void waitStep(Pit t) override { heard.push_back("waitStep " + std::to_string(t)); }
};

// It adds nothing but the inherited constructors, so whatever reaches the inner host was passed on
// by HostWrapper itself.
class BareWrapper : public HostWrapper {
  public:
    using HostWrapper::HostWrapper;
};

TEST(HostWrapper, EveryHookReachesTheInnerHost) {
    struct Case {
        const char* hook;
        // The wrapper comes in as a plain Host, so the calls go through the virtual interface. The
        // log comes along for the rows that need the address of its controls or its pacer, which
        // are new in each case.
        std::function<void(Host&, HookLog&)> call;
        std::string heard;
    };
    TextConsole console;
    Keyboard keyboard;
    // The loop tests just the rows listed, so a new hook needs a row of its own. Numbers are
    // expected in decimal: the seats 0b1100 are heard as 12.
    const std::vector<Case> cases = {
        {"attach", [&](Host& h, HookLog&) { h.attach(console, keyboard); }, "attach console keyboard"},
        {"detach", [](Host& h, HookLog&) { h.detach(); }, "detach"},
        {"now", [](Host& h, HookLog&) { EXPECT_EQ(h.now(), 1234); }, "now"},
        {"midnightOffset", [](Host& h, HookLog&) { EXPECT_EQ(h.midnightOffset(), 5678); }, "midnightOffset"},
        {"waitUntil", [](Host& h, HookLog&) { h.waitUntil(99); }, "waitStep 99"},
        {"idle", [](Host& h, HookLog&) { h.idle(); }, "idle"},
        {"roundControls", [](Host& h, HookLog& inner) { h.roundControls(&inner.someControls, 3); },
         "roundControls controls 3"},
        {"prompt", [](Host& h, HookLog&) { h.prompt(Prompt::yesNo); }, "prompt 2"},
        {"computerSeats", [](Host& h, HookLog&) { h.computerSeats(ComputerSeats{2, 3}); }, "computerSeats 2 3"},
        {"pacer", [](Host& h, HookLog& inner) { EXPECT_EQ(h.pacer(), &inner.somePacer.pacer); }, "pacer"},
        {"farewell", [](Host& h, HookLog&) { h.farewell(); }, "farewell"},
        {"tickDrawn", [](Host& h, HookLog&) { h.tickDrawn(); }, "tickDrawn"},
        {"setTitle", [](Host& h, HookLog&) { h.setTitle("RATTLEDASH: 2 guests"); }, "setTitle RATTLEDASH: 2 guests"},
        {"setPlayerColours", [](Host& h, HookLog&) { h.setPlayerColours(PlayerColours::distinct); }, "setPlayerColours 1"},
        {"playerColours", [](Host& h, HookLog&) { EXPECT_EQ(h.playerColours(), PlayerColours::distinct); }, "playerColours"},
        {"endThroughTheGame", [](Host& h, HookLog&) { h.endThroughTheGame(); }, "endThroughTheGame"},
        {"guestSeats", [](Host& h, HookLog&) { h.guestSeats(0b1100); }, "guestSeats 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        // A new log for each case keeps the entries of earlier rows out of the comparison.
        HookLog inner;
        inner.attachedConsole = &console;
        inner.attachedKeyboard = &keyboard;
        BareWrapper wrapper(inner);
        c.call(wrapper, inner);
        // The whole list is compared, so a hook that is passed on twice, or that sets off another
        // one, fails just as a lost one does.
        EXPECT_EQ(inner.heard, std::vector<std::string>{c.heard});
    }
}

TEST(HostWrapper, WaitsAreCountedByTheWrapperAndByTheInnerHost) {
    HookLog inner;
    BareWrapper wrapper(inner);
    // The cast picks the constructor that takes a host. Without it the argument would match the
    // copy constructor better, and outer would not wrap wrapper, leaving the middle layer out of
    // the chain.
    BareWrapper outer(static_cast<Host&>(wrapper));
    outer.waitUntil(10);
    outer.waitUntil(20);
    // Two waits enter at the outside and each layer must count exactly two, so a wait is neither
    // dropped nor counted twice on its way in.
    EXPECT_EQ(outer.waitCount(), 2u);
    EXPECT_EQ(wrapper.waitCount(), 2u);
    EXPECT_EQ(inner.waitCount(), 2u);
}

}  // namespace
}  // namespace rd
