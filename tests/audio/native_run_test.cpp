// SPDX-License-Identifier: GPL-2.0-or-later
// The run sequence of the native programs: what it says, in which order,
// and how the program ends. Each case runs in a child process, since a
// host may end the program by a signal.
#include "audio/native_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/virtual_host.h"

namespace rd {
namespace {

// A host that says when it is closed, so that the order of what the run
// prints can be seen.
class ClosingHost : public VirtualHost {
  public:
    ~ClosingHost() override { std::fputs("host closed\n", stderr); }
};

enum class Play { normally, throwing, closed, terminated };

struct RunCase {
    const char* name;
    bool hostOpens;
    bool mute;
    Play play;
    int status;         // exit status, or -signal
    const char* said;   // standard error, exactly
};

struct Outcome {
    int status = 0;
    std::string said;
};

Outcome runInChild(const RunCase& c) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        // No audio driver by that name: sound, when wanted, cannot open.
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        const int status = runNative(
            {.program = "prog", .mute = c.mute},
            [&c](std::string& error) -> std::unique_ptr<ClosingHost> {
                if (c.hostOpens) return std::make_unique<ClosingHost>();
                error = "cannot open";
                return nullptr;
            },
            [&c](Machine& machine, ClosingHost& host) {
                machine.console.print("x");
                host.waitUntil(host.now() + 1);
                switch (c.play) {
                    case Play::normally: break;
                    case Play::throwing: throw std::runtime_error("boom");
                    case Play::closed: throw HostEnded{0};
                    case Play::terminated: throw HostEnded{SIGTERM};
                }
            });
        std::fflush(stderr);
        _exit(status);
    }
    close(pipeFds[1]);
    Outcome outcome;
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) outcome.said.append(buffer, static_cast<std::size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.status = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    return outcome;
}

class NativeRunTest : public testing::TestWithParam<RunCase> {};

TEST_P(NativeRunTest, SaysWhatHappenedOnceTheHostIsClosedAndEndsAsItShould) {
    const RunCase& c = GetParam();
    const Outcome outcome = runInChild(c);
    EXPECT_EQ(outcome.status, c.status);
    const std::string said = outcome.said;
    const std::string noSound = "prog: no audio device was found, so the game ran silent (";
    if (std::string(c.said).find(noSound) != std::string::npos) {
        // SDL's own words follow; only the start is the game's.
        EXPECT_EQ(said.substr(0, std::string(c.said).size()), c.said);
    } else {
        EXPECT_EQ(said, c.said);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeRunTest,
    testing::Values(RunCase{"HostCannotOpen", false, true, Play::normally, 1, "prog: cannot open\n"},
                    RunCase{"Muted", true, true, Play::normally, 0, "host closed\n"},
                    RunCase{"NoSoundDevice", true, false, Play::normally, 0,
                            "host closed\nprog: no audio device was found, so the game ran silent ("},
                    RunCase{"InternalError", true, true, Play::throwing, 70, "host closed\nprog: internal error: boom\n"},
                    RunCase{"ClosedByTheUser", true, true, Play::closed, 0, "host closed\n"},
                    RunCase{"EndedBySignal", true, true, Play::terminated, -SIGTERM, "host closed\n"}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rd
