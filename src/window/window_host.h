// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The imaginary PC in a window of its own: the VGA text mode pixel for pixel
// (window/presenter.h), keys from SDL through the one key table, up to four
// game controllers, audio through the program's usual sound output. It
// keeps the terminal host's discipline: one time source (the monotonic
// clock), absolute deadlines, the picture presented only when the screen
// changed and at most once per display refresh, and every wait spent asleep
// until an event or the deadline, so a screen waiting for a key costs
// almost nothing. The game's pace is the host's time, never the frame rate: a
// minimised window plays on at the same speed.
//
// Closing the window, Ctrl+C in it, and SIGINT, SIGTERM, SIGHUP and SIGQUIT
// end the game by throwing HostEnded out of whatever wait the game is in;
// the run sequence (audio/native_run.h) catches it, closes the audio and
// the window, and ends the program as the terminal host would for the same
// cause. An X server that goes away ends it the same way with HostLost.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "keys/gamepad_keys.h"
#include "platform/frame_pacer.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/real_time.h"
#include "platform/text_console.h"
#include "window/presenter.h"
#include "window/sdl_pads.h"

struct _XDisplay;

namespace rd {

class WindowHost : public Host, private PacerTarget {
  public:
    // Opens the window (SDL video, events and game controllers), or returns
    // nullptr with the reason in one line in `error`.
    static std::unique_ptr<WindowHost> create(const std::string& title, std::string& error);
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    void attach(TextConsole& console, Keyboard& keyboard) override;
    void detach() override;
    // The goodbye stays up two seconds, or until a key, a click or the
    // close button; not at all after a game ended early.
    void farewell() override;
    Pit now() override { return pacer_.now(); }
    Pit midnightOffset() const override { return time_.midnightOffset(); }
    void idle() override { pacer_.idle(); }
    void roundControls(const PlayerControls* controls, int players) override;
    void prompt(Prompt kind) override { padKeys_.setPrompt(kind); }
    FramePacer* pacer() override { return &pacer_; }
    void setPlayerColours(PlayerColours choice) override {
        presenter_->setPlayerColours(choice);
        pacer_.redraw();
    }
    PlayerColours playerColours() override { return presenter_->rasteriser().playerColours(); }

    Uint32 windowId() const { return SDL_GetWindowID(window_); }
    // UTF-8 (the seats of a hosted game, say).
    void setTitle(std::string_view title) override { SDL_SetWindowTitle(window_, std::string(title).c_str()); }
    // How the picture lies in the window now, and the image shown (for the test card and tests).
    WindowLayout layout() const { return presenter_->layout(); }
    int controllers() const { return pads_.connected(); }
    bool onGpu() const { return presenter_->onGpu(); }
    // The keys of the last events, as delivered (up to 8), for the test card.
    const std::vector<KeyString>& recentKeys() const { return recent_; }

  protected:
    void waitStep(Pit t) override { pacer_.waitUntil(t); }

  private:
    WindowHost(SDL_Window* window, SDL_Renderer* renderer, std::unique_ptr<Presenter> presenter);

    // Handles every event that is waiting; throws HostEnded, or HostLost
    // once the display has gone away.
    void pumpEvents();
    bool lost() const;
    void endIfLost() const;
    void handle(const SDL_Event& event);
    void keyDown(const SDL_KeyboardEvent& key);
    void text(const char* utf8);
    void deliver(const KeyString& key);
    void collectPads();
    // Alt+Enter: full screen and back. A window manager that does full
    // screen is asked; without one the window covers the screen itself.
    void toggleFullscreen();
    bool managerDoesFullscreen();
    // Tells the presenter what the display really shows of the window.
    void fitPicture();

    Pit clockNow() override { return time_.now(); }
    bool present(const ScreenImage& image) override;
    void takeInput() override { pumpEvents(); }
    // Sleeps until wake or an event.
    void rest(Pit wake) override;
    void restExactly(Pit t) override { sleepUntilNanos(time_.nanosAt(t)); }
    std::optional<Pit> inputDue() override { return padKeys_.nextDue(); }

    SDL_Window* window_;
    SDL_Renderer* renderer_;  // nullptr when the picture is drawn on the CPU
    std::unique_ptr<Presenter> presenter_;
    RealTime time_;
    FramePacer pacer_;
    GamepadKeys padKeys_;
    SdlPads pads_{padKeys_};
    Keyboard* keyboard_ = nullptr;
    TextConsole* console_ = nullptr;
    ScreenImage goodbye_{};  // the last screen, kept at detach
    // The game finishes its last note after drawing its goodbye: a key that
    // comes once the goodbye shows and that the game never reads was pressed
    // on the goodbye, and ends it as one pressed a moment later does.
    std::uint64_t shownVersion_ = 0;  // the console's version when a picture of it was last new
    Pit shownAt_ = 0;                 // and when
    Pit keyAt_ = -1;                  // when the last key came
    bool keyOnGoodbye_ = false;
    bool endedEarly_ = false;  // the game was ended by an exception (a replay stopped early): no goodbye
    int xConnection_ = -1;  // the X server's socket, when the window is on X11
    std::string xName_;     // its display's name
    _XDisplay* xDisplay_ = nullptr;
    unsigned long xWindow_ = 0;
    enum class FullScreen { off, byManager, bySelf };
    FullScreen full_ = FullScreen::off;
    SDL_Rect windowed_{};  // where the window was before it covered the screen itself

    std::string swallowText_;  // the text of a key press already delivered as its key
    std::vector<KeyString> padOut_;
    std::vector<KeyString> recent_;
};

}  // namespace rd
