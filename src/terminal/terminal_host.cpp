#include "terminal/terminal_host.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

#include <poll.h>
#include <unistd.h>

#include "terminal/signals.h"
#include "terminal/terminal_description.h"

namespace rd {

namespace {

namespace sig = terminal_signals;

// The imaginary PC's text screen refreshes at 70 Hz; showing the screen more
// often than that would only cost the terminal work.
constexpr Pit kFrameInterval = kPitHz / 70;

constexpr std::size_t kRecentInputBytes = 32;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

bool blank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }

}  // namespace

std::unique_ptr<TerminalHost> TerminalHost::create(std::string& error) {
    error = Tty::whyNotTerminal(STDIN_FILENO, STDOUT_FILENO);
    if (!error.empty()) return nullptr;
    error = charsetProblem(localeCharset());
    if (!error.empty()) return nullptr;
    const std::optional<TerminalDescription> description = readTerminalDescription(environment("TERM"), error);
    if (!description) return nullptr;
    error = cannotDraw(*description);
    if (!error.empty()) return nullptr;
    return std::unique_ptr<TerminalHost>(
        new TerminalHost(STDIN_FILENO, STDOUT_FILENO, featuresFor(*description, environment("COLORTERM"))));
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
    leave_ = renderer_.leaveSequence();
    if (sizeBeforeGrowing_.cols > 0) {
        leave_ += "\x1b[8;" + std::to_string(size.rows) + ";" + std::to_string(size.cols) + "t";
    }
    sig::install(tty_, leave_);
    {
        sig::FrameGuard guard;
        tty_.enterRaw();
        sig::setActive(false);
    }
    // The PC's cursor is never shown, not even below the opening lines.
    std::string start = renderer_.features().hideCursor;
    // Does the terminal have synchronized output? (DECRQM; the answer comes with the keys.)
    if (renderer_.features().askSynchronizedOutput) start += "\x1b[?2026$p";
    writeOut(start);
    console.setTeletype(this);
    attached_ = true;
}

TerminalHost::~TerminalHost() {
    if (!attached_) return;
    detach();  // a host that outlives no Machine takes its copy now
    flushInline();
    if (fullScreen_) {
        {
            sig::FrameGuard guard;
            tty_.writeAll(leave_);
            sig::setActive(false);
        }
        // An exception on its way to main is the last thing the user should see.
        if (std::uncaught_exceptions() <= uncaughtAtStart_) printFinalRows();
    }
    sig::uninstall();  // cursor shown, colours reset, modes as found
}

// The game's last text stays in the terminal below what was there before:
// rows 1 to the last non-blank one, each without its trailing blanks.
void TerminalHost::printFinalRows() {
    const ScreenImage& image = finalImage_;
    auto lastColumn = [&](int row) {
        int col = image.width;
        while (col > 0 && blank(image.at(row, col).ch)) --col;
        return col;
    };
    int lastRow = kRows;
    while (lastRow > 0 && lastColumn(lastRow) == 0) --lastRow;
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
    writeOut(out);
}

void TerminalHost::teletypeText(std::string_view cp437, std::uint8_t attr, const Palette& palette) {
    pendingInline_ += renderer_.inlineText(cp437, attr, palette);
}

void TerminalHost::teletypeNewLine() { pendingInline_ += "\r\n"; }

void TerminalHost::teletypeEnded() {
    flushInline();
    {
        sig::FrameGuard guard;
        tty_.writeAll(renderer_.enterSequence());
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

void TerminalHost::writeOut(std::string_view bytes) {
    sig::FrameGuard guard;
    if (!tty_.writeAll(bytes)) terminalGone();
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

void TerminalHost::serviceSignals() {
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
    pacer_.attach(nullptr, nullptr);
    finalImage_ = console_->image();
    console_->setTeletype(nullptr);
    console_ = nullptr;
    keyboard_ = nullptr;
}

void TerminalHost::readInput() {
    input_.clear();
    if (!tty_.readAvailable(input_)) terminalGone();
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
        renderer_.setSynchronizedOutput(report->value >= 1 && report->value <= 3);
    }
    // A full buffer drops the key, as the imaginary PC's keyboard does.
    for (const KeyString& key : keys_) keyboard_->push(key);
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

void TerminalHost::deliverInput() { readInput(); }

}  // namespace rd
