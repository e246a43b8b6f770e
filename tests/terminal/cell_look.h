// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a terminal cell looks like, the way a player sees it: a glyph in a
// foreground colour on a background, or, for a cell that is only filled (a
// blank, code 0, code 255 on background b; a full block in colour f), a
// blank of one colour whatever code drew it. Colours are compared in the
// form the colour mode sends them, so two EGA colours that a 16-colour
// terminal shows alike look alike.
#include <vterm.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/ega_colour.h"
#include "terminal/colour.h"
#include "terminal/renderer.h"

namespace rd::test {

struct Look {
    bool blank = true;
    char32_t glyph = U' ';
    std::uint32_t fg = 0;  // 0 for a blank
    std::uint32_t bg = 0;  // the fill of a blank
    friend bool operator==(const Look&, const Look&) = default;
};

inline int lumaOf(Rgb c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

// The colour an EGA colour should arrive as: RGB, an index (of 8 or 16, as
// the colour choice keeps the game's colours apart), without colour bold
// (foreground) or reverse video (background).
inline std::uint32_t fgKeyOf(int ega, ColorMode mode) {
    const Rgb rgb = egaToRgb(ega);
    switch (mode) {
        case ColorMode::truecolor: return static_cast<std::uint32_t>(rgb.r << 16 | rgb.g << 8 | rgb.b);
        case ColorMode::xterm256: return static_cast<std::uint32_t>(nearestXterm256(rgb));
        case ColorMode::ansi16: return static_cast<std::uint32_t>(ansiFor(ega, 16));
        case ColorMode::ansi8: return static_cast<std::uint32_t>(ansiFor(ega, 8));
        case ColorMode::monochrome: return lumaOf(rgb) > 0xAA ? 1 : 0;
    }
    return 0;
}

inline std::uint32_t bgKeyOf(int ega, ColorMode mode) {
    const Rgb rgb = egaToRgb(ega);
    if (mode == ColorMode::ansi8) return static_cast<std::uint32_t>(ansiFor(ega, 8));
    if (mode == ColorMode::monochrome) return lumaOf(rgb) >= 0x80 ? 1 : 0;
    return fgKeyOf(ega, mode);
}

// Modes whose foreground and background colours are the same set.
inline bool swappable(ColorMode mode) {
    return mode == ColorMode::truecolor || mode == ColorMode::xterm256 || mode == ColorMode::ansi16;
}

// A lower half block in f on b looks like an upper half block in b on f; the
// right half like the left. Looks are kept as the upper and left halves.
inline Look halfBlockLook(Look look, ColorMode mode) {
    if (!swappable(mode)) return look;
    if (look.glyph == U'\u2584') look = Look{false, U'\u2580', look.bg, look.fg};
    else if (look.glyph == U'\u2590') look = Look{false, U'\u258C', look.bg, look.fg};
    return look;
}

inline bool fillGlyph(char32_t glyph) { return glyph == 0 || glyph == U' ' || glyph == U'\u00A0'; }

// The look of a glyph of the model in EGA colours fg on bg.
inline Look modelLook(char32_t glyph, int fg, int bg, ColorMode mode) {
    if (fillGlyph(glyph)) return Look{true, U' ', 0, bgKeyOf(bg, mode)};
    if (glyph == U'\u2588') return Look{true, U' ', 0, bgKeyOf(fg, mode)};
    return halfBlockLook(Look{false, glyph, fgKeyOf(fg, mode), bgKeyOf(bg, mode)}, mode);
}

// The colour of an emulated cell in the mode's form, or why it is not one.
inline std::string keyOf(const VTermColor& colour, bool foreground, const VTermScreenCell& cell, ColorMode mode,
                         std::uint32_t& key) {
    switch (mode) {
        case ColorMode::truecolor:
            if (!VTERM_COLOR_IS_RGB(&colour)) return "not an RGB colour";
            key = static_cast<std::uint32_t>(colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue);
            return "";
        case ColorMode::xterm256:
        case ColorMode::ansi16:
            if (!VTERM_COLOR_IS_INDEXED(&colour)) return "not an indexed colour";
            key = colour.indexed.idx;
            if (mode == ColorMode::ansi16 && key > 15) return "index " + std::to_string(key) + " beyond the 16";
            return "";
        case ColorMode::ansi8:
            if (!VTERM_COLOR_IS_INDEXED(&colour)) return "not an indexed colour";
            if (colour.indexed.idx > 7) return "index " + std::to_string(colour.indexed.idx) + " beyond the 8";
            key = colour.indexed.idx + (foreground && cell.attrs.bold ? 8u : 0u);
            return "";
        case ColorMode::monochrome:
            if (foreground ? !VTERM_COLOR_IS_DEFAULT_FG(&colour) : !VTERM_COLOR_IS_DEFAULT_BG(&colour))
                return "a colour on a terminal without colours";
            key = foreground ? cell.attrs.bold : cell.attrs.reverse;
            return "";
    }
    return "";
}

// The look of an emulated cell; why it has none in `why`.
inline Look shownLook(const VTermScreenCell& shownCell, ColorMode mode, std::string& why) {
    VTermScreenCell cell = shownCell;
    if (mode != ColorMode::monochrome && cell.attrs.reverse) {
        // In reverse video the foreground fills the cell and the background draws the glyph.
        std::swap(cell.fg, cell.bg);
        cell.attrs.reverse = 0;
    }
    const char32_t glyph = cell.chars[0];
    std::uint32_t fg = 0, bg = 0;
    why = keyOf(cell.bg, false, cell, mode, bg);
    if (!why.empty()) return {};
    if (fillGlyph(glyph)) return Look{true, U' ', 0, bg};
    why = keyOf(cell.fg, true, cell, mode, fg);
    if (!why.empty()) return {};
    if (glyph == U'\u2588') return Look{true, U' ', 0, fg};
    return halfBlockLook(Look{false, glyph, fg, bg}, mode);
}

inline std::string describe(const Look& look) {
    if (look.blank) return "blank in " + std::to_string(look.bg);
    return "U+" + std::to_string(static_cast<unsigned>(look.glyph)) + " in " + std::to_string(look.fg) + " on " +
           std::to_string(look.bg);
}

}  // namespace rd::test
