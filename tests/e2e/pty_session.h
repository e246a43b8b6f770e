// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Runs a built program in a pseudo-terminal, as a person would in a
// terminal window, and reads back what they would see: the program's output
// goes through libvterm, a real terminal emulator, so a test can ask for the
// text of a row, the glyph and colours of a cell, whether the alternate
// screen is on and the cursor shown. It types keys, resizes the terminal,
// sends signals, waits for the program to stop or end, and compares the
// terminal's modes before and after (what `stty -g` would show).
//
//   PtySession game(builtProgram("rattledash"));
//   ASSERT_TRUE(game.waitForText("1", 6)) << game.screenDump();
//   game.type("1");
//
// Every wait has a real-time deadline and polls; nothing sleeps blindly.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <termios.h>

struct VTerm;
struct VTermScreen;

namespace rd::e2e {

using namespace std::chrono_literals;
using Timeout = std::chrono::milliseconds;
inline constexpr Timeout kDefaultTimeout = 10s;

// $RD_BUILD_DIR/name (ctest sets RD_BUILD_DIR); "" when it is not set.
std::string builtProgram(const std::string& name);

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

struct ScreenCell {
    char32_t glyph = 0;  // 0 for a cell never written
    int width = 1;       // 2 for a wide character (the next cell is its right half)
    Colour fg, bg;       // as RGB, indexed colours converted
    bool defaultFg = true, defaultBg = true;
};

struct PtyOptions {
    int cols = 80;
    int rows = 25;
    std::vector<std::string> args;
    // Set in the program's environment on top of the test's (TERM is
    // xterm-256color unless given here; COLORTERM is removed unless given).
    std::vector<std::pair<std::string, std::string>> env;
    // Files to put in place of the terminal as standard input or output
    // (e.g. /dev/null), to test a start without a terminal.
    std::string stdinPath;
    std::string stdoutPath;
    // What the shell printed before the program starts (its earlier lines
    // and the command line, "$ rattledash\r\n"): written into the emulator
    // before the fork, so nothing the program writes can come first.
    std::string shellOutput;
    // The emulated terminal reads UTF-8, or takes every byte for a
    // character of its own, as a Latin-1 terminal does.
    bool utf8 = true;
    // It answers the program's queries (cursor position, modes), or keeps
    // quiet as some terminals and links do.
    bool answersQueries = true;
    // The terminal reads what the program writes in pieces of 1 to this
    // many bytes (0: all that is there), so that its output is split
    // anywhere, as a slow link splits it.
    std::size_t readPiece = 0;
};

class PtySession {
  public:
    explicit PtySession(const std::string& program, PtyOptions options = {});
    ~PtySession();  // kills the program if it is still running
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const { return pid_; }
    int cols() const { return cols_; }
    int rows() const { return rows_; }

    // ---- The emulated screen (rows and columns from 1) ----
    // The row's text as UTF-8, trailing blanks removed; the right half of a
    // wide character adds nothing.
    std::string rowText(int row) const;
    ScreenCell cell(int row, int col) const;
    bool altScreen() const { return altScreen_; }
    bool cursorVisible() const { return cursorVisible_; }
    std::pair<int, int> cursor() const;  // row, column
    // The rows scrolled off the top of the main screen, oldest first (the
    // terminal's scrollback), each as rowText gives it.
    const std::vector<std::string>& scrollback() const { return scrollback_; }
    // Every row, numbered, for failure messages.
    std::string screenDump() const;
    // All bytes the program has written so far.
    const std::string& output() const { return output_; }
    // How many synchronized updates (ESC [ ? 2026 h) the program has begun:
    // for a program that sends each frame in one, the frames it has drawn,
    // a clock that runs at the program's pace.
    std::size_t synchronizedUpdates() const { return updates_; }

    // ---- Input and control ----
    void type(std::string_view bytes);
    // Bytes typed that the program has not read yet.
    std::size_t unreadInput() const;
    // Bytes the shell prints once the program has ended (its next
    // prompt); what it printed before the start is PtyOptions::shellOutput.
    void shellPrints(std::string_view bytes);
    // The terminal window changes size: the kernel sends SIGWINCH.
    void resize(int cols, int rows);
    void sendSignal(int sig);
    // The terminal stops reading what the program writes (a frozen window,
    // a stalled link), or reads on; while it holds, nothing reaches the
    // emulated screen.
    void holdOutput(bool held) { outputHeld_ = held; }
    // The program's writes cannot go on: the terminal's side of the pty
    // takes no more bytes.
    bool outputBlocked() const;
    // Bytes the program wrote that the terminal has not read yet.
    std::size_t unreadOutput() const;
    // The program waits for the terminal to take its output: it is in
    // write(2) itself, or in a ppoll(2) without a timeout (the game waits
    // without one only for the terminal to take more, or behind the
    // too-small notice, which an 80 x 25 pty never shows).
    bool waitsToWrite() const;
    // The terminal goes away (its window closed, the connection lost): the
    // master side is closed, so the program's reads and writes fail.
    void closeTerminal();

    // ---- Waiting, each with a deadline; false (or empty) on timeout ----
    // Reads the program's output for this long.
    void pump(Timeout duration);
    bool waitFor(const std::function<bool()>& condition, Timeout timeout = kDefaultTimeout);
    // The text appears in the row (any row when row is 0).
    bool waitForText(std::string_view text, int row = 0, Timeout timeout = kDefaultTimeout);
    // The program has stopped (Ctrl-Z or SIGSTOP).
    bool waitStopped(Timeout timeout = kDefaultTimeout);
    // The program has ended: its wait status (see WIFEXITED, WTERMSIG ...).
    std::optional<int> waitExit(Timeout timeout = kDefaultTimeout);
    bool running() const { return running_; }
    // User + system CPU time the program has used so far, in seconds (-1
    // once it has ended).
    double cpuSeconds() const;

    // ---- Terminal modes ----
    const termios& modesBefore() const { return modesBefore_; }
    termios modesNow() const;
    // "" when equal; otherwise the fields that differ.
    static std::string compareModes(const termios& expected, const termios& actual);

  private:
    void readAvailable();
    void checkChild(bool stopped);

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool running_ = false;
    bool stopped_ = false;
    std::optional<int> status_;
    int cols_;
    int rows_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool altScreen_ = false;
    bool cursorVisible_ = true;
    bool outputHeld_ = false;
    std::vector<std::string> scrollback_;
    bool answersQueries_ = true;
    bool utf8_ = true;
    std::string undecoded_;  // the start of a character whose end has not been read yet
    std::size_t readPiece_ = 0;
    std::uint32_t pieceSeed_ = 1;  // draws the pieces' sizes, one fixed sequence
    termios modesBefore_{};
    std::string output_;
    std::size_t updates_ = 0;
    std::size_t updatesScanned_ = 0;  // output_ up to here is counted

    friend struct PtyCallbacks;
};

}  // namespace rd::e2e
