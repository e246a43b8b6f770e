// SPDX-License-Identifier: GPL-2.0-or-later
// The images the browser test compares the page's canvas with: the real game
// on the virtual host, typed the same keys as the page, each screen taken at
// rest and rasterised by the same VGA rasteriser the page uses.
//
//   rd_web_reference DIR
// writes DIR/question.rgb (the opening lines and the language question) and
// DIR/menu.rgb (the main menu after "1" and the splash), 720 x 400 pixels of
// 8-bit R, G, B each, row by row, and DIR/font.bin, the 256 glyphs of 16
// rows the rasteriser draws with, so the test can read text off the canvas.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "flow/game.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "text/menu_texts.h"
#include "vga/vga_image.h"

namespace {

struct Done {};

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool writeImage(const std::string& path, const rd::ScreenImage& screen) {
    rd::VgaRasteriser raster;
    raster.update(screen);
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<std::size_t>(rd::kVgaWidth) * rd::kVgaHeight * 3);
    for (int i = 0; i < rd::kVgaWidth * rd::kVgaHeight; ++i) {
        const rd::VgaPixel p = raster.pixels()[i];
        rgb.push_back(static_cast<unsigned char>(p >> 16));
        rgb.push_back(static_cast<unsigned char>(p >> 8));
        rgb.push_back(static_cast<unsigned char>(p));
    }
    return writeFile(path, rgb);
}

bool rowHas(const rd::TextConsole& console, int row, std::string_view text) {
    return console.rowText(row).find(text) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rd_web_reference DIR\n");
        return 2;
    }
    const std::string dir = argv[1];

    rd::VirtualHost host;
    rd::Machine machine(host);
    // A screen is at rest when nothing changed for a second of game time.
    std::uint64_t seenVersion = ~std::uint64_t{0};
    rd::Pit stableSince = 0;
    bool question = false;
    bool ok = true;
    host.onIdle = [&] {
        const rd::TextConsole& console = host.console();
        if (console.version() != seenVersion) {
            seenVersion = console.version();
            stableSince = host.now();
            return;
        }
        if (host.now() - stableSince < rd::kPitHz) return;
        if (!question && rowHas(console, 8, "2 = Espa")) {
            ok &= writeImage(dir + "/question.rgb", console.image());
            question = true;
            host.type("1");
        } else if (question && rowHas(console, 23, rd::texts::kMenuMotto)) {
            ok &= writeImage(dir + "/menu.rgb", console.image());
            throw Done{};
        }
    };
    try {
        rd::runGame(machine);
        std::fprintf(stderr, "rd_web_reference: the game ended before the menu\n");
        return 1;
    } catch (const Done&) {
    }

    std::vector<unsigned char> font;
    for (const rd::VgaGlyph& glyph : rd::vgaFont()) font.insert(font.end(), glyph.begin(), glyph.end());
    ok &= writeFile(dir + "/font.bin", font);
    if (!ok) {
        std::fprintf(stderr, "rd_web_reference: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
