// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The real game started as a desktop would start it: no terminal on its
// standard input and output (both /dev/null and a file), DISPLAY set to the
// test's X server (or as the test gives it: unset, empty, another). Its
// standard error is kept for the test to read.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "window_e2e/x_display.h"

namespace rd::e2e {

class WindowGame {
  public:
    // display: DISPLAY's value, nothing to leave it unset. env: set in the
    // game's environment on top of the test's. Without withStderr the game starts
    // with descriptor 2 closed, as some launchers start it.
    WindowGame(const std::string& program, const std::vector<std::string>& args, const std::optional<std::string>& display,
               const std::vector<std::pair<std::string, std::string>>& env = {}, bool withStderr = true);
    ~WindowGame();  // kills the game if it still runs
    WindowGame(const WindowGame&) = delete;
    WindowGame& operator=(const WindowGame&) = delete;

    pid_t pid() const { return pid_; }
    void sendSignal(int sig);
    // The wait status once it has ended (WIFEXITED, WTERMSIG ...), or nothing on timeout.
    std::optional<int> waitExit(Timeout timeout);
    bool running();
    std::string standardError() const;
    std::string standardOutput() const;
    // user + system CPU seconds so far, all threads (-1 once it has ended)
    double cpuSeconds() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string errPath_;
    std::string outPath_;
};

// $RD_BUILD_DIR/name.
std::string builtProgram(const std::string& name);

// utime + stime in clock ticks from a /proc stat file (a process's counts
// its ended threads too); -1 when it cannot be read.
long statTicks(const std::string& statPath);

// "exit 0", "signal 15" ... for messages.
std::string describeStatus(int status);

}  // namespace rd::e2e
