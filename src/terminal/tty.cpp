// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/tty.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace rd {

// Tests whether two descriptors are terminals, switches the input one between its found and raw
// modes, and moves bytes in loops that carry on after short transfers and signals. The constructor
// saves the modes that restore() puts back, so both descriptors must pass the check first. Output
// goes through a separately opened non-blocking descriptor where there is one, so a full terminal
// shows up as EAGAIN and write() waits in poll.
std::string Tty::whyNotTerminal(int inFd, int outFd) {
    const bool in = isatty(inFd) == 1;
    const bool out = isatty(outFd) == 1;
    if (in && out) return {};
    if (!in && !out) return "standard input and output are not a terminal";
    return in ? "standard output is not a terminal" : "standard input is not a terminal";
}

termios rawModeOf(const termios& found) {
    termios raw = found;
    // Keys one by one, unechoed; Ctrl-V and Ctrl-O are keys too. ISIG stays.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    // Enter stays CR; Ctrl-S and Ctrl-Q are keys, not flow control; all 8 bits.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
    // A read returns what has arrived, or nothing, at once.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

namespace {

// The terminal behind fd opened anew, non-blocking, or -1.
int openNonBlocking(int fd) {
    // A dup() would share its status flags with the original, so O_NONBLOCK would reach the
    // shell's descriptor too.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int opened = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return -1;
    if (isatty(opened) != 1) {
        close(opened);
        return -1;
    }
    return opened;
}

}  // namespace

Tty::Tty(int inFd, int outFd) : in_(inFd), out_(outFd), write_(openNonBlocking(outFd)) {
    if (write_ < 0) write_ = out_;
    tcgetattr(in_, &original_);
    raw_ = rawModeOf(original_);
}

Tty::~Tty() {
    // After the fallback write_ is the caller's own descriptor, which must stay open.
    if (write_ != out_) close(write_);
}

// TCSAFLUSH discards input not yet read, so keys typed before the switch are lost.
void Tty::enterRaw() const { tcsetattr(in_, TCSAFLUSH, &raw_); }

// TCSADRAIN lets pending output finish first and keeps unread input.
void Tty::restore() const { tcsetattr(in_, TCSADRAIN, &original_); }

TerminalSize Tty::size() const {
    winsize ws{};
    if ((ioctl(out_, TIOCGWINSZ, &ws) == 0 || ioctl(in_, TIOCGWINSZ, &ws) == 0) && ws.ws_col > 0 && ws.ws_row > 0)
        return TerminalSize{ws.ws_col, ws.ws_row};
    return TerminalSize{};
}

Tty::Written Tty::write(std::string_view bytes, const sigset_t* waitMask, int stallMs) const {
    while (!bytes.empty()) {
        const ssize_t written = ::write(write_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{write_, POLLOUT, 0};
            int ready = 0;
            if (waitMask != nullptr) {
                // For example, 1500 ms becomes 1 s and 500,000,000 ns.
                const timespec limit{stallMs / 1000, static_cast<long>(stallMs % 1000) * 1'000'000};
                // ppoll installs the mask and waits in one step, so a signal arriving just before
                // cannot slip past.
                ready = ppoll(&pfd, 1, stallMs >= 0 ? &limit : nullptr, waitMask);
            } else {
                ready = poll(&pfd, 1, stallMs >= 0 ? stallMs : 100);
            }
            if ((pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return Written::gone;
            // An interrupted wait gives -1, not 0, so it retries the write with a fresh limit.
            if (ready == 0 && stallMs >= 0) return Written::stalled;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return Written::gone;
        }
    }
    return Written::all;
}

bool Tty::readAvailable(std::string& out, std::size_t most) const {
    char buffer[1024];
    for (std::size_t taken = 0; taken < most;) {
        const std::size_t want = std::min(sizeof buffer, most - taken);
        const ssize_t got = read(in_, buffer, want);
        if (got > 0) {
            out.append(buffer, static_cast<std::size_t>(got));
            taken += static_cast<std::size_t>(got);
            // A short read means the queue is drained: with 1500 bytes waiting, 1024 come first,
            // then 476.
            if (static_cast<std::size_t>(got) < want) return true;
        } else if (got == 0 || errno == EAGAIN) {
            // With VMIN and VTIME at 0, a read of 0 means no input yet.
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace rd
