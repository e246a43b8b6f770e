// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Shows the PC screen model in a terminal: code page 437 glyphs as UTF-8,
// attributes through the palette to the nearest colour the terminal has
// (24-bit, the xterm-256 cube and ramp, the 16 or 8 ANSI colours, or only
// bold and reverse video), the 40-column screen with two terminal columns
// per cell, centred with the border in palette 0's colour, and a notice
// while the terminal is smaller than 80 x 25. It remembers the last frame it
// sent and writes only what changed, in as few bytes as it can find.
//
// Three parts share the work: how each cell looks (terminal/cell_looks.h),
// the escape sequences and what each costs (terminal/escape_writer.h), and
// this renderer, which keeps what the terminal shows, finds what changed
// and picks the cheaper way to draw it (the changes alone, or an erase in
// the new common background first), wraps a frame in synchronized output,
// and shows the notice.
//
// Between two invalidations the renderer must be the only writer to the
// terminal: it relies on the cursor position and colours it left behind.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_console.h"
#include "terminal/cell_looks.h"
#include "terminal/colour.h"
#include "terminal/escape_writer.h"
#include "terminal/terminal_features.h"

namespace rd {

class ScreenRenderer {
  public:
    explicit ScreenRenderer(ColorMode mode = ColorMode::truecolor);
    explicit ScreenRenderer(TerminalFeatures features);

    ColorMode colorMode() const { return features_.colours; }
    const TerminalFeatures& features() const { return features_; }
    // The terminal answered that it has (or lacks) synchronized output.
    void setSynchronizedOutput(bool on) { features_.synchronizedOutput = on; }
    // The terminal's size; the next frame is drawn in full.
    void setTerminalSize(int cols, int rows);
    // Too small for the screen: frames show the notice.
    bool tooSmall() const { return cols_ < kTerminalColumns || rows_ < kRows; }
    // Forget what the terminal shows (after a resize or a resume).
    void invalidate();
    // How the players are shown from the next frame on (platform/player_colours.h).
    void setPlayerColours(PlayerColours choice) { looks_.setPlayerColours(choice); }
    PlayerColours playerColours() const { return looks_.playerColours(); }

    // Appends to out the bytes that turn the last frame into this one;
    // appends nothing when nothing visible changed.
    void renderFrame(const ScreenImage& image, std::string& out);

    // Entering and leaving full-screen mode: alternate screen (where there is
    // one), hidden cursor, and back.
    std::string enterSequence() const;
    // Without an alternate screen the game's last screen stays, and the
    // shell's prompt goes on the line below its row lastRow, or on a fresh
    // line at the bottom where there is none below.
    std::string leaveSequence(int lastRow = kRows) const;

    // A text printed as ordinary terminal output (the opening lines and the
    // last text left after the game): colour through the palette, UTF-8.
    std::string inlineText(std::string_view cp437, std::uint8_t attr, const Palette& palette) const;

  private:
    static std::uint32_t commonBackground(const TermFrame& target);
    // The changes from s to target, appended to out; returns the terminal
    // columns written for the screen.
    int drawChanges(const TermFrame& target, TerminalState& s, std::string& out) const;
    void paintBorder(std::uint32_t border, TerminalState& s, std::string& out) const;
    void writeNotice(std::string& out);

    TerminalFeatures features_;
    CellLooks looks_;
    EscapeWriter writer_;
    int cols_ = 80;
    int rows_ = 25;
    bool valid_ = false;          // shown_ is what the terminal shows
    bool noticeShown_ = false;    // the small-terminal notice is on the terminal
    TerminalState shown_;
    TermFrame target_;
};

}  // namespace rd
