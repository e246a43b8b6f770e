// SPDX-License-Identifier: GPL-2.0-or-later
// The pace of a real round on the real clock: 900 mice and the cat (by
// default), set up through the game's own prompts by keys pushed into the
// keyboard, then N ticks of playTick on the real-time headless host, each
// tick's screen rendered by the terminal renderer as the terminal host
// would show it and written to /dev/null.
//
// A tick lasts one "p64" pause, 18 speaker units: the ideal rate is
// 1193182 / 2048 / 18 = 32.37 ticks a second. A tick in which a mouse is
// captured (or the cat eats) also plays that capture's notes and lasts
// longer, since the notes set the pace; the report gives both the rate of all ticks
// and that of the quiet ones, the time each tick worked rather than waited,
// and the bytes the terminal would have received.
//
//   build/release/bench/round_pace [--ticks 1000] [--mice 900] [--players 4]
//                                  [--stage 1] [--no-cat] [--xterm256]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/machine.h"
#include "platform/text_console.h"
#include "round/round_setup.h"
#include "round/round_state.h"
#include "round/tick_loop.h"
#include "platform/headless_host.h"
#include "platform/real_time.h"
#include "terminal/renderer.h"

namespace {

using rd::KeyString;

// The real-time headless host with a player at the keyboard: the keys of
// the prompts are pushed one at a time when the game idles waiting for one,
// the key that ends the READY blink while it flashes; the time spent
// asleep in waits is counted.
class ScriptedHost : public rd::HeadlessHost {
  public:
    std::deque<KeyString> script;
    bool blinkKeyDue = true;
    std::int64_t sleptNs = 0;

    void attach(rd::TextConsole& console, rd::Keyboard& keyboard) override {
        console_ = &console;
        keyboard_ = &keyboard;
    }
    void waitStep(rd::Pit t) override {
        if (blinkKeyDue && script.empty() && console_->palette(2) == 63) {
            keyboard_->push("x");
            blinkKeyDue = false;
        }
        const std::int64_t before = rd::monotonicNanos();
        rd::HeadlessHost::waitStep(t);
        sleptNs += rd::monotonicNanos() - before;
    }
    void idle() override {
        if (!script.empty() && keyboard_->waiting() == 0) {
            keyboard_->push(script.front());
            script.pop_front();
            return;
        }
        rd::HeadlessHost::idle();
    }

  private:
    rd::TextConsole* console_ = nullptr;
    rd::Keyboard* keyboard_ = nullptr;
};

struct Options {
    int ticks = 1000;
    int mice = 900;
    int players = 4;
    int stage = 1;
    bool cat = true;
    rd::ColorMode colours = rd::ColorMode::truecolor;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto number = [&](int lo, int hi) {
            const int value = i + 1 < argc ? std::atoi(argv[++i]) : lo - 1;
            if (value < lo || value > hi) {
                std::fprintf(stderr, "round_pace: %s takes %d..%d\n", arg.c_str(), lo, hi);
                std::exit(2);
            }
            return value;
        };
        if (arg == "--ticks") o.ticks = number(10, 1'000'000);
        else if (arg == "--mice") o.mice = number(1, 900);
        else if (arg == "--players") o.players = number(1, 4);
        else if (arg == "--stage") o.stage = number(1, 16);
        else if (arg == "--no-cat") o.cat = false;
        else if (arg == "--xterm256") o.colours = rd::ColorMode::xterm256;
        else {
            std::fprintf(stderr,
                         "usage: round_pace [--ticks N] [--mice 1..900] [--players 1..4] [--stage 1..16] [--no-cat] "
                         "[--xterm256]\n");
            std::exit(2);
        }
    }
    return o;
}

// The keys of round setup: players from the offered 2, mice from the
// offered 450 by tens and ones, the stage from 1, each prompt ended by Enter.
std::deque<KeyString> setupKeys(const Options& o) {
    std::deque<KeyString> keys;
    for (int p = 2; p != o.players; p = p % 4 + 1) keys.push_back(rd::extendedKey(77));
    keys.push_back("\r");
    const int tens = (o.mice - 450) / 10;
    const int ones = (o.mice - 450) % 10;
    for (int i = 0; i < std::abs(tens); ++i) keys.push_back(rd::extendedKey(tens < 0 ? 80 : 72));
    for (int i = 0; i < std::abs(ones); ++i) keys.push_back(rd::extendedKey(ones < 0 ? 75 : 77));
    keys.push_back("\r");
    for (int s = 1; s < o.stage; ++s) keys.push_back(rd::extendedKey(77));
    keys.push_back("\r");
    return keys;
}

long peakMemoryKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    ScriptedHost host;
    rd::Machine machine(host);
    rd::Settings settings = rd::defaultSettings(rd::Language::english);
    settings.firstActor = o.cat ? 0 : 1;
    rd::RoundState round;

    host.script = setupKeys(o);
    machine.console.setWidth(40);
    rd::setRoundPalette(machine.console);
    const std::int64_t setupStartNs = rd::monotonicNanos();
    rd::setupRound(machine, round, settings);
    const double setupS = static_cast<double>(rd::monotonicNanos() - setupStartNs) / 1e9;

    const int devNull = open("/dev/null", O_WRONLY);
    rd::ScreenRenderer renderer(o.colours);
    renderer.setTerminalSize(80, 25);
    std::string frame;
    renderer.renderFrame(machine.console.image(), frame);

    const double idealRate = static_cast<double>(rd::kPitHz) / static_cast<double>(rd::kPitPerUnit) / 18.0;
    std::vector<double> allMs, quietMs, workMs, renderUs;
    std::size_t bytes = 0;
    int ticks = 0;
    const int miceAtStart = round.miceLeft;
    const std::int64_t startNs = rd::monotonicNanos();
    std::int64_t previousNs = startNs;
    rd::TickResult result = rd::TickResult::running;
    while (ticks < o.ticks && result == rd::TickResult::running) {
        const auto scoresBefore = round.score;
        const int miceBefore = round.miceLeft;
        const std::int64_t sleptBefore = host.sleptNs;
        result = rd::playTick(machine, round, settings);

        // The terminal host shows the screen once a tick (at most 70 times a second).
        const std::int64_t renderStartNs = rd::monotonicNanos();
        frame.clear();
        renderer.renderFrame(machine.console.image(), frame);
        if (!frame.empty() && write(devNull, frame.data(), frame.size()) < 0) return 1;
        bytes += frame.size();
        const std::int64_t nowNs = rd::monotonicNanos();
        renderUs.push_back(static_cast<double>(nowNs - renderStartNs) / 1e3);

        const double tickMs = static_cast<double>(nowNs - previousNs) / 1e6;
        allMs.push_back(tickMs);
        workMs.push_back(static_cast<double>(renderStartNs - previousNs - (host.sleptNs - sleptBefore)) / 1e6);
        if (round.miceLeft == miceBefore && round.score == scoresBefore) quietMs.push_back(tickMs);
        previousNs = nowNs;
        ++ticks;
    }
    const double elapsedS = static_cast<double>(previousNs - startNs) / 1e9;
    close(devNull);

    double quietSum = 0;
    for (double ms : quietMs) quietSum += ms;
    const double quietRate = quietMs.empty() ? 0 : 1000.0 * static_cast<double>(quietMs.size()) / quietSum;
    const double rate = ticks / elapsedS;

    std::printf("round:           %d players, %d mice, cat %s, stage %d, %s colour (setup %.2f s)\n", o.players, o.mice,
                o.cat ? "on" : "off", o.stage, o.colours == rd::ColorMode::truecolor ? "24-bit" : "xterm-256", setupS);
    std::printf("ticks:           %d in %.3f s; mice left %d -> %d\n", ticks, elapsedS, miceAtStart, round.miceLeft);
    std::printf("rate, all ticks: %.4f ticks/s (ideal %.4f = 1193182 / 2048 / 18), %+.3f %%\n", rate, idealRate,
                (rate / idealRate - 1.0) * 100.0);
    std::printf("rate, quiet:     %.4f ticks/s over %zu ticks without a capture, %+.3f %%\n", quietRate, quietMs.size(),
                (quietRate / idealRate - 1.0) * 100.0);
    std::printf("tick length ms:  median %.3f  p99 %.3f  max %.3f (ideal %.3f)\n", median(allMs), quantile(allMs, 0.99),
                *std::max_element(allMs.begin(), allMs.end()), 1000.0 / idealRate);
    std::printf("tick work ms:    median %.3f  p99 %.3f  max %.3f (time not asleep, renderer excluded)\n", median(workMs),
                quantile(workMs, 0.99), *std::max_element(workMs.begin(), workMs.end()));
    std::printf("render us:       median %.1f  p99 %.1f\n", median(renderUs), quantile(renderUs, 0.99));
    std::printf("terminal output: %.0f bytes/s (%.0f bytes a tick)\n", static_cast<double>(bytes) / elapsedS,
                static_cast<double>(bytes) / ticks);
    std::printf("peak memory:     VmHWM %ld kB\n", peakMemoryKb());
    return 0;
}
