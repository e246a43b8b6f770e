// SPDX-License-Identifier: GPL-2.0-or-later
#include "window_e2e/window_game.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rd::e2e {

// Without RD_BUILD_DIR the bare name comes back, and since the constructor uses execv, which does
// not search PATH, it then means a file in the current directory.
std::string builtProgram(const std::string& name) {
    const char* dir = std::getenv("RD_BUILD_DIR");
    return dir == nullptr ? name : std::string(dir) + "/" + name;
}

// Takes the raw wait status, not an exit code: on Linux 256 gives "exit 1", and 139 gives "signal
// 11 (core dumped)", as 128 is the core flag and 11 the signal.
std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status)) + (WCOREDUMP(status) ? " (core dumped)" : "");
    return "status " + std::to_string(status);
}

WindowGame::WindowGame(const std::string& program, const std::vector<std::string>& args,
                       const std::optional<std::string>& display,
                       const std::vector<std::pair<std::string, std::string>>& env, bool withStderr) {
    // mkstemp writes the final name into these arrays, so they must be writable and are copied to
    // the members only afterwards.
    char err[] = "/tmp/rd_window_err_XXXXXX";
    char out[] = "/tmp/rd_window_out_XXXXXX";
    const int errFd = mkstemp(err);
    const int outFd = mkstemp(out);
    errPath_ = err;
    outPath_ = out;
    pid_ = fork();
    if (pid_ == 0) {
        if (display) setenv("DISPLAY", display->c_str(), 1);
        else unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        // Runs after the display settings above, so an entry in env can override them, DISPLAY
        // included.
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        // Under the sanitizer build: the system libraries' own leaks are not the game's.
#ifdef RD_LSAN_SUPPRESSIONS
        setenv("LSAN_OPTIONS", "suppressions=" RD_LSAN_SUPPRESSIONS ":fast_unwind_on_malloc=0:print_suppressions=0", 1);
#endif
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, STDIN_FILENO);
        dup2(outFd, STDOUT_FILENO);
        if (withStderr) dup2(errFd, STDERR_FILENO);
        else close(STDERR_FILENO);
        close(errFd);
        close(outFd);
        setsid();  // no controlling terminal, as under a desktop launcher
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process; a program
        // that cannot be started shows up as "exit 127".
        _exit(127);
    }
    // The game holds its own copies of these descriptors; the test reads the output back through
    // the paths.
    close(errFd);
    close(outFd);
}

WindowGame::~WindowGame() {
    if (running()) {
        kill(pid_, SIGKILL);
        waitExit(5s);
    }
    unlink(errPath_.c_str());
    unlink(outPath_.c_str());
}

void WindowGame::sendSignal(int sig) {
    if (running()) kill(pid_, sig);
}

// Also reaps the game: the first call after its end stores the status. From then on the pid may
// belong to another process, so sendSignal() and the destructor ask here before they signal.
bool WindowGame::running() {
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return !status_;
}

// Polls every 10 ms. running() is asked before the clock, so even a zero timeout notices a game
// that has already ended.
std::optional<int> WindowGame::waitExit(Timeout timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return status_;
}

namespace {
std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

std::string WindowGame::standardError() const { return contents(errPath_); }

std::string WindowGame::standardOutput() const { return contents(outPath_); }

long statTicks(const std::string& statPath) {
    std::ifstream in(statPath);
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain spaces or ')', so fields are
    // counted from the last one. Skipping ") " lands on field 3, the state.
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

double WindowGame::cpuSeconds() const {
    // status_ is set only by running(). A game that has ended but is not yet reaped still has its
    // /proc entry.
    if (status_) return -1;
    const long ticks = statTicks("/proc/" + std::to_string(pid_) + "/stat");
    // At 100 ticks a second, 250 ticks give 2.5.
    return ticks < 0 ? -1 : static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace rd::e2e
