// SPDX-License-Identifier: GPL-2.0-or-later
// rattledash in a web page: the same game on the web host. The page
// (index.html) loads this program, forwards its key events and game
// controllers through the functions below, and shows how the game ended.
#include <emscripten/emscripten.h>

#include <exception>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "vga/game_icon.h"
#include "web/web_audio.h"
#include "web/web_host.h"
#include "web/web_keys.h"
#include "web/wait_counters.h"
#include "web/web_page.h"
#include "web/web_session.h"

namespace {

rd::WebHost* host = nullptr;

// The page writes a key event's code and the text it types (UTF-8,
// NUL-terminated; empty for a key that types nothing) here before it calls
// rd_web_key.
constexpr int kKeyField = 32;
char keyFields[2 * kKeyField] = {};

constexpr int kTabIconSize = 32;

enum KeyModBits { kShift = 1, kCtrl = 2, kAlt = 4, kNumLock = 8 };

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* rd_web_key_code() { return keyFields; }

// A key went down; true when the game uses it, so the page stops the
// browser's own action (scrolling, focus moves, the function keys).
EMSCRIPTEN_KEEPALIVE int rd_web_key(int modBits) {
    if (host == nullptr) return 0;
    keyFields[kKeyField - 1] = keyFields[2 * kKeyField - 1] = '\0';
    const std::string_view code(keyFields);
    const std::string_view key(keyFields + kKeyField);
    const rd::PhysicalKey physical = rd::physicalKeyForCode(code);
    rd::KeyMods mods{(modBits & kShift) != 0, (modBits & kCtrl) != 0, (modBits & kAlt) != 0, (modBits & kNumLock) != 0};
    return host->keyDown(physical, mods, key) ? 1 : 0;
}

// The page's calm switch: softened flashes (on or off at any time).
EMSCRIPTEN_KEEPALIVE void rd_web_calm(int on) {
    if (host != nullptr) host->pacer()->setCalm(on != 0);
}

// The page's colours switch: the players in the distinct colours (on or
// off at any time; a replay keeps it whatever its game sets).
EMSCRIPTEN_KEEPALIVE void rd_web_colours(int on) {
    if (host != nullptr) host->setPlayerColours(on != 0 ? rd::PlayerColours::distinct : rd::PlayerColours::game);
}

EMSCRIPTEN_KEEPALIVE void rd_web_pad_button(int pad, int button, int pressed) {
    if (host == nullptr || button < 0 || button > static_cast<int>(rd::PadButton::rightTrigger)) return;
    const auto which = static_cast<rd::PadButton>(button);
    if (pressed != 0) host->pads().press(pad, which, host->now());
    else host->pads().release(pad, which);
}

EMSCRIPTEN_KEEPALIVE void rd_web_pad_axis(int pad, int axis, int value) {
    if (host == nullptr || axis < 0 || axis > 1) return;
    host->pads().axis(pad, static_cast<rd::PadAxis>(axis), value, host->now());
}

EMSCRIPTEN_KEEPALIVE void rd_web_pad_gone(int pad) {
    if (host != nullptr) host->pads().releaseAll(pad);
}

// The message of an exception the game threw and nothing caught: the page
// gets the thrown object's address as the error. Everything the game throws
// is a std::exception (a programming error, an allocation failure).
EMSCRIPTEN_KEEPALIVE const char* rd_web_exception_what(void* thrown) {
    return thrown == nullptr ? "" : static_cast<const std::exception*>(thrown)->what();
}
}

// No try here: a catch would put every call below it through JavaScript
// (Emscripten's exception wrappers), which doubles what each of the game's
// sleeps costs. An error reaches the page as an uncaught exception instead,
// and the page shows its message (rd_web_exception_what).
int main() {
    static rd::WebHost webHost;
    static rd::WaitCounters counted(webHost);
    static rd::WebAudioSink audio;
    host = &webHost;
    webHost.pacer()->setCalm(rd_web_calm_asked() != 0);
    webHost.setPlayerColours(rd_web_colours_asked() != 0 ? rd::PlayerColours::distinct : rd::PlayerColours::game);
    {
        const std::vector<rd::VgaPixel> icon = rd::gameIcon(kTabIconSize);
        rd_web_icon(icon.data(), kTabIconSize);
    }
    rd::runWebSession(counted, &audio);
    // The goodbye stays on the canvas.
    webHost.showFinalScreen();
    rd_web_ended("");
    return 0;
}
