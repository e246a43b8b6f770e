// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the VGA rasteriser's image of a game screen as a PNG, at a whole
// scale and framed in the border, for looking at the window's picture without
// a window and for comparing a window's screenshot with it. The game runs on
// the virtual host with scripted keys, so the screens are the same every run.
//
// usage: rd_vgashot [--scale N] [--border N] [--distinct-colours] menu|round|glyphs OUT.png
//   menu    the title screen with the main menu, as it first waits for a key
//   round   a 4-player, 900-mouse round on stage 1, 64 ticks after "GO"
//   glyphs  all 256 codes in white on blue at 80 columns, 32 a row
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "round/scripted_setup.h"
#include "round/round_state.h"
#include "round/tick_loop.h"
#include "screens/main_menu.h"
#include "vga/png.h"
#include "vga/vga_image.h"

namespace {

// Thrown from the host to leave the menu once it shows.
struct Shown {};

rd::ScreenImage menuScreen() {
    rd::VirtualHost host;
    rd::Machine machine{host};
    rd::Settings settings = rd::defaultSettings(rd::Language::english);
    rd::ScreenImage shot;
    // The menu's poll loop idles only once the title and the menu are drawn.
    host.onIdle = [&] {
        shot = machine.console.image();
        throw Shown{};
    };
    try {
        rd::runMainMenu(machine, settings);
    } catch (const Shown&) {
    }
    return shot;
}

rd::ScreenImage roundScreen() {
    rd::VirtualHost host;
    rd::Machine machine{host};
    rd::Settings settings = rd::defaultSettings(rd::Language::english);
    rd::RoundState round;
    host.deadline = std::numeric_limits<rd::Pit>::max();
    rd::setupRoundByKeys(host, machine, round, settings, 4, 900, 1);
    // Each player in turn walks from their corner towards the middle, laying
    // an arrow every fifth step, and ends a step off their last arrow.
    constexpr int kTowardsMiddle[rd::kMaxPlayers + 1][2] = {{0, 0}, {rd::kRight, rd::kDown}, {rd::kLeft, rd::kDown}, {rd::kRight, rd::kUp}, {rd::kLeft, rd::kUp}};
    for (int tick = 0; tick < 64; ++tick) {
        const int player = 1 + tick % 4;
        const int step = tick / 4;
        const int control = step % 5 == 3 ? rd::kAction : kTowardsMiddle[player][step % 2];
        host.type(settings.keyMap[static_cast<std::size_t>(player)][static_cast<std::size_t>(control)]);
        if (rd::playTick(machine, round, settings) != rd::TickResult::running) break;
    }
    return machine.console.image();
}

rd::ScreenImage glyphScreen() {
    rd::ScreenImage screen;
    for (int code = 0; code < 256; ++code) {
        // Side by side, so the line-drawing row 0xC0..0xDF shows how its 9th column joins.
        const int row = 5 + 2 * (code / 32), col = 25 + code % 32;
        screen.cells[static_cast<std::size_t>((row - 1) * rd::kMaxCols + col - 1)] = rd::Cell{static_cast<std::uint8_t>(code), 0x1F};
    }
    return screen;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--scale N] [--border N] [--distinct-colours] menu|round|glyphs OUT.png\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int scale = 1;
    int border = 0;
    int at = 1;
    rd::PlayerColours colours = rd::PlayerColours::game;
    for (; at + 1 < argc && std::string_view(argv[at]).starts_with("--"); at += 2) {
        const std::string_view option = argv[at];
        if (option == "--distinct-colours") {
            colours = rd::PlayerColours::distinct;
            --at;
            continue;
        }
        char* end = nullptr;
        const long value = std::strtol(argv[at + 1], &end, 10);
        if (*end != '\0' || value < 0 || value > 16) return usage(argv[0]);
        if (option == "--scale" && value >= 1) scale = static_cast<int>(value);
        else if (option == "--border") border = static_cast<int>(value);
        else return usage(argv[0]);
    }
    if (argc - at != 2) return usage(argv[0]);
    const std::string_view which = argv[at];
    const std::string out = argv[at + 1];
    rd::ScreenImage screen;
    if (which == "menu") screen = menuScreen();
    else if (which == "round") screen = roundScreen();
    else if (which == "glyphs") screen = glyphScreen();
    else return usage(argv[0]);

    rd::VgaRasteriser rasteriser;
    rasteriser.setPlayerColours(colours);
    rasteriser.update(screen);
    const auto image = rd::framedImage(rasteriser, scale, border);
    if (!rd::writePng(out, image.data(), (rd::kVgaWidth + 2 * border) * scale, (rd::kVgaHeight + 2 * border) * scale)) {
        std::fprintf(stderr, "rd_vgashot: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
