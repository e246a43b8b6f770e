// SPDX-License-Identifier: GPL-2.0-or-later
// Measures how far apart the four players' colours look on every display
// of the game, as each display really draws them: a four-player round is set
// up by the game itself on the virtual host, and its bases, markers and
// side-panel labels go through the VGA rasteriser (the window and the
// page) and through the terminal's cell looks at each colour depth; the
// colours read back from their output are compared in normal colour
// vision and in the three dichromacies (tools/colour_vision.h).
//
// It prints, for the game's colours and for the distinct ones, the smallest
// distance between two players and between a player and the floor's grey
// or black, in each vision; and fails (status 1) where the distinct colours
// fall below their bounds: players 40 apart, each 25 from the floor and from
// black. Eight ANSI colours (xterm's own RGB) cannot give four such colours:
// they are shown, and held to the most eight can do. Without colour the
// numbers in the bases and beside the markers tell the players apart.
//
// usage: rd_check_colours   (scripts/check-colours builds and runs it)
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/player_colours.h"
#include "platform/virtual_host.h"
#include "round/round_state.h"
#include "round/scripted_setup.h"
#include "terminal/cell_looks.h"
#include "terminal/colour.h"
#include "tools/colour_vision.h"
#include "vga/vga_image.h"

namespace {

using rd::PlayerColours;
using rd::Rgb;
using rd::vision::Vision;

constexpr double kPlayersApart = 40;
constexpr double kFromFloorAndBlack = 25;

// Where the players' things are on the round's screen.
struct Places {
    struct At {
        int row = 0, col = 0;
    };
    At base[5], marker[5], label[5];
    At floor, black;
};

rd::ScreenImage fourPlayerRound(Places& places) {
    rd::VirtualHost host;
    rd::Machine machine{host};
    const rd::Settings settings = rd::defaultSettings(rd::Language::english);
    rd::RoundState round;
    host.deadline = std::numeric_limits<rd::Pit>::max();
    rd::setupRoundByKeys(host, machine, round, settings, 4, 1, 1);
    const rd::ScreenImage image = machine.console.image();
    for (int row = 2; row <= 22; ++row) {
        for (int col = 2; col <= 21; ++col) {
            if (const int p = rd::baseOwner(image, row, col)) places.base[p] = {row, col};
            if (const int p = rd::markerOwner(image, row, col)) places.marker[p] = {row, col};
            if (image.at(row, col).ch == rd::kFloor) places.floor = {row, col};
        }
    }
    for (int p = 1; p <= 4; ++p) places.label[p] = {3 * p + 2, 23};
    places.black = {1, 1};
    return image;
}

Rgb rgbOf(std::uint32_t packed) {
    return {static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 8), static_cast<std::uint8_t>(packed)};
}

// An xterm-256 index as xterm shows it.
Rgb xterm256Rgb(int index) {
    if (index < 16) return rd::ansiColour(index);
    if (index >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    static constexpr std::uint8_t kLevels[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
    const int i = index - 16;
    return {kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]};
}

// The colours one display shows: a player's, read where its base, its marker
// and its label stand; the floor's and black.
struct Shown {
    Rgb player[5];
    Rgb floor, black;
    std::string problem;  // a player shown in two colours, say
};

// The colour that covers most of a cell (its pixels, or its terminal
// columns' glyphs and grounds), other than `ground`, what the cell stands
// on; the ground itself when it shows nothing else. A base's number is
// less of it than the base's colour.
Rgb mostly(const std::vector<Rgb>& colours, Rgb ground) {
    Rgb best = ground;
    std::ptrdiff_t most = 0;
    for (const Rgb& c : colours) {
        const std::ptrdiff_t n = std::count(colours.begin(), colours.end(), c);
        if (!(c == ground) && n > most) {
            best = c;
            most = n;
        }
    }
    return best;
}

// Each player's colour from its three places, which must agree.
template <class ColoursAt>
Shown readPlayers(const Places& places, ColoursAt coloursAt) {
    Shown shown;
    shown.floor = coloursAt(places.floor).front();
    shown.black = coloursAt(places.black).front();
    for (int p = 1; p <= 4; ++p) {
        const Rgb base = mostly(coloursAt(places.base[p]), shown.black);
        const Rgb marker = mostly(coloursAt(places.marker[p]), shown.floor);
        const Rgb label = mostly(coloursAt(places.label[p]), shown.black);
        shown.player[p] = base;
        if (!(marker == base) || !(label == base)) {
            shown.problem += " player " + std::to_string(p) + " is not one colour in its base, marker and label;";
        }
    }
    return shown;
}

Shown onRasteriser(const rd::ScreenImage& image, const Places& places, PlayerColours choice) {
    rd::VgaRasteriser raster;
    raster.setPlayerColours(choice);
    raster.update(image);
    return readPlayers(places, [&](Places::At at) {
        std::vector<Rgb> colours;
        const int cellWidth = rd::kVgaWidth / image.width;
        for (int y = 0; y < rd::kVgaCellHeight; ++y) {
            for (int x = 0; x < cellWidth; ++x) {
                const std::size_t i = static_cast<std::size_t>(((at.row - 1) * rd::kVgaCellHeight + y) * rd::kVgaWidth +
                                                               (at.col - 1) * cellWidth + x);
                colours.push_back(rgbOf(raster.pixels()[i]));
            }
        }
        return colours;
    });
}

Shown onTerminal(const rd::ScreenImage& image, const Places& places, PlayerColours choice, rd::ColorMode mode) {
    rd::TerminalFeatures features;
    features.colours = mode;
    rd::CellLooks looks(features);
    looks.setPlayerColours(choice);
    rd::TermFrame frame;
    looks.frame(image, frame);
    const auto rgb = [mode](std::uint32_t code) {
        switch (mode) {
            case rd::ColorMode::truecolor: return rgbOf(code);
            case rd::ColorMode::xterm256: return xterm256Rgb(static_cast<int>(code));
            default: return rd::ansiColour(static_cast<int>(code));
        }
    };
    return readPlayers(places, [&](Places::At at) {
        std::vector<Rgb> colours;
        for (int half = 0; half < 2; ++half) {
            const rd::TermCell& cell = frame.cells[static_cast<std::size_t>((at.row - 1) * rd::kTerminalColumns + 2 * (at.col - 1) + half)];
            colours.push_back(rgb(cell.bg));
            if (cell.glyph != U' ' && cell.fg != rd::kAnyFg) colours.push_back(rgb(cell.fg));
        }
        return colours;
    });
}

struct Smallest {
    double apart[4];    // between two players, per vision
    double ground[4];   // between a player and the floor or black
};

Smallest measure(const Shown& shown) {
    Smallest s{};
    for (std::size_t v = 0; v < rd::vision::kVisions.size(); ++v) {
        const Vision vision = rd::vision::kVisions[v];
        s.apart[v] = s.ground[v] = 1e9;
        for (int p = 1; p <= 4; ++p) {
            for (int q = p + 1; q <= 4; ++q) s.apart[v] = std::min(s.apart[v], rd::vision::distance(shown.player[p], shown.player[q], vision));
            s.ground[v] = std::min({s.ground[v], rd::vision::distance(shown.player[p], shown.floor, vision),
                                    rd::vision::distance(shown.player[p], shown.black, vision)});
        }
    }
    return s;
}

std::string hex(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

}  // namespace

int main() {
    Places places;
    const rd::ScreenImage image = fourPlayerRound(places);
    struct Display {
        const char* name;
        bool rasteriser;
        rd::ColorMode mode;
        // The bounds the distinct colours are held to here.
        double apart, ground;
    };
    // Eight colours: blue, yellow, cyan and red are the most eight can give.
    const Display displays[] = {
        {"window, page (VGA)", true, rd::ColorMode::truecolor, kPlayersApart, kFromFloorAndBlack},
        {"terminal, 24-bit", false, rd::ColorMode::truecolor, kPlayersApart, kFromFloorAndBlack},
        {"terminal, 256", false, rd::ColorMode::xterm256, kPlayersApart, kFromFloorAndBlack},
        {"terminal, 16", false, rd::ColorMode::ansi16, kPlayersApart, kFromFloorAndBlack},
        {"terminal, 8", false, rd::ColorMode::ansi8, 38.5, 13.5},
    };
    std::printf("The smallest CIELAB distance between two players / between a player and the floor or black\n");
    std::printf("%-20s %-9s %-27s", "display", "colours", "players 1..4");
    for (const Vision vision : rd::vision::kVisions) std::printf(" %13s", std::string(rd::vision::nameOf(vision)).c_str());
    std::printf("\n");
    bool ok = true;
    for (const Display& d : displays) {
        for (const PlayerColours choice : {PlayerColours::game, PlayerColours::distinct}) {
            const Shown shown = d.rasteriser ? onRasteriser(image, places, choice) : onTerminal(image, places, choice, d.mode);
            const Smallest s = measure(shown);
            std::string players;
            for (int p = 1; p <= 4; ++p) players += hex(shown.player[p]) + (p < 4 ? " " : "");
            std::printf("%-20s %-9s %-27s", d.name, choice == PlayerColours::game ? "game" : "distinct", players.c_str());
            bool below = false;
            for (std::size_t v = 0; v < 4; ++v) {
                std::printf(" %5.1f / %5.1f", s.apart[v], s.ground[v]);
                below |= s.apart[v] < d.apart || s.ground[v] < d.ground;
            }
            std::printf("\n");
            if (choice == PlayerColours::distinct && (below || !shown.problem.empty())) {
                std::printf("  FAILS: the distinct colours must stay %.1f apart and %.1f from the floor and black here;%s\n",
                            d.apart, d.ground, shown.problem.c_str());
                ok = false;
            }
        }
    }
    std::printf("Without colour (TERM=vt100) every base and marker of the round shows its player's number.\n");
    return ok ? 0 : 1;
}
