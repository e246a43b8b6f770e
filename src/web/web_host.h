// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The imaginary PC in a web page. The screen is the VGA text-mode image on
// one canvas, the keys come from the page's key events through the shared
// key table, and time is the page's monotonic clock.
//
// The game's code blocks (a wait for a note, a poll loop); here every wait
// becomes a sleep that gives the browser its turn (Emscripten's ASYNCIFY
// unwinds the game's stack and rewinds it on wake-up), to an absolute
// deadline, so a round keeps its pace. A key or a change of the page's
// visibility wakes the sleep early. While the page is hidden the host's
// time stands still and so does the game; a sleep that the browser let
// run far past its deadline (a throttled or frozen tab) is not counted
// either: the game resumes where it was, it never races to catch up.
//
// The canvas is redrawn only where the image changed (the runs of cells
// drawn again), at most 70 times a second, like the PC's display.
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "keys/gamepad_keys.h"
#include "keys/key_table.h"
#include "platform/frame_pacer.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/text_console.h"
#include "vga/vga_image.h"

namespace rd {

class WebHost : public Host, private PacerTarget {
  public:
    WebHost();

    void attach(TextConsole& console, Keyboard& keyboard) override;
    void detach() override;
    Pit now() override { return pacer_.now(); }
    Pit midnightOffset() const override { return midnight_; }
    void idle() override { pacer_.idle(); }
    FramePacer* pacer() override { return &pacer_; }
    // The page's switch shows what the picture shows, whoever chose it (the
    // switch, D in Options).
    void setPlayerColours(PlayerColours choice) override;
    PlayerColours playerColours() override { return raster_.playerColours(); }
    void roundControls(const PlayerControls* controls, int players) override;
    void computerSeats(ComputerSeats seats) override;
    void prompt(Prompt kind) override;

    // From the page's key handler: a key went down (not with Ctrl or Alt:
    // those are the browser's). True when the key means something to the
    // game (the page then keeps the browser from acting on it). The
    // function keys are the browser's too (F5 reloads, F11 is full screen,
    // F12 the developer tools) unless a player's control in the round is
    // bound to one, or Options waits for a key to bind.
    bool keyDown(PhysicalKey key, KeyMods mods, std::string_view text);
    // From the page's gamepad poll (pads 1..4).
    GamepadKeys& pads() { return pads_; }

    // The last screen, shown once the game has ended (after detach).
    void showFinalScreen();

  protected:
    void waitStep(Pit t) override { pacer_.waitUntil(t); }

  private:
    // The page's clock already leaves out the time the page was hidden and
    // the sleeps the browser let run far too long.
    Pit clockNow() override;
    bool present(const ScreenImage& image) override;
    // The keys that arrived, the gamepads' and their repeats, into the keyboard.
    void takeInput() override;
    void rest(Pit wake) override;
    std::optional<Pit> inputDue() override { return pads_.nextDue(); }
    bool functionKeyIsTheGames(const KeyString& key) const;

    TextConsole* console_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    Pit midnight_ = 0;
    FramePacer pacer_;

    VgaRasteriser raster_;
    void copyRgba(const VgaRect& rect);

    std::vector<std::uint8_t> rgba_;  // the canvas's copy, in the byte order ImageData takes
    std::vector<std::int32_t> runs_;  // what changed, x, y, w, h each
    VgaPixel shownBorder_ = 0xFFFFFFFF;

    std::deque<KeyString> arrived_;  // keys from the page, not yet in the keyboard
    GamepadKeys pads_;
    const PlayerControls* controls_ = nullptr;
    Prompt prompt_ = Prompt::none;
    std::vector<KeyString> padKeys_;

    ScreenImage finalImage_{};
};

}  // namespace rd
