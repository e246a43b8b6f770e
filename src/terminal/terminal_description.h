// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the user's terminal can do, read from its description in the
// terminfo database (the one ncurses programs use, named by TERM), and what
// the game makes of it: whether it can be drawn on at all, the colours, the
// erase in the background colour, the alternate screen. The locale is read
// too: the game draws with UTF-8, and a locale naming another character set
// says the terminal shows something else.
#include <optional>
#include <string>
#include <string_view>

#include "terminal/renderer.h"

namespace rd {

struct TerminalDescription {
    std::string name;             // as TERM names it
    bool cursorAddress = false;   // cup: the cursor can be placed anywhere
    int colours = 0;              // colors; 0 without colour
    bool bold = false;            // bold
    bool backColourErase = false; // bce
    bool columnAddress = false;   // hpa
    bool trueColour = false;      // the RGB or Tc extension
    bool synchronizedOutput = false;  // the Sync extension
    std::string enterAlternate;   // smcup, "" without an alternate screen
    std::string leaveAlternate;   // rmcup
    std::string hideCursor;       // civis
    std::string showCursor;       // cnorm
};

// The description of terminal type `term` from the terminfo database, or
// nullopt with the reason in `error` (no TERM, no such description).
std::optional<TerminalDescription> readTerminalDescription(std::string_view term, std::string& error);

// Why the game cannot be drawn on this terminal, or "".
std::string cannotDraw(const TerminalDescription& description);

// How the renderer draws on it. colorterm is $COLORTERM: "truecolor" or
// "24bit" asks for 24-bit colour on a terminal of 256 colours or more.
TerminalFeatures featuresFor(const TerminalDescription& description, std::string_view colorterm);

// The terminal is a pane of tmux: TMUX is set (tmuxVariable), or TERM names
// one of tmux's own descriptions (tmux-*, screen-*; GNU screen's are
// "screen" and "screen.*").
bool insideTmux(std::string_view term, std::string_view tmuxVariable);
// The terminal is a window of GNU screen: TERM is "screen" or "screen.*",
// outside tmux.
bool insideGnuScreen(std::string_view term, std::string_view tmuxVariable);

// The character set the locale names (LC_ALL, LC_CTYPE, LANG), from the C
// library where the locale is installed, from the name otherwise; "" for
// the C/POSIX locale, which says nothing about the terminal.
std::string localeCharset();
// Why the game cannot draw in this character set, or "" (UTF-8, or none named).
std::string charsetProblem(std::string_view charset);

}  // namespace rd
