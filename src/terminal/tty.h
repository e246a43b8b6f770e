// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The user's terminal: the two file descriptors, the modes it had when the
// game found it, the raw mode the game runs in, and plain reads and writes.
//
// Raw here means: keys arrive one by one, unechoed and untranslated (Enter
// stays CR, Ctrl-S and Ctrl-Q are keys), while the terminal still turns
// Ctrl-C, Ctrl-Z and Ctrl-\ into signals, so the user keeps the usual ways
// out. Output processing is left as found.
#include <cstdint>
#include <string>
#include <string_view>

#include <signal.h>
#include <termios.h>

namespace rd {

struct TerminalSize {
    int cols = 80;
    int rows = 25;
};

class Tty {
  public:
    // Empty when both are terminals; otherwise why not, in one line.
    static std::string whyNotTerminal(int inFd, int outFd);

    // Reads the modes as found. Both fds must be terminals.
    Tty(int inFd, int outFd);
    ~Tty();
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    int inFd() const { return in_; }
    int outFd() const { return out_; }
    // What the game writes through: the same terminal opened once more, on
    // its own and without blocking, so that a terminal that stops reading
    // never holds a write past a signal (and the shell's descriptor keeps
    // its blocking mode); outFd() where it cannot be opened so.
    int writeFd() const { return write_; }
    const termios& original() const { return original_; }
    const termios& raw() const { return raw_; }

    // Switches to raw mode, or back to the modes as found.
    void enterRaw() const;
    void restore() const;

    // The size the terminal reports (80 x 25 if it reports none).
    TerminalSize size() const;

    // Writes all of bytes, through short writes and signals. False when the
    // terminal is gone. While the terminal takes no more, it waits with the
    // signal mask waitMask when one is given (the signals it lets through
    // may end the program in the middle of the bytes).
    bool writeAll(std::string_view bytes, const sigset_t* waitMask = nullptr) const {
        return write(bytes, waitMask) == Written::all;
    }
    // The same, giving up (stalled) once the terminal has taken nothing for
    // stallMs; -1 waits as long as it takes.
    enum class Written { all, gone, stalled };
    Written write(std::string_view bytes, const sigset_t* waitMask, int stallMs = -1) const;
    // Whatever input is waiting, up to `most` bytes, without blocking;
    // appends to out. False when the terminal has hung up.
    bool readAvailable(std::string& out, std::size_t most = SIZE_MAX) const;

  private:
    int in_;
    int out_;
    int write_;
    termios original_{};
    termios raw_{};
};

// The raw mode for a terminal found in mode `found`.
termios rawModeOf(const termios& found);

}  // namespace rd
