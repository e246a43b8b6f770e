// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/signals.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "terminal/tty.h"

namespace rd::terminal_signals {

namespace {

// Every signal whose default action ends the program, apart from the
// crash signals below (the real-time signals SIGRTMIN..SIGRTMAX join them
// at install: their numbers are known only at run time). Those that come
// from outside are held back while a frame is written.
constexpr std::array kEndingSignals = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// Signals the program may raise on itself by what it runs (a breakpoint, a
// system call a filter forbids): never held back, since holding them would
// not stop them.
constexpr std::array kTrapSignals = {SIGTRAP, SIGSYS};
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::array kFlagSignals = {SIGWINCH, SIGCONT};
constexpr std::size_t kSignalSlots = NSIG;

// Calls f for each ending signal, the real-time ones included.
template <typename F>
void forEachEnding(F f) {
    for (int sig : kEndingSignals) f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

constexpr std::string_view kInlineLeave = "\x1b[0m\x1b[?25h";
constexpr std::size_t kMaxLeave = 128;

// Everything the handlers touch, prepared before they are installed.
struct Terminal {
    int inFd = -1;
    int outFd = -1;
    termios original{};
    termios raw{};
    std::array<char, kMaxLeave> fullLeave{};
    std::size_t fullLeaveLength = 0;
    volatile sig_atomic_t active = 0;      // raw mode is on
    volatile sig_atomic_t fullScreen = 0;  // and the alternate screen
    volatile sig_atomic_t handedBack = 0;  // given back by Ctrl-Z, to take again on resume
    volatile sig_atomic_t writing = 0;     // inside a FrameGuard: a way out may cut a frame short
    volatile sig_atomic_t synchronized = 0;  // frames are synchronized updates
    // Read and cleared by the program while a handler may set them.
    std::atomic<int> resized{0};
    std::atomic<int> resumed{0};
    std::atomic<int> deferring{0};  // ending signals from outside end the game, not the program
    std::atomic<int> deferred{0};   // the one that came, for the program to take
    std::atomic<int> deferredTaken{0};
};
static_assert(std::atomic<int>::is_always_lock_free, "the handlers set these flags");

Terminal terminal;
bool installed = false;
bool atexitRegistered = false;
std::array<struct sigaction, kSignalSlots> previous{};
std::array<bool, kSignalSlots> taken{};
sigset_t handledSet;   // every signal the game handles
sigset_t frameSet;     // what FrameGuard blocks
sigset_t waitSet;      // the mask for ppoll
sigset_t maskBefore;   // the thread's mask before install
sigset_t writeWaitSet; // the mask for a write that waits inside a FrameGuard
alignas(16) std::array<char, 64 * 1024> alternateStack;  // a crash may be a stack overflow

// A terminal that takes nothing more is given this long in all (in waits
// of 20 ms) before the rest of the bytes is dropped: the modes are set back
// whatever the terminal shows.
constexpr int kFullTerminalWaits = 10;

void writeRaw(int fd, const char* bytes, std::size_t length) {
    int fullWaits = 0;
    for (int attempts = 0; length > 0 && attempts < 64; ++attempts) {
        const ssize_t n = write(fd, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (++fullWaits > kFullTerminalWaits) return;
            pollfd pfd{fd, POLLOUT, 0};
            poll(&pfd, 1, 20);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

// Async-signal-safe. keep: Ctrl-Z, the terminal will be taken back.
void giveBack(bool keep) {
    if (!terminal.active) return;
    terminal.active = 0;
    bool cut = terminal.writing != 0;
    if (terminal.fullScreen) {
        // Frames the terminal has not taken yet are dropped: one that has
        // stopped reading (a frozen window, a stalled link) would otherwise
        // hold them in front of the way back, or have no room left for it,
        // and show the shell over the last frame when it reads again. They
        // belong to a screen that is left anyway (or drawn afresh after `fg`).
        // What it took may end anywhere in a frame.
        if (tcflush(terminal.outFd, TCOFLUSH) == 0) cut = true;
    }
    if (cut) {
        // A frame cut short: out of the sequence it was in, and out of its update.
        static constexpr std::string_view kCancel = "\x18";
        static constexpr std::string_view kEndUpdate = "\x1b[?2026l";
        writeRaw(terminal.outFd, kCancel.data(), kCancel.size());
        if (terminal.synchronized) writeRaw(terminal.outFd, kEndUpdate.data(), kEndUpdate.size());
    }
    if (terminal.fullScreen) writeRaw(terminal.outFd, terminal.fullLeave.data(), terminal.fullLeaveLength);
    else writeRaw(terminal.outFd, kInlineLeave.data(), kInlineLeave.size());
    tcsetattr(terminal.inFd, TCSANOW, &terminal.original);
    if (keep) terminal.handedBack = 1;
}

// Async-signal-safe: after Ctrl-Z and `fg`, or a plain SIGCONT (one that
// follows a SIGSTOP from elsewhere, or the SIGCONT that ended the program's own stop).
void takeBack() {
    if (terminal.handedBack) {
        // The terminal was given back: take it again, screen and all.
        tcsetattr(terminal.inFd, TCSANOW, &terminal.raw);
        terminal.handedBack = 0;
        terminal.active = 1;
        terminal.resumed = 1;
    } else if (terminal.active) {
        // Stopped unannounced: the shell may have used the terminal
        // meanwhile, so its modes are set again and the screen drawn in full.
        tcsetattr(terminal.inFd, TCSANOW, &terminal.raw);
        terminal.resized = 1;
    }
}

void setAction(int sig, void (*handler)(int, siginfo_t*, void*), int flags, struct sigaction* old) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | flags;
    action.sa_mask = handledSet;  // one handler at a time
    sigaction(sig, &action, old);
}

// Ends the program by the signal that came, as if it had not been caught.
void endBy(int sig, const siginfo_t* info) {
    const int saved = errno;
    giveBack(false);
    sigaction(sig, &previous[static_cast<std::size_t>(sig)], nullptr);
    // A real fault repeats when the handler returns, now under the previous
    // action (the default, or a sanitizer's handler with the true address).
    // Ctrl-C and its kind come from the kernel too (si_code SI_KERNEL), so
    // only the fault signals are told apart this way.
    const bool faultSignal = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    const bool fault = faultSignal && info != nullptr && info->si_code > 0;
    if (fault) {
        errno = saved;
        return;
    }
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(sig);
    // A previous handler that returned would let the program run on in a
    // terminal that is no longer its own: the signal ends it after all.
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved;
}

bool deferrable(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT; }

void onEnding(int sig, siginfo_t* info, void*) {
    if (terminal.deferring != 0 && deferrable(sig) && terminal.deferred == 0) {
        // The game ends at its next wait and tells its guests; should it not
        // get there, the alarm ends the program by this signal all the same.
        terminal.deferred = sig;
        alarm(kDeferredEndingSeconds);
        return;
    }
    if (sig == SIGALRM && terminal.deferred != 0) sig = terminal.deferred;
    endBy(sig, info);
}

// The process group is orphaned when no parent in its session can resume
// it (the case under a test harness rather than a shell): the kernel then
// discards SIGTSTP, and only SIGSTOP stops.
bool orphaned() {
    const pid_t parent = getppid();
    return getpgid(parent) == getpgrp() || getsid(parent) != getsid(0);
}

void onStop(int, siginfo_t*, void*) {
    const int saved = errno;
    giveBack(true);
    if (orphaned()) {
        raise(SIGSTOP);
    } else {
        struct sigaction ours {};
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGTSTP, &dfl, &ours);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, SIGTSTP);
        sigprocmask(SIG_UNBLOCK, &just, nullptr);
        raise(SIGTSTP);  // stops here until `fg`
        sigprocmask(SIG_BLOCK, &just, nullptr);
        sigaction(SIGTSTP, &ours, nullptr);
    }
    takeBack();
    errno = saved;
}

void onFlag(int sig, siginfo_t*, void*) {
    const int saved = errno;
    if (sig == SIGWINCH) terminal.resized = 1;
    if (sig == SIGCONT) takeBack();
    errno = saved;
}

void restoreAtExit() { restoreNow(); }

void take(int sig, void (*handler)(int, siginfo_t*, void*), int flags, bool keepIgnored) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (keepIgnored && old.sa_handler == SIG_IGN) return;  // nohup and friends keep their say
    setAction(sig, handler, flags, &previous[static_cast<std::size_t>(sig)]);
    taken[static_cast<std::size_t>(sig)] = true;
}

}  // namespace

void install(const Tty& tty, std::string_view fullScreenLeave) {
    if (installed) return;
    terminal.inFd = tty.inFd();
    terminal.outFd = tty.writeFd();
    terminal.original = tty.original();
    terminal.raw = tty.raw();
    terminal.active = 0;
    terminal.handedBack = 0;
    terminal.writing = 0;
    terminal.resized = 0;
    terminal.resumed = 0;

    sigemptyset(&handledSet);
    setFullScreenLeave(fullScreenLeave);
    forEachEnding([](int sig) { sigaddset(&handledSet, sig); });
    for (int sig : kTrapSignals) sigaddset(&handledSet, sig);
    for (int sig : kCrashSignals) sigaddset(&handledSet, sig);
    for (int sig : kFlagSignals) sigaddset(&handledSet, sig);
    sigaddset(&handledSet, SIGTSTP);

    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    sigaltstack(&stack, nullptr);

    taken.fill(false);
    forEachEnding([](int sig) { take(sig, onEnding, 0, true); });
    for (int sig : kTrapSignals) take(sig, onEnding, SA_ONSTACK, true);
    for (int sig : kCrashSignals) take(sig, onEnding, SA_ONSTACK, false);
    take(SIGTSTP, onStop, SA_RESTART, true);
    for (int sig : kFlagSignals) take(sig, onFlag, SA_RESTART, false);

    sigemptyset(&frameSet);
    forEachEnding([](int sig) { sigaddset(&frameSet, sig); });
    for (int sig : kFlagSignals) sigaddset(&frameSet, sig);
    sigaddset(&frameSet, SIGTSTP);

    sigset_t flags;
    sigemptyset(&flags);
    for (int sig : kFlagSignals) sigaddset(&flags, sig);
    sigprocmask(SIG_BLOCK, &flags, &maskBefore);
    sigprocmask(SIG_BLOCK, nullptr, &waitSet);
    writeWaitSet = waitSet;
    for (int sig : kFlagSignals) sigdelset(&waitSet, sig);
    for (int sig : kFlagSignals) sigaddset(&writeWaitSet, sig);
    sigaddset(&writeWaitSet, SIGTSTP);
    forEachEnding([](int sig) { sigdelset(&writeWaitSet, sig); });

    if (!atexitRegistered) {
        std::atexit(restoreAtExit);
        atexitRegistered = true;
    }
    installed = true;
}

void deferEndings(bool on) { terminal.deferring = on ? 1 : 0; }

int takeDeferredEnding() {
    const int sig = terminal.deferred;
    if (sig == 0 || terminal.deferredTaken.exchange(1) != 0) return 0;
    return sig;
}

void setFullScreenLeave(std::string_view fullScreenLeave) {
    sigset_t previousMask;
    sigprocmask(SIG_BLOCK, &handledSet, &previousMask);
    std::string leave(fullScreenLeave);
    leave += kInlineLeave;
    const std::size_t length = std::min(leave.size(), kMaxLeave);
    std::memcpy(terminal.fullLeave.data(), leave.data(), length);
    terminal.fullLeaveLength = length;
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

void uninstall() {
    if (!installed) return;
    terminal.deferring = 0;
    restoreNow();
    for (std::size_t sig = 0; sig < taken.size(); ++sig) {
        if (taken[sig]) sigaction(static_cast<int>(sig), &previous[sig], nullptr);
    }
    sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
    installed = false;
}

void setActive(bool fullScreen) {
    terminal.fullScreen = fullScreen ? 1 : 0;
    terminal.active = 1;
}

void restoreNow() {
    sigset_t previousMask;
    sigprocmask(SIG_BLOCK, &handledSet, &previousMask);
    giveBack(false);
    terminal.handedBack = 0;
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

bool takeResized() { return terminal.resized.exchange(0) != 0; }

bool takeResumed() { return terminal.resumed.exchange(0) != 0; }

const sigset_t& waitMask() { return waitSet; }

const sigset_t& writeWaitMask() { return writeWaitSet; }

void setSynchronizedOutput(bool on) { terminal.synchronized = on ? 1 : 0; }

FrameGuard::FrameGuard() {
    sigprocmask(SIG_BLOCK, &frameSet, &previous_);
    wasWriting_ = terminal.writing;
    terminal.writing = 1;
}

FrameGuard::~FrameGuard() {
    terminal.writing = wasWriting_;
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace rd::terminal_signals
