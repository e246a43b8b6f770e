// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/player_colours.h"

#include "platform/ega_colour.h"

namespace rd {

namespace {

// Turns the cells of a screen image into what a display shows, without changing the image. A
// caller first gets the foreground colours from shownForegrounds, then passes them to shownCell
// for each cell; that in turn asks baseOwner whether to draw a player's number. Owners are found
// only inside the field of a round's screen, so the same codes elsewhere stay plain characters.
bool inField(const ScreenImage& image, int row, int col) {
    return isRoundScreen(image) && row >= 2 && row <= 22 && col >= 2 && col <= 21;
}

int playerOf(std::uint8_t foreground) { return foreground >= 1 && foreground <= 4 ? foreground : 0; }

constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kWhite = 63;

// A number reads best black on a light colour, white on a dark one; on a
// capture's white flash it is black.
std::uint8_t numberOn(std::uint8_t colour) {
    const Rgb rgb = egaToRgb(colour);
    // The weights add up to 1000, so the weighted mean is compared with 128 without a division.
    return 299 * rgb.r + 587 * rgb.g + 114 * rgb.b >= 128 * 1000 ? kBlack : kWhite;
}

}  // namespace

int baseOwner(const ScreenImage& image, int row, int col) {
    if (!inField(image, row, col)) return 0;
    const Cell& cell = image.at(row, col);
    if (cell.ch != kBaseCode || (cell.attr >> 4) != 0) return 0;
    return playerOf(cell.attr & 15);
}

int markerOwner(const ScreenImage& image, int row, int col) {
    if (!inField(image, row, col)) return 0;
    const Cell& cell = image.at(row, col);
    // The mask drops the attribute's top bit, so a marker counts with or without it; a base needs
    // all four background bits clear.
    if (cell.ch != kMarkerCode || ((cell.attr >> 4) & 7) != kMarkerBackground) return 0;
    return playerOf(cell.attr & 15);
}

Palette shownForegrounds(const ScreenImage& image, PlayerColours choice) {
    Palette shown = image.palette;
    if (choice != PlayerColours::distinct || !isRoundScreen(image)) return shown;
    for (std::size_t p = 1; p <= 4; ++p) {
        // For player 2, a register holding 48 shows as 22; one holding 63 stays 63.
        if (shown[p] == kRoundPlayerColours[p]) shown[p] = kDistinctPlayerColours[p];
    }
    return shown;
}

ShownCell shownCell(const ScreenImage& image, const Palette& foregrounds, PlayerColours choice, int row, int col) {
    const Cell& cell = image.at(row, col);
    if (choice == PlayerColours::distinct && cell.ch == kBaseCode) {
        if (const int p = baseOwner(image, row, col); p != 0) {
            const std::uint8_t colour = foregrounds[static_cast<std::size_t>(p)];
            return {static_cast<std::uint8_t>('0' + p), numberOn(colour), colour};
        }
    }
    return {cell.ch, foregrounds[cell.attr & 15u], image.palette[(cell.attr >> 4) & 7u]};
}

}  // namespace rd
