// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Writes what a terminal receives, escape sequences and glyphs, and keeps
// track of what the terminal then shows as far as it can be known: the
// cursor, the pen (colours and reverse video) and every column of the
// screen. It knows what each sequence costs in bytes and takes the shortest
// form: of the cursor moves (absolute, relative, backspaces, carriage
// return, to a column), of a pen change (only what changed; a fill by
// reverse video when the pen has the colour in front), of a half block (the
// other half with the colours swapped when the pen has them so).
//
// The state is a plain value (TerminalState), so that a frame can be tried
// on a copy and the cheaper way kept.
#include <array>
#include <cstdint>
#include <string>

#include "terminal/cell_looks.h"
#include "terminal/terminal_features.h"

namespace rd {

inline constexpr std::uint32_t kNoBorder = 0xFFFFFFFFu;

// Everything the terminal shows, as far as the writer knows.
struct TerminalState {
    std::array<TermCell, kRows * kTerminalColumns> cells{};
    std::uint32_t border = kNoBorder;
    bool cursorRowKnown = false;
    bool cursorColKnown = false;
    int cursorRow = 1;
    int cursorCol = 1;
    bool penKnown = false;
    bool penReverse = false;  // reverse video: a blank shows penFg
    std::uint32_t penFg = 0;
    std::uint32_t penBg = 0;
};

// Bytes of a glyph (below U+10000) in UTF-8, and the glyph appended.
constexpr int glyphLength(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; }
void appendGlyph(std::string& out, char32_t cp);
// CSI row ; col H, in its shortest form.
void appendCursorTo(std::string& out, int row, int col);

class EscapeWriter {
  public:
    explicit EscapeWriter(const TerminalFeatures& features)
        : colours_(features.colours), columnAddress_(features.columnAddress) {}

    // The terminal's width: a cursor past the last column has no known column.
    void setColumns(int columns) { columns_ = columns; }
    int columns() const { return columns_; }

    // The fewest bytes from the cursor to (row, col), and that move.
    int moveCost(int row, int col, const TerminalState& s) const;
    void moveTo(int row, int col, TerminalState& s, std::string& out) const;
    // A pen of these colours; a blank (fg kAnyFg) keeps the foreground.
    void setPen(std::uint32_t fg, std::uint32_t bg, TerminalState& s, std::string& out) const;
    // The cell at (row, col), in its colours.
    void put(int row, int col, const TermCell& cell, TerminalState& s, std::string& out) const;
    // Erases the whole terminal in background bg (bce).
    void erase(std::uint32_t bg, TerminalState& s, std::string& out) const;
    // The SGR sequence of a pen from nothing (for text outside the screen).
    void appendFreshPen(std::string& out, std::uint32_t fg, std::uint32_t bg) const {
        appendPen(out, false, 0, 0, fg, bg, false);
    }

  private:
    void setFill(std::uint32_t fill, TerminalState& s, std::string& out) const;
    void appendPen(std::string& out, bool known, std::uint32_t fromFg, std::uint32_t fromBg, std::uint32_t fg,
                   std::uint32_t bg, bool unreverse) const;

    ColorMode colours_;
    bool columnAddress_;
    int columns_ = 80;
};

}  // namespace rd
