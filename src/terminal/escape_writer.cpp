// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/escape_writer.h"

#include <algorithm>
#include <cstdlib>

namespace rd {

namespace {

void appendNumber(std::string& out, int n) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) out.push_back(digits[--count]);
}

int digitCount(int n) {
    int count = 1;
    while (n >= 10) {
        n /= 10;
        ++count;
    }
    return count;
}

// Bytes of CSI n <final>, where a count of 1 is left out (it is the default).
int csiLength(int n) { return 3 + (n == 1 ? 0 : digitCount(n)); }

void appendCsi(std::string& out, int n, char final) {
    out += "\x1b[";
    if (n != 1) appendNumber(out, n);
    out.push_back(final);
}

int cupLength(int row, int col) {
    if (col == 1) return row == 1 ? 3 : 3 + digitCount(row);
    return 4 + digitCount(row) + digitCount(col);
}

}  // namespace

void appendGlyph(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        const char bytes[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 2);
    } else {
        const char bytes[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                               static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 3);
    }
}

void appendCursorTo(std::string& out, int row, int col) {
    out += "\x1b[";
    if (row != 1 || col != 1) appendNumber(out, row);
    if (col != 1) {
        out.push_back(';');
        appendNumber(out, col);
    }
    out.push_back('H');
}

// Erases the whole terminal in background bg (the terminal fills erased
// cells with the current background: bce).
void EscapeWriter::erase(std::uint32_t bg, TerminalState& s, std::string& out) const {
    setPen(s.penKnown ? s.penFg : bg, bg, s, out);  // an erase takes the background, never reversed
    out += "\x1b[2J";
    for (TermCell& cell : s.cells) cell = TermCell{U' ', kAnyFg, bg};
    s.border = bg;
}

// The fewest bytes from the cursor to (row, col): an absolute move, or a
// move up or down followed by one along the row: right, left, backspaces,
// carriage return (and right), or to the column. A cursor left past the last
// column (pending wrap) keeps its row but not its column, as terminals
// disagree about where it then is.
int EscapeWriter::moveCost(int row, int col, const TerminalState& s) const {
    int best = cupLength(row, col);
    if (!s.cursorRowKnown) return best;
    if (s.cursorRow == row && s.cursorColKnown && s.cursorCol == col) return 0;
    const int rows = std::abs(row - s.cursorRow);
    const int vertical = rows == 0 ? 0 : csiLength(rows);
    int horizontal = 1 + (col == 1 ? 0 : csiLength(col - 1));  // CR, then right
    if (columnAddress_) horizontal = std::min(horizontal, csiLength(col));
    if (s.cursorColKnown) {
        const int cols = col - s.cursorCol;
        if (cols == 0) horizontal = 0;
        else if (cols > 0) horizontal = std::min(horizontal, csiLength(cols));
        else horizontal = std::min({horizontal, -cols, csiLength(-cols)});
    }
    return std::min(best, vertical + horizontal);
}

void EscapeWriter::moveTo(int row, int col, TerminalState& s, std::string& out) const {
    const int cost = moveCost(row, col, s);
    if (cost == 0) return;
    if (cost == cupLength(row, col) || !s.cursorRowKnown) {
        appendCursorTo(out, row, col);
    } else {
        const int rows = row - s.cursorRow;
        const int vertical = rows == 0 ? 0 : csiLength(std::abs(rows));
        if (rows != 0) appendCsi(out, std::abs(rows), rows > 0 ? 'B' : 'A');
        const int horizontal = cost - vertical;
        const int cols = s.cursorColKnown ? col - s.cursorCol : 0;
        if (horizontal == 0) {
            // already in the column
        } else if (s.cursorColKnown && cols > 0 && horizontal == csiLength(cols)) {
            appendCsi(out, cols, 'C');
        } else if (s.cursorColKnown && cols < 0 && horizontal == -cols) {
            out.append(static_cast<std::size_t>(-cols), '\b');
        } else if (s.cursorColKnown && cols < 0 && horizontal == csiLength(-cols)) {
            appendCsi(out, -cols, 'D');
        } else if (horizontal == 1 + (col == 1 ? 0 : csiLength(col - 1))) {
            out.push_back('\r');
            if (col != 1) appendCsi(out, col - 1, 'C');
        } else {
            appendCsi(out, col, 'G');
        }
    }
    s.cursorRowKnown = true;
    s.cursorColKnown = true;
    s.cursorRow = row;
    s.cursorCol = col;
}

void EscapeWriter::appendPen(std::string& out, bool known, std::uint32_t fromFg, std::uint32_t fromBg,
                               std::uint32_t fg, std::uint32_t bg, bool unreverse) const {
    const bool newFg = !known || fg != fromFg;
    const bool newBg = !known || bg != fromBg;
    if (!newFg && !newBg && !unreverse) return;
    const ColorMode mode = colours_;
    if (mode == ColorMode::monochrome) {
        // Only what a VT100 knows: reset, then bold and reverse.
        out += "\x1b[0";
        if (fg != 0) out += ";1";
        if (bg != 0) out += ";7";
        out.push_back('m');
        return;
    }
    out += "\x1b[";
    bool first = true;
    const auto part = [&](int sgr) {
        if (!first) out.push_back(';');
        first = false;
        appendNumber(out, sgr);
    };
    // SGR 38 (foreground) or 48 (background) with an RGB or indexed colour.
    const auto extended = [&](int sgr, std::uint32_t colour) {
        part(sgr);
        if (mode == ColorMode::truecolor) {
            out += ";2;";
            appendNumber(out, static_cast<int>(colour >> 16));
            out.push_back(';');
            appendNumber(out, static_cast<int>((colour >> 8) & 0xFF));
            out.push_back(';');
            appendNumber(out, static_cast<int>(colour & 0xFF));
        } else {
            out += ";5;";
            appendNumber(out, static_cast<int>(colour));
        }
    };
    if (unreverse) part(27);
    if (newFg) {
        switch (mode) {
            case ColorMode::truecolor:
            case ColorMode::xterm256:
                extended(38, fg);
                break;
            case ColorMode::ansi16:
                part(fg < 8 ? 30 + static_cast<int>(fg) : 90 + static_cast<int>(fg) - 8);
                break;
            default:  // ansi8: bold carries the bright half
                if (!known || (fg >= 8) != (fromFg >= 8)) part(fg >= 8 ? 1 : 22);
                if (!known || (fg & 7) != (fromFg & 7)) part(30 + static_cast<int>(fg & 7));
                break;
        }
    }
    if (newBg) {
        switch (mode) {
            case ColorMode::truecolor:
            case ColorMode::xterm256:
                extended(48, bg);
                break;
            default:
                part(bg < 8 ? 40 + static_cast<int>(bg) : 100 + static_cast<int>(bg) - 8);
                break;
        }
    }
    out.push_back('m');
}

// A blank (kAnyFg) keeps the foreground the terminal has.
void EscapeWriter::setPen(std::uint32_t fg, std::uint32_t bg, TerminalState& s, std::string& out) const {
    if (fg == kAnyFg) {
        setFill(bg, s, out);
        return;
    }
    appendPen(out, s.penKnown, s.penFg, s.penBg, fg, bg, s.penKnown && s.penReverse);
    s.penKnown = true;
    s.penReverse = false;
    s.penFg = fg;
    s.penBg = bg;
}

// A pen in which a blank shows fill: the background, or in reverse video the
// foreground, whichever is fewer bytes away (a block among half blocks of
// its colour is a reverse blank, not two colour changes).
void EscapeWriter::setFill(std::uint32_t fill, TerminalState& s, std::string& out) const {
    if (!s.penKnown) {
        appendPen(out, false, 0, 0, fill, fill, false);
        s.penKnown = true;
        s.penReverse = false;
        s.penFg = s.penBg = fill;
        return;
    }
    if ((s.penReverse ? s.penFg : s.penBg) == fill) return;
    // Not without colour (reverse is the background there), nor over the bold of 8 colours.
    const bool reversible = colours_ != ColorMode::monochrome &&
                            (colours_ != ColorMode::ansi8 || s.penFg < 8);
    if (reversible && !s.penReverse && s.penFg == fill) {
        out += "\x1b[7m";
        s.penReverse = true;
        return;
    }
    if (s.penReverse && s.penBg == fill) {
        out += "\x1b[27m";
        s.penReverse = false;
        return;
    }
    if (s.penReverse) {
        appendPen(out, true, s.penFg, s.penBg, fill, s.penBg, false);
        s.penFg = fill;
    } else {
        appendPen(out, true, s.penFg, s.penBg, s.penFg, fill, false);
        s.penBg = fill;
    }
}

void EscapeWriter::put(int row, int col, const TermCell& cell, TerminalState& s, std::string& out) const {
    moveTo(row, col, s, out);
    char32_t glyph = cell.glyph;
    const char32_t other = otherHalf(glyph);
    // Where colours are the same in front and behind, a half block can be
    // drawn as the other half with the colours swapped, or in reverse
    // video: whichever the pen has already.
    const ColorMode mode = colours_;
    if (other != 0 && s.penKnown && cell.fg != cell.bg &&
        (mode == ColorMode::truecolor || mode == ColorMode::xterm256 || mode == ColorMode::ansi16)) {
        // Drawn in the colours the glyph shows in, and those behind it.
        const std::uint32_t ink = s.penReverse ? s.penBg : s.penFg;
        const std::uint32_t paper = s.penReverse ? s.penFg : s.penBg;
        if (ink == cell.bg && paper == cell.fg) {
            appendGlyph(out, other);
            if (++s.cursorCol > columns_) s.cursorColKnown = false;
            return;
        }
        if (ink == cell.fg && paper == cell.bg) {
            appendGlyph(out, glyph);
            if (++s.cursorCol > columns_) s.cursorColKnown = false;
            return;
        }
    }
    setPen(cell.fg, cell.bg, s, out);
    appendGlyph(out, glyph);
    if (++s.cursorCol > columns_) s.cursorColKnown = false;
}

}  // namespace rd
