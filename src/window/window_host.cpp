// SPDX-License-Identifier: GPL-2.0-or-later
#include "window/window_host.h"

#include <SDL_syswm.h>
#ifdef SDL_VIDEO_DRIVER_X11
#include <X11/Xatom.h>
#endif
#include <poll.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string_view>

#include "window/sdl_keys.h"
#include "vga/game_icon.h"
#include "window/window_layout.h"

namespace rd {

namespace {

// Presents at most once a display refresh (60 Hz until the display says).
constexpr Pit kFrameInterval = kPitHz / 60;

// However long the game waits, the host looks at its signals this often.
constexpr std::int64_t kLongestSleepNs = 50'000'000;
// With a controller plugged in, its state is read this often.
constexpr std::int64_t kPadPollNs = 1'000'000;
constexpr std::size_t kRecentKeys = 8;
// How long the goodbye stays in the window when nobody ends it sooner.
constexpr Pit kGoodbyePit = 2 * kPitHz;
// The icon offered to the task bar (the installed theme has 32, 64 and 128).
constexpr int kWindowIconSize = 64;

// The signals that end the program: their handler only notes them; the
// next look at the events ends the game.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t endingSignal = 0;

void onEndingSignal(int sig) { endingSignal = sig; }

void takeEndingSignals() {
    for (int sig : kEndingSignals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // nohup and friends keep their say
        struct sigaction action {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
}

void restoreEndingSignals() {
    for (int sig : kEndingSignals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == onEndingSignal) signal(sig, SIG_DFL);
    }
}

#ifdef SDL_VIDEO_DRIVER_X11
// Xlib meets a connection that broke (the X server ended) inside whatever
// call found it, says so in words of its own and ends the program there,
// with the sound still playing and nothing closed. Here the break is only
// noted; the host's next look at its events ends the game, and the run
// closes all and says why. (Xlib's later calls on that connection return
// at once.)
bool xLost = false;

int noteXBroken(Display* /*display*/) {
    xLost = true;
    return 0;
}

void goOnAfterXBroke(Display* /*display*/, void* /*unused*/) { xLost = true; }
#endif

// SDL's video drivers that show nothing on any screen.
bool realDisplay(std::string_view driver) { return driver != "offscreen" && driver != "dummy"; }

// The video drivers to try, in SDL's order, leaving out those that show
// nothing, and Wayland where no Wayland display is named (its library would
// look for one anyway and complain about the runtime folder on the way).
std::string displayDrivers() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool hasWayland = wayland != nullptr && *wayland != '\0';
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string_view name = SDL_GetVideoDriver(i);
        if (!realDisplay(name) || (name == "wayland" && !hasWayland)) continue;
        if (!list.empty()) list += ',';
        list += name;
    }
    return list.empty() ? "none" : list;
}

// Why no window could be had, in the words of the environment the player set.
std::string noDisplayReason() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool hasX = x != nullptr && *x != '\0';
    const bool hasWayland = wayland != nullptr && *wayland != '\0';
    if (!hasX && !hasWayland) {
        return std::string("cannot open a window: no display (DISPLAY is ") + (x == nullptr ? "not set" : "empty") + ")";
    }
    std::string reason = "cannot open a window on";
    if (hasX) reason += std::string(" DISPLAY \"") + x + "\"";
    if (hasWayland) reason += std::string(hasX ? " or" : "") + " WAYLAND_DISPLAY \"" + wayland + "\"";
    return reason;
}

// Whether this machine may draw on a GPU: a device of the kernel's direct
// rendering, NVIDIA's own driver or WSL's GPU is there, or the player names
// SDL's renderer. Without any, OpenGL is Mesa's llvmpipe, whose library
// and threads (70 MB, a thread a core) would stay for nothing.
bool mayHaveGpu() {
    const char* named = SDL_getenv("SDL_RENDER_DRIVER");
    if (named != nullptr && *named != '\0') return true;
#ifdef __linux__
    std::error_code ignored;
    for (const char* device : {"/dev/dri", "/dev/nvidiactl", "/dev/dxg"}) {
        if (std::filesystem::exists(device, ignored)) return true;
    }
    return false;
#else
    return true;
#endif
}

// Starts SDL's video and opens the window, hidden until its first picture;
// nullptr when SDL's video cannot start (error left empty: SDL_GetError
// says why) or the window cannot open (the reason in error).
SDL_Window* openWindow(const std::string& title, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return nullptr;
    SDL_Rect desktop{0, 0, 1024, 768};
    if (SDL_GetDisplayUsableBounds(0, &desktop) != 0) SDL_GetDisplayBounds(0, &desktop);
    const auto [w, h] = windowSizeAt(openingScale(desktop.w, desktop.h));
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    return window;
}

}  // namespace

std::unique_ptr<WindowHost> WindowHost::create(const std::string& title, std::string& error) {
    // The game's own handlers, not SDL's (which would only post a quit event).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "RATTLEDASH");
    // Fullscreen stays when the focus moves to another screen; the compositor
    // keeps its hands on the window, so a windowed game never tears.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Presents are paced by the host; a blocking swap would hold up the game's clock.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // Drawn on the CPU, the window's surface goes to the display as it is
    // (X11's shared memory), not through a renderer of SDL's own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Where no display answers, SDL would fall back to drawing into memory:
    // a game nobody sees, that never ends. Only a player who asks for such a
    // driver by name (SDL_VIDEODRIVER) gets it.
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (asked == nullptr || *asked == '\0') SDL_SetHint(SDL_HINT_VIDEODRIVER, displayDrivers().c_str());
    std::string why;
    SDL_Window* window = openWindow(title, why);
    if (window == nullptr) {
        error = !why.empty() ? why : asked == nullptr || *asked == '\0' ? noDisplayReason() : std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    // A GPU scales the picture for nothing; without one the CPU scales only
    // what changed, straight into the window. Where the machine has no GPU
    // at all, OpenGL could only be done in software: it is not even tried.
    SDL_Renderer* renderer = mayHaveGpu() ? SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE) : nullptr;
    if (renderer != nullptr && !rd::drawsOnGpu(renderer)) {
        // OpenGL done in software (Mesa's llvmpipe) stays loaded with its
        // threads for as long as the display connection lives, whether it
        // draws or not: all of it goes, connection and window too, and the
        // window opens again without OpenGL.
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        window = openWindow(title, why);
        if (window == nullptr) {
            error = !why.empty() ? why : std::string("cannot open a window: ") + SDL_GetError();
            return nullptr;
        }
    }
    // Controllers are welcome, not needed.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    std::unique_ptr<Presenter> presenter;
    try {
        presenter = std::make_unique<Presenter>(window, renderer);
    } catch (const std::exception&) {
        if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
        try {
            if (renderer != nullptr) presenter = std::make_unique<Presenter>(window, renderer);
        } catch (const std::exception& e) {
            error = std::string("cannot draw in the window: ") + e.what();
        }
    }
    if (!presenter) {
        if (error.empty()) error = std::string("cannot draw in the window: ") + SDL_GetError();
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    return std::unique_ptr<WindowHost>(new WindowHost(window, renderer, std::move(presenter)));
}

WindowHost::WindowHost(SDL_Window* window, SDL_Renderer* renderer, std::unique_ptr<Presenter> presenter)
    : window_(window), renderer_(renderer), presenter_(std::move(presenter)), pacer_(*this, time_.pacing(kFrameInterval)) {
    const std::vector<VgaPixel> icon = gameIcon(kWindowIconSize);
    if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<VgaPixel*>(icon.data()), kWindowIconSize, kWindowIconSize, 32,
            kWindowIconSize * static_cast<int>(sizeof(VgaPixel)), SDL_PIXELFORMAT_RGB888)) {
        SDL_SetWindowIcon(window_, surface);
        SDL_FreeSurface(surface);
    }
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
        pacer_.setFrameInterval(kPitHz / mode.refresh_rate);
    }
#ifdef SDL_VIDEO_DRIVER_X11
    SDL_SysWMinfo wm{};
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(window_, &wm) == SDL_TRUE && wm.subsystem == SDL_SYSWM_X11) {
        xConnection_ = ConnectionNumber(wm.info.x11.display);
        xDisplay_ = wm.info.x11.display;
        xWindow_ = wm.info.x11.window;
        xName_ = DisplayString(wm.info.x11.display);
        xLost = false;
        XSetIOErrorHandler(noteXBroken);
        XSetIOErrorExitHandler(wm.info.x11.display, goOnAfterXBroke, nullptr);
    }
#endif
    takeEndingSignals();
    SDL_StartTextInput();
    SDL_SetWindowMinimumSize(window_, kFramedWidth / 2, static_cast<int>(kFramedHeight / 2));
    // The first picture is the empty screen in the border colour, not garbage.
    presenter_->present(ScreenImage{});
    SDL_ShowWindow(window_);
}

WindowHost::~WindowHost() {
    restoreEndingSignals();
    if (lost()) {
        // Nothing of the window is left to close; closing SDL's video would
        // meet the broken connections again (and Xlib would end the program
        // on SDL's second one). The program ends next.
        presenter_->abandon();
        presenter_.reset();
        return;
    }
    pads_.closeAll();
    SDL_StopTextInput();
    presenter_.reset();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void WindowHost::attach(TextConsole& console, Keyboard& keyboard) {
    keyboard_ = &keyboard;
    console_ = &console;
    pacer_.attach(&console, &keyboard);
}

void WindowHost::detach() {
    if (console_ != nullptr) {
        goodbye_ = console_->image();
        keyOnGoodbye_ = keyboard_ != nullptr && keyboard_->waiting() > 0 && console_->version() == shownVersion_ &&
                        keyAt_ >= shownAt_;
    }
    if (std::uncaught_exceptions() > 0) endedEarly_ = true;
    pacer_.attach(nullptr, nullptr);
    keyboard_ = nullptr;
    console_ = nullptr;
}

void WindowHost::farewell() {
    if (keyOnGoodbye_ || endedEarly_) return;
    // The game's last words would be gone with the window at once.
    const Pit until = now() + kGoodbyePit;
    bool shown = false;
    for (;;) {
        if (endingSignal != 0) throw HostEnded{static_cast<int>(endingSignal)};
        endIfLost();
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            switch (event.type) {
                case SDL_QUIT:
                case SDL_KEYDOWN:
                case SDL_MOUSEBUTTONDOWN:
                case SDL_CONTROLLERBUTTONDOWN: return;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_CLOSE) return;
                    if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                        presenter_->invalidate();
                        shown = false;
                    }
                    break;
                default: pads_.handle(event, now()); break;
            }
        }
        if (!shown) shown = present(goodbye_);
        const Pit current = now();
        if (current >= until) return;
        rest(pacer_.clockAt(until));
    }
}

void WindowHost::roundControls(const PlayerControls* controls, int /*players*/) {
    padKeys_.setControls(controls);
    // The pointer has no use in a round; over the window it only hides a cell.
    SDL_ShowCursor(controls != nullptr ? SDL_DISABLE : SDL_ENABLE);
}

void WindowHost::deliver(const KeyString& key) {
    if (key.empty()) return;
    keyAt_ = now();
    recent_.push_back(key);
    if (recent_.size() > kRecentKeys) recent_.erase(recent_.begin());
    if (keyboard_ != nullptr) keyboard_->push(key);  // a full buffer drops the key, as the imaginary PC's keyboard does
}

void WindowHost::toggleFullscreen() {
    switch (full_) {
        case FullScreen::off:
            if (managerDoesFullscreen()) {
                SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
                full_ = FullScreen::byManager;
            } else {
                // Nobody would answer the request: the window moves over
                // the whole screen it is on, and comes back from there.
                SDL_Rect screen{};
                if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &screen) != 0) return;
                SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
                SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
                SDL_SetWindowPosition(window_, screen.x, screen.y);
                SDL_SetWindowSize(window_, screen.w, screen.h);
                SDL_RaiseWindow(window_);
                full_ = FullScreen::bySelf;
            }
            break;
        case FullScreen::byManager:
            SDL_SetWindowFullscreen(window_, 0);
            full_ = FullScreen::off;
            break;
        case FullScreen::bySelf:
            SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
            SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
            full_ = FullScreen::off;
            break;
    }
    pacer_.redraw();
    presenter_->invalidate();
}

#ifdef SDL_VIDEO_DRIVER_X11
namespace {

int ignoreXErrors(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

// The values of a property of 32-bit items (windows, atoms).
std::vector<unsigned long> xProperty(Display* x, Window window, const char* name, Atom type) {
    std::vector<unsigned long> values;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1024, False, type, &actual, &format, &count,
                           &after, &data) == Success && data != nullptr) {
        if (actual == type && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);  // format 32 comes as longs
            values.assign(items, items + count);
        }
        XFree(data);
    }
    return values;
}

}  // namespace
#endif

// A window manager that follows the desktop's conventions (EWMH) names its
// check window on the root window, and says there what it supports.
bool WindowHost::managerDoesFullscreen() {
#ifdef SDL_VIDEO_DRIVER_X11
    if (xDisplay_ == nullptr) return true;  // not X11: SDL knows its display's ways
    Display* x = xDisplay_;
    // A check window left by a manager that has ended is gone: asking
    // after it must not end the game.
    XSync(x, False);
    auto* previous = XSetErrorHandler(ignoreXErrors);
    const Window root = DefaultRootWindow(x);
    const std::vector<unsigned long> check = xProperty(x, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    bool does = !check.empty() && xProperty(x, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) == check;
    if (does) {
        const std::vector<unsigned long> supported = xProperty(x, root, "_NET_SUPPORTED", XA_ATOM);
        const Atom fullscreen = XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False);
        does = std::find(supported.begin(), supported.end(), fullscreen) != supported.end();
    }
    XSync(x, False);
    XSetErrorHandler(previous);
    return does;
#else
    return true;
#endif
}

// Asked for, full screen may be granted late, in part or not at all, and
// SDL takes the window for the size of the screen all the same: while it
// is asked for, the picture fits what the X server says the window is.
void WindowHost::fitPicture() {
#ifdef SDL_VIDEO_DRIVER_X11
    if (full_ == FullScreen::byManager && xDisplay_ != nullptr && !lost()) {
        XWindowAttributes real{};
        if (XGetWindowAttributes(xDisplay_, xWindow_, &real) != 0) {
            presenter_->fitTo(real.width, real.height);
            return;
        }
    }
#endif
    presenter_->fitTo(0, 0);
}

void WindowHost::keyDown(const SDL_KeyboardEvent& key) {
    swallowText_.clear();
    const KeyMods mods = keyModsFor(key.keysym.mod);
    const SDL_Scancode code = key.keysym.scancode;
    if (mods.alt && (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER)) {
        if (key.repeat == 0) toggleFullscreen();
        return;
    }
    if (mods.ctrl && key.keysym.sym == SDLK_c) throw HostEnded{SIGINT};  // as Ctrl+C in a terminal
    // The operating system's key repeat is the typematic repeat: repeats are keys too.
    const KeyString pcKey = keyStringFor(physicalKeyFor(code), mods);
    if (pcKey.empty()) return;  // its text, if it has one, comes as text input
    deliver(pcKey);
    // The keypad gives its digit as text too; it has been delivered already.
    if (pcKey.size() == 1 && pcKey[0] >= ' ') swallowText_ = pcKey;
}

void WindowHost::text(const char* utf8) {
    if (!swallowText_.empty() && swallowText_ == utf8) {
        swallowText_.clear();
        return;
    }
    swallowText_.clear();
    for (const KeyString& key : keyStringsForText(utf8)) deliver(key);
}

void WindowHost::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: throw HostEnded{0};
        case SDL_KEYDOWN: keyDown(event.key); break;
        case SDL_TEXTINPUT: text(event.text.text); break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                    pacer_.redraw();
                    presenter_->invalidate();
                    break;
                default: break;
            }
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            pacer_.redraw();
            presenter_->invalidate();
            break;
        default:
            pads_.handle(event, now());
            break;
    }
}

void WindowHost::collectPads() {
    padOut_.clear();
    padKeys_.collect(now(), padOut_);
    for (const KeyString& key : padOut_) deliver(key);
}

bool WindowHost::lost() const {
#ifdef SDL_VIDEO_DRIVER_X11
    return xConnection_ >= 0 && xLost;
#else
    return false;
#endif
}

void WindowHost::endIfLost() const {
    if (lost()) throw HostLost{"the window's X server (DISPLAY \"" + xName_ + "\") went away"};
}

void WindowHost::pumpEvents() {
    if (endingSignal != 0) throw HostEnded{static_cast<int>(endingSignal)};
    endIfLost();
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) handle(event);
    endIfLost();
    collectPads();
}

// On X11 the rest is on the X server's socket, never in
// SDL_WaitEventTimeout: while a thread waits there, every event SDL queues
// (the window's own close request among them) makes SDL send a wake-up
// message to the window on a second connection of its own. When the close
// request ends the game, the window is destroyed on the first connection a
// moment later, and if the server takes the destruction first, the wake-up
// fails with BadWindow, which Xlib reports on standard error and answers by
// ending the program with status 1. Resting here, SDL never arms that
// wake-up.
void WindowHost::rest(Pit wake) {
    const std::int64_t nowNs = monotonicNanos();
    std::int64_t wakeNs = std::min(time_.nanosAt(wake), nowNs + kLongestSleepNs);
    if (xConnection_ < 0) {
        const auto ms = static_cast<int>((wakeNs - nowNs) / 1'000'000);
        if (ms > 0) SDL_WaitEventTimeout(nullptr, ms);
        else if (wakeNs > nowNs) sleepUntilNanos(wakeNs);
        return;
    }
    // Whatever Xlib has read already is in SDL's queue after a pump; then
    // only the socket can bring more. Controllers are read by polling, as
    // SDL itself does while one is open.
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return;
    if (SDL_NumJoysticks() > 0) wakeNs = std::min(wakeNs, nowNs + kPadPollNs);
    const auto ms = static_cast<int>((wakeNs - nowNs) / 1'000'000);
    if (ms > 0) {
        pollfd x{xConnection_, POLLIN, 0};
        // A signal ends it early, as it should. A server that went away
        // leaves the socket hung up: the game ends, never spins on it.
        if (::poll(&x, 1, ms) > 0 && (x.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
#ifdef SDL_VIDEO_DRIVER_X11
            xLost = true;
#endif
            endIfLost();
        }
    } else if (wakeNs > nowNs) {
        sleepUntilNanos(wakeNs);
    }
}

bool WindowHost::present(const ScreenImage& image) {
    // Hidden or minimised, nobody sees it; it is drawn again when it shows.
    if ((SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0) return false;
    fitPicture();
    presenter_->present(image);
    if (console_ != nullptr && console_->version() != shownVersion_) {
        shownVersion_ = console_->version();
        shownAt_ = now();
    }
    return true;
}

}  // namespace rd
