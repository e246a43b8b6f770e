// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a terminal can show and what the renderer may send it, as read from
// its description (terminal/terminal_description.h).
#include <string>

namespace rd {

// How colours reach the terminal: 24-bit RGB; an xterm-256 index among
// 16..255; one of the 16 ANSI colours (30..37, 90..97); one of the first 8,
// bright foregrounds as bold where the terminal has bold; no colour at all,
// light backgrounds in reverse video and bright foregrounds in bold.
enum class ColorMode { truecolor, xterm256, ansi16, ansi8, monochrome };

struct TerminalFeatures {
    ColorMode colours = ColorMode::truecolor;
    bool bold = true;                 // SGR 1 (monochrome uses it for bright)
    // Bold shows the bright half of 8 colours (the Linux console): ansi8
    // then uses it for light foregrounds.
    bool boldIsBright = false;
    bool backColourErase = false;     // an erase fills with the current background (bce)
    bool synchronizedOutput = true;   // mode 2026 around a frame
    bool askSynchronizedOutput = false;  // the terminal is asked whether it has mode 2026
    bool columnAddress = true;        // CSI n G
    std::string enterAlternate = "\x1b[?1049h";  // "" when there is no alternate screen
    std::string leaveAlternate = "\x1b[?1049l";
    std::string hideCursor = "\x1b[?25l";
    std::string showCursor = "\x1b[?25h";
    // The terminal is a tmux pane: one row short of the screen is most
    // likely tmux's status line, and the notice says how to get the row.
    bool insideTmux = false;
};

}  // namespace rd
