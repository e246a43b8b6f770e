// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_host.h"

#include <algorithm>
#include <cmath>

#include "web/web_page.h"

namespace rd {

namespace {

// Host time 0 is now, and the time of day belongs to it.
Pit midnightNow() {
    // The page's clock already stands at rd_web_now_ms(), so taking it off the time of day gives
    // the time of day at host time 0: 36000 s today with the clock at 2000 ms gives 35998 s.
    const double seconds = rd_web_seconds_today() - rd_web_now_ms() / 1000.0;
    Pit midnight = static_cast<Pit>(std::floor(seconds * static_cast<double>(kPitHz))) % kPitPerDay;
    // Soon after midnight the difference can be negative (1 s today, clock at 3 s: -2 s), and %
    // keeps the sign. Adding a day brings it back into 0 to kPitPerDay - 1.
    if (midnight < 0) midnight += kPitPerDay;
    return midnight;
}

// The PC's text mode refreshed at 70 Hz; the canvas is not redrawn more
// often. The browser's timers are too coarse for an exact last sleep.
PacerSettings webPacing(Pit midnight) {
    PacerSettings settings;
    settings.frameInterval = kPitHz / 70;
    settings.finalSleep = 0;
    settings.midnightOffset = midnight;
    settings.beamSeed = static_cast<std::uint32_t>(rd_web_seconds_today() * 1000.0);
    return settings;
}

double pitToMs(Pit t) { return static_cast<double>(t) * 1000.0 / static_cast<double>(kPitHz); }

}  // namespace

// midnight_ is declared before pacer_, so it is set by the time webPacing reads it; keep that
// order in the class.
WebHost::WebHost()
    : midnight_(midnightNow()), pacer_(*this, webPacing(midnight_)),
      rgba_(static_cast<std::size_t>(kVgaWidth) * kVgaHeight * 4, 0) {
    // Alpha is made opaque once, here: copyRgba writes only the three colour bytes of a pixel and
    // relies on the fourth staying 0xFF.
    for (std::size_t i = 3; i < rgba_.size(); i += 4) rgba_[i] = 0xFF;
}

Pit WebHost::clockNow() {
    const double ms = rd_web_now_ms();
    return static_cast<Pit>(std::floor(ms * static_cast<double>(kPitHz) / 1000.0));
}

void WebHost::attach(TextConsole& console, Keyboard& keyboard) {
    console_ = &console;
    keyboard_ = &keyboard;
    pacer_.attach(&console, &keyboard);
}

// The last image is copied before the console is let go, for showFinalScreen. A second call finds
// no console and returns, so the saved image stays as it was.
void WebHost::detach() {
    if (console_ == nullptr) return;
    pacer_.attach(nullptr, nullptr);
    finalImage_ = console_->image();
    console_ = nullptr;
    keyboard_ = nullptr;
}

// Only the pointer is kept, and functionKeyIsTheGames reads through it on later key presses: the
// controls must stay alive until the next call replaces them or passes nullptr.
void WebHost::roundControls(const PlayerControls* controls, int players) {
    pads_.setControls(controls);
    controls_ = controls;
    rd_web_round(controls != nullptr ? players : 0);
}

void WebHost::computerSeats(ComputerSeats seats) { rd_web_computer(seats.count); }

void WebHost::prompt(Prompt kind) {
    pads_.setPrompt(kind);
    prompt_ = kind;
    rd_web_prompt(static_cast<int>(kind));
}

bool WebHost::functionKeyIsTheGames(const KeyString& key) const {
    if (prompt_ == Prompt::anyKey) return true;
    if (controls_ == nullptr) return false;
    const KeyString asBound = upper(key);  // the round keeps its keys upper-cased
    for (const auto& player : *controls_)
        for (const KeyString& bound : player)
            if (bound == asBound) return true;
    return false;
}

// Keys are only queued here; takeInput moves them to the keyboard. A key with a PC string of its
// own is queued before the modifiers are looked at, so the Ctrl and Alt test below concerns only
// keys that would type text.
bool WebHost::keyDown(PhysicalKey key, KeyMods mods, std::string_view text) {
    const KeyString pcKey = keyStringFor(key, mods);
    // This range test needs f1 to f12 to stand together and in order in PhysicalKey.
    const bool functionKey = key >= PhysicalKey::f1 && key <= PhysicalKey::f12;
    if (functionKey && !functionKeyIsTheGames(pcKey)) return false;
    if (!pcKey.empty()) {
        arrived_.push_back(pcKey);
        return true;
    }
    // Ctrl and Alt combinations are the browser's (Ctrl+R, Ctrl+W...).
    if (mods.ctrl || mods.alt) return false;
    const std::vector<KeyString> typed = keyStringsForText(text);
    for (const KeyString& k : typed) arrived_.push_back(k);
    return !typed.empty();
}

// Without a keyboard the queue is left alone, so keys that arrive before attach wait for it. The
// poll must come before collect, since it brings pads_ up to date; the pads' keys then queue
// behind those the page has already delivered.
void WebHost::takeInput() {
    if (keyboard_ == nullptr) return;
    rd_web_poll_pads();
    padKeys_.clear();
    pads_.collect(now(), padKeys_);
    for (const KeyString& key : padKeys_) arrived_.push_back(key);
    // A full buffer drops the key, as the imaginary PC's keyboard does.
    while (!arrived_.empty()) {
        keyboard_->push(arrived_.front());
        arrived_.pop_front();
    }
}

void WebHost::setPlayerColours(PlayerColours choice) {
    raster_.setPlayerColours(choice);
    pacer_.redraw();
    rd_web_colours_shown(choice == PlayerColours::distinct ? 1 : 0);
}

bool WebHost::present(const ScreenImage& image) {
    if (!raster_.update(image).empty()) {
        // The runs of cells drawn: the page scales and copies only these.
        runs_.clear();
        for (const VgaRect& run : raster_.drawnRuns()) {
            copyRgba(run);
            runs_.insert(runs_.end(), {run.x, run.y, run.w, run.h});
        }
        // Each run takes four numbers in runs_, so 12 numbers make a count of 3.
        rd_web_blit(rgba_.data(), runs_.data(), static_cast<int>(runs_.size() / 4));
    }
    // The border is compared apart from the cells, as it can change when no cell does. The
    // starting value 0xFFFFFFFF is no 0xRRGGBB colour, so the first present sends the border.
    if (raster_.border() != shownBorder_) {
        shownBorder_ = raster_.border();
        rd_web_border(static_cast<int>(shownBorder_));
    }
    return true;
}

// Turns 0x00RRGGBB pixels into bytes in the order R, G, B: 0x00AA5500 becomes AA 55 00. Pixel x =
// 2, y = 1 is number 722 of the image and starts at byte 2888.
void WebHost::copyRgba(const VgaRect& rect) {
    const VgaPixel* pixels = raster_.pixels();
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * kVgaWidth;
        for (int x = rect.x; x < rect.x + rect.w; ++x) {
            const VgaPixel p = pixels[row + static_cast<std::size_t>(x)];
            std::uint8_t* out = &rgba_[(row + static_cast<std::size_t>(x)) * 4];
            out[0] = static_cast<std::uint8_t>(p >> 16);
            out[1] = static_cast<std::uint8_t>(p >> 8);
            out[2] = static_cast<std::uint8_t>(p);
        }
    }
}

// wake is an absolute time, so what is left is worked out afresh on each call; a deadline already
// past returns at once, with no sleep.
void WebHost::rest(Pit wake) {
    const double ms = pitToMs(wake - clockNow());
    if (ms > 0.0) rd_web_sleep(ms);
}


// Draws straight to the page without the pacer, which detach has already released. Call it after
// detach, which fills finalImage_.
void WebHost::showFinalScreen() {
    raster_.update(finalImage_);
    shownBorder_ = 0xFFFFFFFF;
    // The whole image once more: the goodbye stays on the canvas.
    const VgaRect whole{0, 0, kVgaWidth, kVgaHeight};
    copyRgba(whole);
    runs_.assign({whole.x, whole.y, whole.w, whole.h});
    rd_web_blit(rgba_.data(), runs_.data(), 1);
    rd_web_border(static_cast<int>(raster_.border()));
}

}  // namespace rd
