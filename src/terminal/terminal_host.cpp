// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/terminal_host.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

#include <poll.h>
#include <unistd.h>

#include "terminal/charset_probe.h"
#include "terminal/signals.h"
#include "terminal/terminal_description.h"

namespace rd {

namespace {

namespace sig = terminal_signals;

// The imaginary PC's text screen refreshes at 70 Hz; showing the screen more
// often than that would only cost the terminal work.
constexpr Pit kFrameInterval = kPitHz / 70;

constexpr std::size_t kRecentInputBytes = 32;
// A look at the input reads at most this much: a terminal that sends more
// than the game can take in keeps the rest until the next look, so that a
// flood of input never costs more than this at a time (a read holds far
// more keys than the keyboard's 15).
constexpr std::size_t kMostInputBytes = 4096;

// How long the terminal's answer to the question asked at the start may
// take: a game that ends sooner waits for it at the end.
constexpr std::int64_t kReplyWaitNs = 500'000'000;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

bool blank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }

// The last column of a row that is not blank, 0 for a blank row.
int lastTextColumn(const ScreenImage& image, int row) {
    int col = image.width;
    while (col > 0 && blank(image.at(row, col).ch)) --col;
    return col;
}

int lastTextRow(const ScreenImage& image) {
    int row = kRows;
    while (row > 0 && lastTextColumn(image, row) == 0) --row;
    return row;
}

}  // namespace

std::unique_ptr<TerminalHost> TerminalHost::create(std::string& error) {
    error = Tty::whyNotTerminal(STDIN_FILENO, STDOUT_FILENO);
    if (!error.empty()) return nullptr;
    const std::string charset = localeCharset();
    error = charsetProblem(charset);
    if (!error.empty()) return nullptr;
    const std::optional<TerminalDescription> description = readTerminalDescription(environment("TERM"), error);
    if (!description) return nullptr;
    error = cannotDraw(*description);
    if (!error.empty()) return nullptr;
    TerminalFeatures features = featuresFor(*description, environment("COLORTERM"));
    features.insideTmux = insideTmux(description->name, environment("TMUX"));
    const bool gnuScreen = insideGnuScreen(description->name, environment("TMUX"));
    // Both hold an Esc back and send it glued to the next key.
    const bool escGlued = features.insideTmux || gnuScreen;
    if (gnuScreen) {
        // GNU screen has an alternate screen only when its altscreen option
        // is on (it is off by default): the game draws as without one.
        features.enterAlternate.clear();
        features.leaveAlternate.clear();
    }
    std::unique_ptr<TerminalHost> host(new TerminalHost(STDIN_FILENO, STDOUT_FILENO, std::move(features)));
    host->decoder_.escGlued(escGlued);
    // A locale without a character set says nothing of the terminal: ask it.
    if (charset.empty() && host->showsBytes()) {
        error = "this terminal is not in UTF-8 (it shows the two bytes of one character as two), but the game draws "
                "in UTF-8; set a UTF-8 locale (e.g. LC_ALL=C.UTF-8) and a terminal that uses it";
        return nullptr;
    }
    return host;
}

void TerminalHost::takeTerminal() {
    if (taken_) return;
    sig::install(tty_, "");
    sig::setSynchronizedOutput(renderer_.features().synchronizedOutput);
    {
        sig::FrameGuard guard;
        tty_.enterRaw();
        sig::setActive(false);
    }
    taken_ = true;
}

bool TerminalHost::showsBytes() {
    takeTerminal();
    writeOut(CharsetProbe::kQuery);
    CharsetProbe probe;
    const std::int64_t deadlineNs = monotonicNanos() + CharsetProbe::kTimeoutNs;
    std::string input;
    while (!probe.answered()) {
        const std::int64_t nowNs = monotonicNanos();
        if (nowNs >= deadlineNs) break;
        const std::int64_t leftNs = deadlineNs - nowNs;
        const timespec timeout{static_cast<time_t>(leftNs / 1'000'000'000), static_cast<long>(leftNs % 1'000'000'000)};
        pollfd pfd{tty_.inFd(), POLLIN, 0};
        if (ppoll(&pfd, 1, &timeout, &sig::waitMask()) > 0) {
            input.clear();
            if (!tty_.readAvailable(input)) terminalGone();
            probe.feed(input);  // keys typed before the game began are dropped, as raw mode's flush drops them
        }
        sig::takeResized();  // the size is read when the game attaches
    }
    decoder_.expectCursorReports(probe.missing());
    return probe.showsBytes();
}

TerminalHost::TerminalHost(int inFd, int outFd, TerminalFeatures features)
    : tty_(inFd, outFd),
      renderer_(std::move(features)),
      pacer_(*this, time_.pacing(kFrameInterval)),
      uncaughtAtStart_(std::uncaught_exceptions()) {}

void TerminalHost::attach(TextConsole& console, Keyboard& keyboard) {
    console_ = &console;
    keyboard_ = &keyboard;
    pacer_.attach(&console, &keyboard);
    const TerminalSize size = tty_.size();
    renderer_.setTerminalSize(size.cols, size.rows);
    if (size.cols < 80 || size.rows < kRows) sizeBeforeGrowing_ = size;
    if (sizeBeforeGrowing_.cols > 0) {
        sizeBack_ = "\x1b[8;" + std::to_string(size.rows) + ";" + std::to_string(size.cols) + "t";
    }
    leave_ = renderer_.leaveSequence() + sizeBack_;
    takeTerminal();
    sig::setFullScreenLeave(leave_);
    // The PC's cursor is never shown, not even below the opening lines.
    std::string start = renderer_.features().hideCursor;
    // Does the terminal have synchronized output? (DECRQM; the answer comes with the keys.)
    if (renderer_.features().askSynchronizedOutput) {
        start += "\x1b[?2026$p";
        replyDueNs_ = monotonicNanos() + kReplyWaitNs;
    }
    writeOut(start);
    console.setTeletype(this);
    attached_ = true;
}

TerminalHost::~TerminalHost() {
    if (!attached_) {
        if (taken_) sig::uninstall();  // refused after asking the terminal
        return;
    }
    detach();  // a host that outlives no Machine takes its copy now
    awaitReply();
    // A terminal that has stopped reading is not waited on for ever: once it
    // has taken nothing for a while, it gets only the way back (the same as
    // a signal gives it, which drops the frames it has not taken), and the
    // game's last text is left out.
    std::string out = std::move(pendingInline_);
    pendingInline_.clear();
    if (titled_) out += "\x1b[23;0t";
    bool takes = writeLeaving(out);
    if (fullScreen_ && takes) {
        // The game's last screen is its last words only when the game came to
        // its end: not when it was ended early (a replay stopped before its
        // end, an exception on its way to main, which is the last thing the
        // user should see). Without an alternate screen the last screen stays
        // where it is, drawn to the end; with one it is printed below the
        // shell's lines once they are back.
        const bool showLast = !endedEarly_ && std::uncaught_exceptions() <= uncaughtAtStart_;
        const bool lastScreenStays = renderer_.features().enterAlternate.empty();
        std::string leave = leave_;
        if (showLast && lastScreenStays && !renderer_.tooSmall()) {
            frame_.clear();
            renderer_.renderFrame(finalImage_, frame_);
            takes = writeLeaving(frame_);
            leave = renderer_.leaveSequence(lastTextRow(finalImage_)) + sizeBack_;
        }
        if (takes) {
            sig::FrameGuard guard;
            takes = writeLeaving(leave);
            if (takes) sig::setActive(false);
        }
        if (takes && showLast && !lastScreenStays) writeLeaving(finalRows());
    }
    sig::uninstall();  // cursor shown, colours reset, modes as found
}

void TerminalHost::awaitReply() {
    while (replyDueNs_ != 0) {
        const std::int64_t leftNs = replyDueNs_ - monotonicNanos();
        if (leftNs <= 0) return;
        const timespec timeout{static_cast<time_t>(leftNs / 1'000'000'000), static_cast<long>(leftNs % 1'000'000'000)};
        pollfd pfd{tty_.inFd(), POLLIN, 0};
        if (ppoll(&pfd, 1, &timeout, &sig::waitMask()) <= 0 || (pfd.revents & POLLIN) == 0) continue;
        input_.clear();
        if (!tty_.readAvailable(input_)) return;
        keys_.clear();
        decoder_.feed(input_, monotonicNanos(), keys_);  // keys now are for no one
        if (const auto report = decoder_.takeModeReport(); report && report->mode == 2026) replyDueNs_ = 0;
    }
}

bool TerminalHost::writeLeaving(std::string_view bytes) {
    // Long enough for any terminal that reads at all, over any link.
    constexpr int kStallMs = 1000;
    sig::FrameGuard guard;
    const Tty::Written written = tty_.write(bytes, &sig::writeWaitMask(), kStallMs);
    if (written == Tty::Written::gone) terminalGone();
    return written == Tty::Written::all;
}

// The game's last text stays in the terminal below what was there before:
// rows 1 to the last non-blank one, each without its trailing blanks.
std::string TerminalHost::finalRows() const {
    const ScreenImage& image = finalImage_;
    auto lastColumn = [&](int row) { return lastTextColumn(image, row); };
    const int lastRow = lastTextRow(image);
    std::string out;
    for (int row = 1; row <= lastRow; ++row) {
        const int end = lastColumn(row);
        for (int col = 1; col <= end;) {
            const std::uint8_t attr = image.at(row, col).attr;
            std::string run;
            while (col <= end && image.at(row, col).attr == attr) run += static_cast<char>(image.at(row, col++).ch);
            out += renderer_.inlineText(run, attr, image.palette);
        }
        out += "\r\n";
    }
    return out;
}

void TerminalHost::teletypeText(std::string_view cp437, std::uint8_t attr, const Palette& palette) {
    pendingInline_ += renderer_.inlineText(cp437, attr, palette);
}

void TerminalHost::teletypeNewLine() { pendingInline_ += "\r\n"; }

void TerminalHost::teletypeEnded() {
    flushInline();
    {
        sig::FrameGuard guard;
        tty_.writeAll(renderer_.enterSequence(), &sig::writeWaitMask());
        sig::setActive(true);
    }
    fullScreen_ = true;
    renderer_.invalidate();
    pacer_.redraw();
    askToGrow();  // the opening lines fit any terminal; the screen needs 80 x 25
}

void TerminalHost::flushInline() {
    if (pendingInline_.empty()) return;
    writeOut(pendingInline_);
    pendingInline_.clear();
}

void TerminalHost::setTitle(std::string_view title) {
    if (!attached_) return;
    std::string out;
    // xterm's title stack keeps the user's title for the end (terminals without one ignore it).
    if (!titled_) out += "\x1b[22;0t";
    titled_ = true;
    out += "\x1b]2;";
    for (const char c : title) {
        if (c >= 0x20 && c <= 0x7E) out += c;
    }
    out += "\x1b\\";
    writeOut(out);
}

void TerminalHost::writeOut(std::string_view bytes) {
    sig::FrameGuard guard;
    if (!tty_.writeAll(bytes, &sig::writeWaitMask())) terminalGone();
}

[[noreturn]] void TerminalHost::terminalGone() {
    // Nobody is left to see the game: end as a hang-up ends it.
    sig::restoreNow();
    signal(SIGHUP, SIG_DFL);
    sigset_t hangUp;  // held back while a frame is written, which is when a write fails
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &hangUp, nullptr);
    raise(SIGHUP);
    _exit(129);
}

void TerminalHost::endThroughTheGame() { sig::deferEndings(true); }

void TerminalHost::endIfAsked() {
    if (const int sig = sig::takeDeferredEnding(); sig != 0) throw HostEnded{sig};
}

void TerminalHost::serviceSignals() {
    endIfAsked();
    if (sig::takeResumed()) {
        // Back from Ctrl-Z: the shell had the terminal; raw mode is on again.
        // The time stopped past the wait's end did not pass for the game.
        pacer_.resumed();
        if (fullScreen_) {
            writeOut(renderer_.enterSequence());
            renderer_.invalidate();
            pacer_.redraw();
        } else {
            writeOut(renderer_.features().hideCursor);
        }
        const TerminalSize size = tty_.size();
        renderer_.setTerminalSize(size.cols, size.rows);
        if (fullScreen_) askToGrow();  // leaving gave the old size back
    }
    if (sig::takeResized()) {
        const TerminalSize size = tty_.size();
        renderer_.setTerminalSize(size.cols, size.rows);
        pacer_.redraw();
    }
    holdWhileHidden();
}

void TerminalHost::askToGrow() {
    if (sizeBeforeGrowing_.cols == 0 || !renderer_.tooSmall()) return;
    // The window-size request (xterm's CSI 8 ; rows ; cols t), which most
    // terminal windows honour; the SIGWINCH that follows brings the new size.
    writeOut("\x1b[8;25;80t");
}

void TerminalHost::holdWhileHidden() {
    if (!fullScreen_ || console_ == nullptr || !renderer_.tooSmall()) return;
    const Pit heldFrom = time_.now();
    while (renderer_.tooSmall()) {
        frame_.clear();
        renderer_.renderFrame(console_->image(), frame_);  // the notice, once
        if (!frame_.empty()) writeOut(frame_);
        // Only a signal ends the wait (a resize, a continue; Ctrl-C and the
        // like end the game); keys wait in the terminal.
        pollfd pfd{tty_.inFd(), 0, 0};
        const int ready = ppoll(&pfd, 1, nullptr, &sig::waitMask());
        endIfAsked();
        if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) terminalGone();
        if (sig::takeResumed()) {
            writeOut(renderer_.enterSequence());
            askToGrow();
        }
        const TerminalSize size = tty_.size();
        renderer_.setTerminalSize(size.cols, size.rows);
        sig::takeResized();
    }
    pacer_.holdSince(heldFrom);
    pacer_.redraw();
}

void TerminalHost::detach() {
    if (console_ == nullptr) return;
    // The game is left through an exception: it did not come to its end.
    if (std::uncaught_exceptions() > uncaughtAtStart_) endedEarly_ = true;
    pacer_.attach(nullptr, nullptr);
    finalImage_ = console_->image();
    console_->setTeletype(nullptr);
    console_ = nullptr;
    keyboard_ = nullptr;
}

void TerminalHost::readInput() {
    input_.clear();
    if (!tty_.readAvailable(input_, kMostInputBytes)) terminalGone();
    keys_.clear();
    const std::int64_t nowNs = monotonicNanos();
    if (input_.empty()) {
        decoder_.flushTimeout(nowNs, keys_);
    } else {
        decoder_.feed(input_, nowNs, keys_);
        recent_ += input_;
        if (recent_.size() > kRecentInputBytes) recent_.erase(0, recent_.size() - kRecentInputBytes);
    }
    if (const auto report = decoder_.takeModeReport(); report && report->mode == 2026) {
        replyDueNs_ = 0;
        renderer_.setSynchronizedOutput(report->value >= 1 && report->value <= 3);
        sig::setSynchronizedOutput(renderer_.features().synchronizedOutput);
    }
    intake_.arrive(keys_, *keyboard_);
}

bool TerminalHost::waitForInput(std::int64_t wakeNs) {
    const std::int64_t remaining = std::max<std::int64_t>(0, wakeNs - monotonicNanos());
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(remaining / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(remaining % 1'000'000'000);
    pollfd pfd{tty_.inFd(), POLLIN, 0};
    // SIGWINCH and SIGCONT get through only here, so a flag set just before
    // the wait still ends it.
    const int ready = ppoll(&pfd, 1, &timeout, &sig::waitMask());
    if (ready < 0) return false;  // a signal: the caller looks at the flags
    if (ready > 0 && (pfd.revents & POLLIN) == 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) terminalGone();
    return ready > 0;
}

bool TerminalHost::present(const ScreenImage& image) {
    if (fullScreen_) {
        frame_.clear();
        renderer_.renderFrame(image, frame_);
        if (!frame_.empty()) writeOut(frame_);
    } else {
        flushInline();  // the opening lines go out as they come
    }
    return true;
}

void TerminalHost::takeInput() {
    serviceSignals();
    readInput();
}

void TerminalHost::rest(Pit wake) {
    // SIGWINCH and SIGCONT get through only in the wait: a rest whose time
    // has passed still lets them in.
    waitForInput(time_.nanosAt(wake));
    serviceSignals();
}

std::optional<Pit> TerminalHost::inputDue() {
    const auto escNs = decoder_.pendingDeadlineNs();
    if (!escNs) return std::nullopt;
    return pacer_.hostAt(time_.pitAt(*escNs) + 1);  // rounded up: never before it
}

}  // namespace rd
