// SPDX-License-Identifier: GPL-2.0-or-later
#include "e2e/pty_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include "platform/cp437.h"

// Runs a program on a pseudo-terminal of its own and feeds what it prints to a libvterm emulator,
// so that a test can type, wait and look at the screen. The constructor sets up pty and emulator,
// then forks and execs. No thread reads in the background: output reaches the emulator when a call
// runs readAvailable(), as pump() and the waits do in a loop, and the screen queries show the
// state at the last read. The emulator's callbacks update the session's flags and scrollback and
// write answers back to the program. The session keeps the slave end open too, to inspect modes
// and queues.
extern char** environ;

namespace rd::e2e {

namespace {

// Returns once all bytes are written or write fails with something other than EAGAIN or EINTR. The
// master is non-blocking after construction, so a full input queue shows up as EAGAIN and is
// waited out in steps of 10 ms.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            pollfd pfd{fd, POLLOUT, 0};
            poll(&pfd, 1, 10);
        } else if (n < 0 && errno != EINTR) {
            return;  // the program is gone
        }
    }
}

// The environment for the program: the test's, TERM for xterm-256color, no
// COLORTERM, then the test's own settings.
std::vector<std::string> programEnvironment(const PtyOptions& options) {
    // TERM stays at the front so that a TERM in options.env can overwrite it there instead of
    // adding a second entry.
    std::vector<std::pair<std::string, std::string>> settings = {{"TERM", "xterm-256color"}};
    for (const auto& setting : options.env) {
        if (setting.first == "TERM") settings.front() = setting;  // the test's TERM instead
        else settings.push_back(setting);
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = name == "COLORTERM";
        // An inherited variable that is set anew is left out, since envp must not hold two entries
        // of one name. COLORTERM goes in any case, but one given in options.env is in settings and
        // comes back below.
        for (const auto& [key, value] : settings) replaced = replaced || key == name;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [key, value] : settings) env.push_back(key + "=" + value);
    return env;
}

// How many bytes at the end of `bytes` begin a UTF-8 character whose
// remaining bytes are still to come (0 when the last character is whole).
std::size_t unfinishedCharacter(std::string_view bytes) {
    const std::size_t lookBack = std::min<std::size_t>(bytes.size(), 4);
    for (std::size_t back = 1; back <= lookBack; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
        // The lead byte gives the character's length. For a text ending in E2 82, back is 2 and
        // the length 3, so 2 bytes are unfinished; once the third byte is there, 3 > 3 fails and
        // the result is 0.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    // Empty input, or four continuation bytes with no lead: there is nothing to wait for, so
    // nothing is held back.
    return 0;
}

}  // namespace

// libvterm takes plain function pointers, so these are static and get the session back through
// `user`. The constructor registers `this`, so the session must stay at its address while vterm_
// lives.
struct PtyCallbacks {
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        auto* session = static_cast<PtySession*>(user);
        if (prop == VTERM_PROP_ALTSCREEN) session->altScreen_ = value->boolean != 0;
        if (prop == VTERM_PROP_CURSORVISIBLE) session->cursorVisible_ = value->boolean != 0;
        return 1;
    }
    // Takes a line that scrolls off the top into scrollback_. Only the first code point of each
    // cell is kept, so combining marks are lost here, unlike in rowText().
    static int pushline(int cols, const VTermScreenCell* cells, void* user) {
        std::string text;
        for (int col = 0; col < cols; ++col) {
            const std::uint32_t ch = cells[col].chars[0];
            if (ch == static_cast<std::uint32_t>(-1)) continue;
            rd::appendUtf8(text, ch == 0 ? U' ' : static_cast<char32_t>(ch));
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        static_cast<PtySession*>(user)->scrollback_.push_back(text);
        return 1;
    }
    // The terminal's answers to the program's queries go back to it.
    // What the emulated terminal answers the program. libvterm does not know
    // synchronized output (mode 2026) and answers a query for it with "not
    // recognised"; the terminals most players use have it, so the harness
    // answers as they do ("recognised, reset"). The program then frames
    // its updates, which is what synchronizedUpdates() counts.
    static void output(const char* bytes, std::size_t length, void* user) {
        static constexpr std::string_view kUnknownSync = "\x1b[?2026;0$y";
        static constexpr std::string_view kKnownSync = "\x1b[?2026;2$y";
        auto* session = static_cast<PtySession*>(user);
        // Without answers the session plays a terminal that stays silent to queries.
        if (!session->answersQueries_) return;
        std::string answer(bytes, length);
        // The two replies differ in one digit and have the same length, so replacing in place
        // leaves later offsets valid.
        for (auto at = answer.find(kUnknownSync); at != std::string::npos; at = answer.find(kUnknownSync, at + 1)) {
            answer.replace(at, kUnknownSync.size(), kKnownSync);
        }
        // This runs inside vterm_input_write(), so a program waiting for an answer gets it only
        // when the test reads its output.
        writeAll(session->master_, answer);
    }
};

namespace {
// The entries are positional: settermprop is the fourth and sb_pushline the seventh. libvterm
// keeps the pointer, so the table needs static storage.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, &PtyCallbacks::settermprop, nullptr, nullptr, &PtyCallbacks::pushline, nullptr,
};
}  // namespace

// An unset RD_BUILD_DIR gives an empty string, not a path from the root.
std::string builtProgram(const std::string& name) {
    const char* dir = std::getenv("RD_BUILD_DIR");
    return dir == nullptr ? std::string() : std::string(dir) + "/" + name;
}

PtySession::PtySession(const std::string& program, PtyOptions options)
    : cols_(options.cols),
      rows_(options.rows),
      answersQueries_(options.answersQueries),
      utf8_(options.utf8),
      readPiece_(options.readPiece) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols_);
    size.ws_row = static_cast<unsigned short>(rows_);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    // Taken before the program exists, so these are the modes it should be compared with after it
    // has changed and restored them.
    tcgetattr(slave_, &modesBefore_);

    vterm_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vterm_, options.utf8 ? 1 : 0);
    vterm_output_set_callback(vterm_, &PtyCallbacks::output, this);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    // The screen layer follows a switch to the alternate screen only when this is enabled.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    // The shell's lines stand on the screen before the program exists.
    vterm_input_write(vterm_, options.shellOutput.data(), options.shellOutput.size());

    // Everything the child needs, made before the fork.
    std::vector<std::string> argStrings = {program};
    for (const std::string& arg : options.args) argStrings.push_back(arg);
    std::vector<char*> argv;
    // argv points into the strings themselves, so argStrings must be complete before the first
    // pointer is taken; growing it later would move them. envStrings and envp follow the same
    // rule.
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = programEnvironment(options);
    std::vector<char*> envp;
    for (std::string& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // -1 leaves the pty in place for that stream. The output file must already exist, as O_CREAT
    // is not given.
    const int inFile = options.stdinPath.empty() ? -1 : open(options.stdinPath.c_str(), O_RDONLY);
    const int outFile = options.stdoutPath.empty() ? -1 : open(options.stdoutPath.c_str(), O_WRONLY);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child: a new session with the pty as its controlling terminal,
        // signals as a fresh login would have them.
        close(master_);
        // login_tty() points descriptors 0, 1 and 2 at the pty, so the redirections to files have
        // to come after it.
        login_tty(slave_);
        if (inFile >= 0) dup2(inFile, STDIN_FILENO);
        if (outFile >= 0) dup2(outFile, STDOUT_FILENO);
        // A blocked mask and ignored signals survive execve, so the test runner's would otherwise
        // pass to the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // the crash tests leave no core files behind
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. Standard error is the pty, so the message shows up in
        // the screen dump; _exit keeps the forked copy from running the test's exit handlers or
        // flushing its buffers.
        const std::string message = "exec " + program + ": " + std::strerror(errno) + "\r\n";
        (void)!write(STDERR_FILENO, message.data(), message.size());
        _exit(127);
    }
    if (inFile >= 0) close(inFile);
    if (outFile >= 0) close(outFile);
    running_ = true;
    // readAvailable() reads until nothing is left, which would block on a blocking descriptor.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

// running_ is true only until waitpid has collected the program, so the kill cannot hit a reused
// pid. SIGKILL also ends a stopped program, and the wait leaves no zombie.
PtySession::~PtySession() {
    if (running_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (vterm_ != nullptr) vterm_free(vterm_);
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

// Closing the master hangs up the terminal for the program. The -1 makes later reads return at
// once, and poll ignores a negative descriptor, so the waits still run on their timers.
void PtySession::closeTerminal() {
    if (master_ < 0) return;
    close(master_);
    master_ = -1;
}

void PtySession::readAvailable() {
    // While output is held it stays in the kernel's buffer, which can then fill up and block the
    // program.
    if (outputHeld_ || master_ < 0) return;
    char buffer[8192];
    for (;;) {
        std::size_t size = sizeof buffer;
        if (readPiece_ > 0) {
            // Cuts the output into pieces of varying but repeatable size: a readPiece_ of 5 gives
            // reads of 1 to 5 bytes. It must not exceed the buffer's size.
            pieceSeed_ = pieceSeed_ * 1103515245u + 12345u;
            size = 1 + (pieceSeed_ >> 16) % readPiece_;
        }
        const ssize_t n = read(master_, buffer, size);
        if (n <= 0) return;
        output_.append(buffer, static_cast<std::size_t>(n));
        // A read ends wherever the pty's buffer did, in a character too.
        // libvterm loses the first bytes of a character that one write to
        // it ends in when that write's text began with an ASCII character
        // (its next write then shows the rest as U+FFFD), so it is given
        // whole characters only; the start of one waits for its end.
        undecoded_.append(buffer, static_cast<std::size_t>(n));
        const std::size_t unfinished = utf8_ ? unfinishedCharacter(undecoded_) : 0;
        vterm_input_write(vterm_, undecoded_.data(), undecoded_.size() - unfinished);
        undecoded_.erase(0, undecoded_.size() - unfinished);
        // A sequence split between two reads is counted once it is whole.
        static constexpr std::string_view kBegin = "\x1b[?2026h";
        for (std::size_t at = output_.find(kBegin, updatesScanned_); at != std::string::npos;
             at = output_.find(kBegin, at + kBegin.size())) {
            ++updates_;
            updatesScanned_ = at + kBegin.size();
        }
        // The next scan starts 7 bytes before the end, as the 8-byte sequence may have begun
        // there: after 100 bytes it starts at 93. The max keeps a sequence already counted, say
        // one ending at 100, from being looked at again.
        if (output_.size() >= kBegin.size()) updatesScanned_ = std::max(updatesScanned_, output_.size() - kBegin.size() + 1);
    }
}

void PtySession::checkChild(bool stopped) {
    if (!running_) return;
    int status = 0;
    // Stops are asked for only by waitStopped(); otherwise a stop is left uncollected for a later
    // call to find. A result of 0 means no change.
    const pid_t got = waitpid(pid_, &status, WNOHANG | (stopped ? WUNTRACED : 0));
    if (got != pid_) return;
    if (WIFSTOPPED(status)) {
        stopped_ = true;
        return;
    }
    running_ = false;
    // The raw wait status, to be taken apart with WIFEXITED and its kin.
    status_ = status;
}

// Reads for the whole duration, even if the program ends sooner. The read comes before the time
// check, so a duration of 0 still reads once.
void PtySession::pump(Timeout duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        readAvailable();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd pfd{master_, POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 10)));
    }
}

bool PtySession::waitFor(const std::function<bool()>& condition, Timeout timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        readAvailable();
        // Checked before the deadline, so even a zero timeout gets one try.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd pfd{master_, POLLIN, 0};
        // The short poll matters for conditions that no output announces, such as the program's
        // exit or its reading of input.
        poll(&pfd, 1, 5);
    }
}

// A row of 0 means any row; rows count from 1. The text must lie within a single row.
bool PtySession::waitForText(std::string_view text, int row, Timeout timeout) {
    return waitFor(
        [&] {
            if (row > 0) return rowText(row).find(text) != std::string::npos;
            for (int r = 1; r <= rows_; ++r) {
                if (rowText(r).find(text) != std::string::npos) return true;
            }
            return false;
        },
        timeout);
}

bool PtySession::waitStopped(Timeout timeout) {
    // Forgets an earlier stop, so that only one collected from now on counts.
    stopped_ = false;
    return waitFor(
        [&] {
            checkChild(true);
            return stopped_;
        },
        timeout);
}

std::optional<int> PtySession::waitExit(Timeout timeout) {
    waitFor(
        [&] {
            checkChild(false);
            return !running_;
        },
        timeout);
    // Picks up what the program wrote between the last read and its end.
    readAvailable();
    return status_;
}

void PtySession::type(std::string_view bytes) { writeAll(master_, bytes); }

// Counts the typed bytes the program has not read yet. In canonical mode the kernel counts
// finished lines only.
std::size_t PtySession::unreadInput() const {
    int waiting = 0;
    if (ioctl(slave_, FIONREAD, &waiting) != 0) return 0;
    return static_cast<std::size_t>(std::max(waiting, 0));
}

// The bytes go straight to the emulator: neither the program nor output_ sees them.
void PtySession::shellPrints(std::string_view bytes) {
    readAvailable();  // everything the program wrote comes before the prompt
    vterm_input_write(vterm_, bytes.data(), bytes.size());
}

void PtySession::resize(int cols, int rows) {
    readAvailable();  // what was drawn for the old size lands on the old screen
    cols_ = cols;
    rows_ = rows;
    // The emulator changes size before the kernel is told, so the redraw that the signal sets off
    // lands on a screen of the new size.
    vterm_set_size(vterm_, rows, cols);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);  // the kernel signals the foreground group
}

void PtySession::sendSignal(int sig) { kill(pid_, sig); }

std::size_t PtySession::unreadOutput() const {
    int waiting = 0;
    if (master_ < 0 || ioctl(master_, FIONREAD, &waiting) != 0) return 0;
    return static_cast<std::size_t>(std::max(waiting, 0));
}

// Polls the program's end of the pty: if it is not writable, the output queue is full and has to
// be read first.
bool PtySession::outputBlocked() const {
    pollfd pfd{slave_, POLLOUT, 0};
    return poll(&pfd, 1, 0) >= 0 && (pfd.revents & POLLOUT) == 0;
}

bool PtySession::waitsToWrite() const {
    FILE* file = std::fopen(("/proc/" + std::to_string(pid_) + "/syscall").c_str(), "r");
    if (file == nullptr) return false;
    long number = -1;
    unsigned long args[3] = {};
    const int got = std::fscanf(file, "%ld %lx %lx %lx", &number, &args[0], &args[1], &args[2]);
    std::fclose(file);
    if (got < 1) return false;
    // The file holds the system call's number and its arguments in hex, or the word "running",
    // which fails the scan. A ppoll counts only with a null third argument, that is, without a
    // timeout.
    return number == SYS_write || (number == SYS_ppoll && got == 4 && args[2] == 0);
}

double PtySession::cpuSeconds() const {
    if (!running_) return -1.0;
    const std::string path = "/proc/" + std::to_string(pid_) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return -1.0;
    char text[1024] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    // Fields after the command name, which is in parentheses and may hold spaces.
    const std::string_view stat(text, length);
    // The last parenthesis is searched for because the name may hold one itself.
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos) return -1.0;
    unsigned long utime = 0, stime = 0;
    // Skips the state and ten numbers, up to the user and system times in clock ticks. At 100
    // ticks a second, 150 and 50 make 2.0 seconds.
    if (std::sscanf(text + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1.0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Blank cells become spaces and trailing ones are cut. Offsets into the result are bytes, not
// columns, once a row holds anything beyond ASCII.
std::string PtySession::rowText(int row) const {
    std::string text;
    for (int col = 1; col <= cols_; ++col) {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
        if (c.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // right half of a wide character
        if (c.chars[0] == 0) {
            text += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) rd::appendUtf8(text, c.chars[i]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

ScreenCell PtySession::cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    ScreenCell out;
    // Both an empty cell and the right half of a wide character give 0.
    out.glyph = c.chars[0] == static_cast<std::uint32_t>(-1) ? 0 : c.chars[0];
    out.width = c.width;
    out.defaultFg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
    out.defaultBg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
    VTermColor fg = c.fg;
    VTermColor bg = c.bg;
    // The conversion overwrites its argument, so it works on copies.
    vterm_screen_convert_color_to_rgb(screen_, &fg);
    vterm_screen_convert_color_to_rgb(screen_, &bg);
    // Only the RGB values are swapped; defaultFg and defaultBg still describe the cell before
    // reversal.
    if (c.attrs.reverse) std::swap(fg, bg);
    out.fg = Colour{fg.rgb.red, fg.rgb.green, fg.rgb.blue};
    out.bg = Colour{bg.rgb.red, bg.rgb.green, bg.rgb.blue};
    return out;
}

std::pair<int, int> PtySession::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    // libvterm counts from 0, the session from 1.
    return {pos.row + 1, pos.col + 1};
}

std::string PtySession::screenDump() const {
    std::string dump = altScreen_ ? "[alternate screen]\n" : "[main screen]\n";
    for (int row = 1; row <= rows_; ++row) {
        const std::string number = std::to_string(row);
        dump += std::string(3 - number.size(), ' ') + number + "|" + rowText(row) + "\n";
    }
    return dump;
}

// Asks through the slave end, which the session holds open, so it works after the program has
// ended too.
termios PtySession::modesNow() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
}

// An empty result means equal modes. Otherwise each differing field adds a piece such as "c_iflag
// 0x4 instead of 0x5; ", the actual value first.
std::string PtySession::compareModes(const termios& expected, const termios& actual) {
    std::string difference;
    auto field = [&](const char* name, unsigned long want, unsigned long got) {
        if (want == got) return;
        char text[96];
        std::snprintf(text, sizeof text, "%s %#lx instead of %#lx; ", name, got, want);
        difference += text;
    };
    field("c_iflag", expected.c_iflag, actual.c_iflag);
    field("c_oflag", expected.c_oflag, actual.c_oflag);
    field("c_cflag", expected.c_cflag, actual.c_cflag);
    field("c_lflag", expected.c_lflag, actual.c_lflag);
    field("ispeed", cfgetispeed(&expected), cfgetispeed(&actual));
    field("ospeed", cfgetospeed(&expected), cfgetospeed(&actual));
    for (int i = 0; i < NCCS; ++i) {
        const std::string name = "c_cc[" + std::to_string(i) + "]";
        field(name.c_str(), expected.c_cc[i], actual.c_cc[i]);
    }
    return difference;
}

}  // namespace rd::e2e
