// SPDX-License-Identifier: GPL-2.0-or-later
// Measures the game's pacing on the real clock: 1000 passes of a loop that
// does nothing but play "p64", as the round's tick loop ends every tick.
// Each pass should last 18 speaker units (about 30.9 ms), 32.37 passes a
// second, with no drift however long it runs. --terminal measures on the
// terminal host (which reads keys and shows the screen while it waits)
// instead of the headless one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/headless_host.h"
#include "platform/real_time.h"
#include "terminal/terminal_host.h"

int main(int argc, char** argv) {
    bool onTerminal = false;
    int passes = 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--terminal") onTerminal = true;
        else passes = std::atoi(argv[i]);
    }
    if (passes < 2) {
        std::fprintf(stderr, "usage: rd_pacing [--terminal] [passes >= 2]\n");
        return 2;
    }
    std::unique_ptr<rd::Host> host;
    if (onTerminal) {
        std::string error;
        host = rd::TerminalHost::create(error);
        if (!host) {
            std::fprintf(stderr, "rd_pacing: %s\n", error.c_str());
            return 1;
        }
    } else {
        host = std::make_unique<rd::HeadlessHost>();
    }
    auto machine = std::make_unique<rd::Machine>(*host);

    const double expectedRate = static_cast<double>(rd::kPitHz) / static_cast<double>(rd::kPitPerUnit) / 18.0;
    const double passNs = 1e9 / expectedRate;

    machine->speaker.play("p64");  // the first pass returns early; the schedule starts here
    const std::int64_t startNs = rd::monotonicNanos();
    std::vector<double> lengthsMs;
    double worstLateMs = 0.0;
    std::int64_t previousNs = startNs;
    for (int i = 1; i <= passes; ++i) {
        machine->speaker.play("p64");
        const std::int64_t nowNs = rd::monotonicNanos();
        lengthsMs.push_back(static_cast<double>(nowNs - previousNs) / 1e6);
        worstLateMs = std::max(worstLateMs, (static_cast<double>(nowNs - startNs) - i * passNs) / 1e6);
        previousNs = nowNs;
    }
    const double elapsedS = static_cast<double>(previousNs - startNs) / 1e9;
    const double rate = passes / elapsedS;
    const double driftMs = (static_cast<double>(previousNs - startNs) - passes * passNs) / 1e6;

    machine.reset();
    host.reset();  // the terminal is given back before the report

    std::sort(lengthsMs.begin(), lengthsMs.end());
    auto quantile = [&](double q) {
        const auto index = static_cast<std::size_t>(std::ceil(q * static_cast<double>(lengthsMs.size()))) - 1;
        return lengthsMs[std::min(index, lengthsMs.size() - 1)];
    };
    std::printf("host:            %s\n", onTerminal ? "terminal" : "headless");
    std::printf("passes:          %d of \"p64\" in %.3f s\n", passes, elapsedS);
    std::printf("rate:            %.4f passes/s (expected %.4f = 1193182 / 2048 / 18)\n", rate, expectedRate);
    std::printf("deviation:       %+.4f %%\n", (rate / expectedRate - 1.0) * 100.0);
    std::printf("pass length ms:  min %.3f  median %.3f  p99 %.3f  max %.3f (expected %.3f)\n", lengthsMs.front(),
                quantile(0.5), quantile(0.99), lengthsMs.back(), passNs / 1e6);
    std::printf("schedule:        end %+.3f ms from the ideal, worst lateness %.3f ms\n", driftMs, worstLateMs);
    return 0;
}
