#pragma once
// The imaginary PC in a window of its own: the VGA text mode pixel for pixel
// (window/presenter.h), keys from SDL through the one key table, up to four
// game controllers, audio through the program's usual sound output. It
// keeps the terminal host's discipline: one time source (the monotonic
// clock), absolute deadlines, the picture presented only when the screen
// changed and at most once per display refresh, and every wait spent asleep
// in SDL_WaitEventTimeout, so a screen waiting for a key costs almost
// nothing. The game's pace is the host's time, never the frame rate: a
// minimised window plays on at the same speed.
//
// Closing the window, Ctrl+C in it, and SIGINT, SIGTERM, SIGHUP and SIGQUIT
// end the game by throwing WindowHost::Ended out of whatever wait the game
// is in; runInWindow (window/window_run.h) catches it, closes the audio and
// the window, and ends the program as the terminal host would for the same
// cause.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "keys/gamepad_keys.h"
#include "platform/calm_palette.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/text_console.h"
#include "terminal/real_time.h"
#include "window/presenter.h"
#include "window/sdl_pads.h"

namespace rd {

class WindowHost : public Host {
  public:
    // Why the game ends early: 0 for the window's close button, else the
    // signal that ends the program (SIGINT for Ctrl+C in the window).
    struct Ended {
        int signal = 0;
    };

    // Opens the window (SDL video, events and game controllers), or returns
    // nullptr with the reason in one line in `error`.
    static std::unique_ptr<WindowHost> create(const std::string& title, std::string& error);
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    void attach(TextConsole& console, Keyboard& keyboard) override;
    void detach() override;
    Pit now() override { return time_.now(); }
    Pit midnightOffset() const override { return time_.midnightOffset(); }
    void waitUntil(Pit t) override;
    void deliverInput() override;
    void idle() override;
    void roundControls(const PlayerControls* controls, int players) override;
    void prompt(Prompt kind) override { padKeys_.setPrompt(kind); }
    // Softened flashes and no in-between states of a loop that redraws
    // (platform/calm_palette.h): --calm.
    void setCalm(bool on) { calmOn_ = on; }

    Uint32 windowId() const { return SDL_GetWindowID(window_); }
    // How the picture lies in the window now, and the image shown (for the test card and tests).
    WindowLayout layout() const { return presenter_->layout(); }
    int controllers() const { return pads_.connected(); }
    bool onGpu() const { return presenter_->onGpu(); }
    // The keys of the last events, as delivered (up to 8), for the test card.
    const std::vector<KeyString>& recentKeys() const { return recent_; }

  private:
    WindowHost(SDL_Window* window, SDL_Renderer* renderer, std::unique_ptr<Presenter> presenter);

    // Handles every event that is waiting; throws Ended.
    void pumpEvents();
    void handle(const SDL_Event& event);
    void keyDown(const SDL_KeyboardEvent& key);
    void text(const char* utf8);
    void deliver(const KeyString& key);
    void collectPads();
    // Sleeps in SDL_WaitEventTimeout until wakeNs or an event.
    void waitForEvent(std::int64_t wakeNs);
    bool screenChanged() const;
    bool presentDue(std::int64_t nowNs) const;
    void present(const ScreenImage& image, bool live);
    void toggleFullscreen();

    SDL_Window* window_;
    SDL_Renderer* renderer_;  // nullptr when the picture is drawn on the CPU
    std::unique_ptr<Presenter> presenter_;
    RealTime time_;
    GamepadKeys padKeys_;
    SdlPads pads_{padKeys_};
    TextConsole* console_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    std::int64_t frameIntervalNs_ = 1'000'000'000 / 60;

    std::string swallowText_;  // the text of a key press already delivered as its key
    std::vector<KeyString> padOut_;
    std::vector<KeyString> recent_;

    bool presentedLive_ = false;
    std::uint64_t presentedVersion_ = 0;
    std::uint64_t writesAtPresent_ = 0;
    bool redrawDue_ = true;
    std::int64_t lastPresentNs_ = 0;
    std::uint32_t beam_ = 1;
    bool calmOn_ = false;
    CalmPalette calm_;
};

}  // namespace rd
