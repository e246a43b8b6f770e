// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Every way out of the program gives the user's terminal back as it was:
// modes as found, main screen, cursor shown, colours reset. A normal end
// does it in the host's destructor (and an atexit hook); every signal whose
// default action ends the program (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP, SIGPIPE,
// SIGALRM, SIGUSR1 and SIGUSR2, the real-time signals and the rest) and the
// crash signals do it in their handlers, with nothing but tcflush, write
// and tcsetattr on bytes prepared beforehand, and then end the program by
// the same signal so the exit status tells what happened. Frames the
// terminal has not taken are dropped first and the way back is written
// within a bounded time, so a terminal that has stopped reading (a frozen
// window, a stalled link) shows the shell as it was once it reads again.
// A signal that was ignored when the program started (nohup and friends)
// stays ignored; with SIGPIPE ignored, a write to a closed terminal fails
// and the program ends as a hang-up ends it, rather than writing on. Ctrl-Z
// hands the terminal back, stops, and on `fg` takes it again and asks for a
// full redraw.
//
// The handlers need to find the terminal from anywhere, so there is one per
// process: install() once, uninstall() when the host is done.
#include <string_view>

#include <signal.h>

namespace rd {

class Tty;

namespace terminal_signals {

// Takes over the signals (leaving ignored ones ignored, as under nohup),
// blocks SIGWINCH and SIGCONT outside waitMask() so their flags cannot be
// missed between a check and a wait, and registers the atexit hook.
// fullScreenLeave: the bytes that leave full-screen mode.
void install(const Tty& tty, std::string_view fullScreenLeave);
// Restores the terminal if that has not been done, and the previous handlers.
void uninstall();
// The bytes that leave full-screen mode, once they are known.
void setFullScreenLeave(std::string_view fullScreenLeave);

// While a game is shared with guests, who must hear that it ends before
// its sockets close: Ctrl-C, SIGTERM, SIGHUP and SIGQUIT no longer end the
// program in their handlers but leave their number for takeDeferredEnding(),
// and the host ends the game (HostEnded) at its next wait; the program then
// ends by that signal as ever. A second one of them, or kDeferredEndingSeconds
// without the program ending, ends it at once as without this.
inline constexpr unsigned kDeferredEndingSeconds = 3;
void deferEndings(bool on);
// The signal that came while deferred, once (0 for none).
int takeDeferredEnding();

// The terminal is in raw mode (and full screen if fullScreen): what a way
// out must undo.
void setActive(bool fullScreen);
// Gives the terminal back now (idempotent, async-signal-safe).
void restoreNow();

// take*() reads and clears. Resized: SIGWINCH, or a SIGCONT after a stop
// that came unannounced: look at the size again and draw in full. Resumed:
// back from Ctrl-Z, raw mode on again; the screen is to be taken again.
bool takeResized();
bool takeResumed();

// The signal mask to wait with (ppoll): the current one with SIGWINCH and
// SIGCONT let through.
const sigset_t& waitMask();

// Blocks the signals that write to the terminal while a frame is being
// written: a restore in the middle of an escape sequence would leave the
// terminal confused. A terminal that stops reading must not hold them off
// for good, though: while a write waits for the terminal to take more, the
// ending signals get through (writeWaitMask), and a way out that cuts a
// frame short first cancels the sequence it was in (CAN) and ends the
// synchronized update, if the frame had begun one.
class FrameGuard {
  public:
    FrameGuard();
    ~FrameGuard();
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

  private:
    sigset_t previous_;
    int wasWriting_;
};

// The signal mask for a write inside a FrameGuard to wait with.
const sigset_t& writeWaitMask();

// Frames are wrapped in synchronized output (mode 2026): a frame cut short
// is ended with ESC [ ? 2026 l.
void setSynchronizedOutput(bool on);

}  // namespace terminal_signals
}  // namespace rd
