// SPDX-License-Identifier: GPL-2.0-or-later
#include "window_e2e/x_display.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rd::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Runs argv with DISPLAY set, waits for it; true when it exits with 0.
bool runWithDisplay(const std::vector<std::string>& argv, const std::string& display) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        // Standard error is left alone, so the tool's complaints appear in the test's own output.
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails; the parent then sees 127 and returns false.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is started again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives an empty string for a window that has no name or no longer exists. Xlib allocates the
// name, hence the copy and XFree.
std::string windowName(Display* x, Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(x, w, &name) != 0 && name != nullptr) {
        out = name;
        XFree(name);
    }
    return out;
}

// A window that is gone between listing and asking is no error here.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool requireServers() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Lets Xvfb pick a free display number itself and report it through a pipe, so servers running
// side by side do not collide. On failure it returns null and puts the reason in why.
std::unique_ptr<XServer> XServer::start(std::string& why, int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) {
        why = "pipe failed";
        return nullptr;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        why = "fork failed";
        return nullptr;
    }
    if (pid == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        // The write end survives the exec, and its number tells Xvfb where to write. Width 800 and
        // height 600 give the screen "800x600x24".
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must drop its write end, or read() below would never see end of file when Xvfb
    // dies.
    close(fds[1]);
    std::unique_ptr<XServer> server(new XServer);
    // From here on the destructor owns the process, so each early return below also stops Xvfb.
    server->pid_ = pid;
    // Xvfb writes its display number once it listens.
    std::string number;
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Waiting in steps of 100 ms lets the loop check both the deadline and whether Xvfb has
        // already exited.
        if (poll(&p, 1, 100) <= 0) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // The child has just been reaped, so the destructor must not signal this pid any
                // more.
                server->pid_ = -1;
                break;
            }
            continue;
        }
        char c = 0;
        // End of file means that Xvfb closed the pipe or never started.
        if (read(fds[0], &c, 1) != 1) break;
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        why = "Xvfb did not start (is the xvfb package installed?)";
        return nullptr;
    }
    // The digits read up to the newline become the display name: "99" gives ":99".
    server->name_ = ":" + number;
    server->x_ = XOpenDisplay(server->name_.c_str());
    if (server->x_ == nullptr) {
        why = "cannot connect to Xvfb on " + server->name_;
        return nullptr;
    }
    // Xlib's default handler ends the whole process on a protocol error. With this one, a call on
    // a vanished window just returns its failure value, which the methods below rely on. The
    // handler is shared by all connections in the process.
    XSetErrorHandler(ignoreErrors);
    return server;
}

XServer::~XServer() {
    if (x_ != nullptr) XCloseDisplay(x_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Gives Xvfb up to 100 times 20 ms, about two seconds, to end after SIGTERM before SIGKILL
        // follows. The waitpid call that sees the end also reaps it.
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
}

// Takes the server away at once, as in a crash. The connection is closed first, because Xlib ends
// the process when it finds a connection broken. Afterwards x_ is null, so methods that use it
// must not be called; the destructor then has nothing left to do.
void XServer::kill() {
    if (x_ != nullptr) XCloseDisplay(x_);
    x_ = nullptr;
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

// Looks only at direct children of the root window, for an exact title match. The loop body comes
// first, so a zero timeout still makes one pass. 0 is no valid window id and means not found.
unsigned long XServer::waitForWindow(const std::string& title, Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    do {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count) != 0) {
            unsigned long found = 0;
            for (unsigned int i = 0; i < count && found == 0; ++i) {
                XWindowAttributes a{};
                // Skips windows that vanished since the listing and those not yet mapped, so a
                // window found here can be shown and focused.
                if (XGetWindowAttributes(x_, children[i], &a) == 0 || a.map_state != IsViewable) continue;
                if (windowName(x_, children[i]) == title) found = children[i];
            }
            if (children != nullptr) XFree(children);
            if (found != 0) return found;
        }
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    return 0;
}

// A window that is gone raises a protocol error, which ignoreErrors swallows, and the call returns
// 0.
bool XServer::exists(unsigned long window) {
    XWindowAttributes a{};
    return XGetWindowAttributes(x_, window, &a) != 0;
}

void XServer::focus(unsigned long window) {
    XSetInputFocus(x_, window, RevertToPointerRoot, CurrentTime);
    // xdotool talks to the server over its own connection, so the focus change must be processed
    // there before any keys are sent.
    XSync(x_, False);
}

// The arguments go straight to exec without a shell, so spaces and quotes in them need no
// escaping.
bool XServer::runXdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runWithDisplay(argv, name_);
}

bool XServer::key(const std::vector<std::string>& keys) {
    // The delay is in milliseconds between keystrokes.
    std::vector<std::string> args{"key", "--delay", "60"};
    args.insert(args.end(), keys.begin(), keys.end());
    return runXdotool(args);
}

bool XServer::type(const std::string& utf8) { return runXdotool({"type", "--delay", "60", utf8}); }

// Pixels are stored row by row: in a window 4 wide, x=1, y=2 is at index 9. The result stays empty
// when the window is gone or cannot be read, for example while it is unmapped.
Screenshot XServer::screenshot(unsigned long window) {
    Screenshot shot;
    XWindowAttributes a{};
    if (XGetWindowAttributes(x_, window, &a) == 0) return shot;
    XImage* image = XGetImage(x_, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return shot;
    shot.width = a.width;
    shot.height = a.height;
    shot.pixels.resize(static_cast<std::size_t>(a.width * a.height));
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            shot.pixels[static_cast<std::size_t>(y * a.width + x)] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
        }
    }
    XDestroyImage(image);
    return shot;
}

// Fetches a single pixel instead of the whole window. A point outside the window makes XGetImage
// fail and gives nothing.
std::optional<std::uint32_t> XServer::pixel(unsigned long window, int x, int y) {
    XImage* image = XGetImage(x_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return value;
}

std::pair<int, int> XServer::size(unsigned long window) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(x_, window, &a) == 0) return {0, 0};
    return {a.width, a.height};
}

// Translates the window's own origin to root coordinates, so the result holds even if the window
// sits inside another one.
std::pair<int, int> XServer::position(unsigned long window) {
    int x = 0, y = 0;
    Window child = 0;
    if (XTranslateCoordinates(x_, window, DefaultRootWindow(x_), 0, 0, &x, &y, &child) == 0) return {-1, -1};
    return {x, y};
}

std::vector<std::pair<int, int>> XServer::iconSizes(unsigned long window) {
    std::vector<std::pair<int, int>> sizes;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length limit counts 32-bit units, so up to 4 MiB of icon data are read.
    if (XGetWindowProperty(x_, window, XInternAtom(x_, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) != Success || data == nullptr) {
        return sizes;
    }
    const auto* values = reinterpret_cast<const unsigned long*>(data);  // format 32 comes as longs
    for (unsigned long i = 0; i + 1 < count;) {
        const auto w = static_cast<int>(values[i]);
        const auto h = static_cast<int>(values[i + 1]);
        sizes.emplace_back(w, h);
        // Each icon is width, height, then width times height pixels. With 16x16 and 32x32 icons,
        // i goes from 0 to 258 and then to 1284, which equals count and ends the loop.
        i += 2 + static_cast<unsigned long>(w) * static_cast<unsigned long>(h);
    }
    XFree(data);
    return sizes;
}

void XServer::moveResize(unsigned long window, int x, int y, int width, int height) {
    XMoveResizeWindow(x_, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(x_, False);
}

// A hidden window still exists(), but waitForWindow() no longer finds it.
void XServer::hide(unsigned long window) {
    XUnmapWindow(x_, window);
    XSync(x_, False);
}

void XServer::show(unsigned long window) {
    XMapWindow(x_, window);
    XSync(x_, False);
}

// Sends the message a window manager sends when the user clicks the close button. The game decides
// what to do with it; nothing is closed by force here.
void XServer::requestClose(unsigned long window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(x_, window, False, NoEventMask, &e);
    XSync(x_, False);
}

// Must be called before the game asks for fullscreen: such requests are sent to the root window,
// and the server delivers them only to clients that have already selected for them.
void XServer::watchWindowManagerRequests() {
    XSelectInput(x_, DefaultRootWindow(x_), SubstructureNotifyMask);
    XSync(x_, False);
}

// Makes programs believe that a window manager with fullscreen support is running. Nothing acts on
// their requests; fullscreenRequests() only records them.
void XServer::claimWindowManager() {
    const Window root = DefaultRootWindow(x_);
    const Window check = XCreateSimpleWindow(x_, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(x_, root, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
    // Programs follow the root's property to the check window and expect it to name itself there,
    // which tells a live window manager from a stale property. The window lasts as long as this
    // connection.
    XChangeProperty(x_, check, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
    const Atom supported[] = {XInternAtom(x_, "_NET_WM_STATE", False), XInternAtom(x_, "_NET_WM_STATE_FULLSCREEN", False)};
    XChangeProperty(x_, root, XInternAtom(x_, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported), 2);
    XSync(x_, False);
}

// Returns the requests for one window in order of arrival, counted from the start and not since
// the last call. Adding and then removing fullscreen gives {1, -1}; a toggle gives 0.
std::vector<int> XServer::fullscreenRequests(unsigned long window) {
    const Atom state = XInternAtom(x_, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(x_, "_NET_WM_STATE_FULLSCREEN", False);
    // Takes what has arrived without blocking. Events of other kinds are dropped, while requests
    // of other windows stay in stateRequests_ for a later call.
    while (XPending(x_) > 0) {
        XEvent e{};
        XNextEvent(x_, &e);
        if (e.type != ClientMessage || e.xclient.message_type != state) continue;
        // One message can change two states at once, so fullscreen may stand in either slot.
        if (static_cast<Atom>(e.xclient.data.l[1]) != fullscreen && static_cast<Atom>(e.xclient.data.l[2]) != fullscreen) continue;
        const long action = e.xclient.data.l[0];  // 0 remove, 1 add, 2 toggle
        stateRequests_.emplace_back(e.xclient.window, action == 1 ? 1 : action == 0 ? -1 : 0);
    }
    std::vector<int> out;
    for (const auto& [w, request] : stateRequests_) {
        if (w == window) out.push_back(request);
    }
    return out;
}

}  // namespace rd::e2e
