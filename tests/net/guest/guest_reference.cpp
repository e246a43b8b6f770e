// SPDX-License-Identifier: GPL-2.0-or-later
// What the guest page's browser test compares the page with: screens drawn
// through the game's own TextConsole, each as the game stream's screen
// message (docs/remote-play.md) and as the native rasteriser's image.
//
//   rd_guest_reference DIR
// writes, for each screen NAME, DIR/NAME.msg (a whole screen message, or
// for the names ending in "-diff" the difference from the screen before)
// and DIR/NAME.rgb (720 x 400 pixels of 8-bit R, G, B, row by row), and
// DIR/players-40-distinct.rgb, the players with the distinct colours; the
// list in DIR/screens.txt in the order to send them; DIR/vga-font.bin, the
// font as the host serves it; and DIR/keys.txt, the shared key table's
// KeyString for each key code the page knows and the default key map, for
// the page's own table to be checked against.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "keys/key_table.h"
#include "net/screen_diff.h"
#include "net/guest/guest_screens.h"
#include "platform/text_console.h"
#include "round/round_state.h"
#include "vga/vga_image.h"
#include "web/web_keys.h"

namespace {

using Bytes = std::vector<unsigned char>;

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

Bytes imageOf(const rd::ScreenImage& screen, rd::PlayerColours colours = rd::PlayerColours::game) {
    rd::VgaRasteriser raster;
    raster.setPlayerColours(colours);
    raster.update(screen);
    Bytes rgb;
    for (int i = 0; i < rd::kVgaWidth * rd::kVgaHeight; ++i) {
        const rd::VgaPixel p = raster.pixels()[i];
        rgb.insert(rgb.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)});
    }
    return rgb;
}

// A screen message: the host's own difference from `before` (a whole
// screen when `before` is null), at host time 1000 + sequence.
Bytes screenMessage(const rd::ScreenImage* before, const rd::ScreenImage& now, unsigned sequence) {
    rd::net::Bytes m;
    const rd::net::ScreenHeader last{0, sequence - 1, 1000.0 + sequence - 1};
    if (!rd::net::encodeScreen(before, last, now, sequence, 1000.0 + sequence, m)) {
        rd::net::encodeScreen(nullptr, last, now, sequence, 1000.0 + sequence, m);
    }
    return Bytes(m.begin(), m.end());
}

std::string keyString(const rd::KeyString& k) {
    std::string out;
    for (const char c : k) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
        out += hex;
    }
    return out.empty() ? "-" : out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rd_guest_reference DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    std::string list;
    rd::ScreenImage last;
    unsigned sequence = 0;
    bool first = true;
    const auto add = [&](const std::string& name, const rd::ScreenImage& image) {
        const bool diff = name.size() > 5 && name.compare(name.size() - 5, 5, "-diff") == 0;
        ok &= writeFile(dir + "/" + name + ".msg", screenMessage(diff && !first ? &last : nullptr, image, sequence++));
        ok &= writeFile(dir + "/" + name + ".rgb", imageOf(image));
        list += name + "\n";
        last = image;
        first = false;
    };

    for (const auto& [name, image] : rd::guest_test::referenceScreens()) {
        add(name, image);
        // The players as the page's colours switch shows them.
        if (name == "players-40") ok &= writeFile(dir + "/players-40-distinct.rgb", imageOf(image, rd::PlayerColours::distinct));
    }
    ok &= writeFile(dir + "/screens.txt", Bytes(list.begin(), list.end()));

    Bytes font;
    for (const rd::VgaGlyph& glyph : rd::vgaFont()) font.insert(font.end(), glyph.begin(), glyph.end());
    ok &= writeFile(dir + "/vga-font.bin", font);

    // The key table: each code with Num Lock on and off, then the key map.
    std::string keys;
    for (const char* code : {"ArrowUp", "ArrowRight", "ArrowDown", "ArrowLeft", "Enter", "NumpadEnter", "Tab",
                             "Numpad8", "Numpad6", "Numpad2", "Numpad4", "NumpadAdd"}) {
        const rd::PhysicalKey key = rd::physicalKeyForCode(code);
        keys += std::string("code ") + code + " " + keyString(rd::keyStringFor(key, {.numLock = true})) + " " +
                keyString(rd::keyStringFor(key, {.numLock = false})) + "\n";
    }
    const rd::Settings settings = rd::defaultSettings(rd::Language::english);
    for (int player = 1; player <= 4; ++player) {
        keys += "player";
        for (int control = 1; control <= 5; ++control) keys += " " + keyString(settings.keyMap[player][control]);
        keys += "\n";
    }
    ok &= writeFile(dir + "/keys.txt", Bytes(keys.begin(), keys.end()));
    if (!ok) {
        std::fprintf(stderr, "rd_guest_reference: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
