#pragma once
// Shows the PC screen model in a terminal: code page 437 glyphs as UTF-8,
// attributes through the palette to the nearest colour the terminal has
// (24-bit, the xterm-256 cube and ramp, the 16 or 8 ANSI colours, or only
// bold and reverse video), the 40-column screen with two terminal columns
// per cell, centred with the border in palette 0's colour, and a notice
// while the terminal is smaller than 80 x 25. It remembers the last frame it
// sent and writes only what changed, in as few bytes as it can find.
//
// What is compared is what a cell looks like, not the code that drew it: a
// blank, code 0 and code 255 on background b, and the full block 219 in
// colour f, are all drawn as a blank on a background (b, or f for the block),
// which fills the cell without the gaps fonts leave in the block glyph, and
// takes any foreground colour the terminal already has.
//
// On the 40-column screen the second terminal column of a cell goes on with
// the glyph where it reaches the cell's right edge (blocks, shades, the right
// half block, lines with an arm to the right) and is blank otherwise; the
// table is in renderer.cpp.
//
// Between two invalidations the renderer must be the only writer to the
// terminal: it relies on the cursor position and colours it left behind.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_console.h"
#include "terminal/colour.h"

namespace rd {

// How colours reach the terminal: 24-bit RGB; an xterm-256 index among
// 16..255; one of the 16 ANSI colours (30..37, 90..97); one of the first 8,
// bright foregrounds as bold where the terminal has bold; no colour at all,
// light backgrounds in reverse video and bright foregrounds in bold.
enum class ColorMode { truecolor, xterm256, ansi16, ansi8, monochrome };

// What the renderer may send to the terminal, read from its description.
struct TerminalFeatures {
    ColorMode colours = ColorMode::truecolor;
    bool bold = true;                 // SGR 1 (ansi8 and monochrome use it for bright)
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
    bool tooSmall() const { return cols_ < kScreenCols || rows_ < kRows; }
    // Forget what the terminal shows (after a resize or a resume).
    void invalidate();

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
    // One terminal column as last sent: the glyph and the colours in the
    // form the terminal receives them (0xRRGGBB, or an index, or bold and
    // reverse). A blank takes any foreground (kAnyFg).
    struct TermCell {
        char32_t glyph = 0;
        std::uint32_t fg = 0;
        std::uint32_t bg = 0;
        friend bool operator==(const TermCell&, const TermCell&) = default;
    };
    static constexpr int kScreenCols = 80;  // terminal columns the screen takes at either width
    static constexpr std::uint32_t kAnyFg = 0xFFFFFFFFu;
    static constexpr std::uint32_t kNoBorder = 0xFFFFFFFFu;

    // Everything the terminal shows as far as the renderer knows: a frame
    // can be tried on a copy and the cheaper way kept.
    struct Shown {
        std::array<TermCell, kRows * kScreenCols> cells{};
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
    // The frame to draw, as terminal columns.
    struct Target {
        std::array<TermCell, kRows * kScreenCols> cells{};
        std::uint32_t border = 0;
    };

    static std::uint32_t commonBackground(const Target& target);
    std::uint32_t fgKey(int egaColour) const;
    std::uint32_t bgKey(int egaColour) const;
    void buildTarget(const ScreenImage& image, Target& target) const;
    // The changes from s to target, appended to out; returns the terminal
    // columns written for the screen.
    int drawChanges(const Target& target, Shown& s, std::string& out) const;
    void eraseTo(std::uint32_t bg, Shown& s, std::string& out) const;
    void paintBorder(std::uint32_t border, Shown& s, std::string& out) const;
    void writeNotice(std::string& out);
    void moveTo(int row, int col, Shown& s, std::string& out) const;
    int moveCost(int row, int col, const Shown& s) const;
    void setPen(std::uint32_t fg, std::uint32_t bg, Shown& s, std::string& out) const;
    void setFill(std::uint32_t fill, Shown& s, std::string& out) const;
    void appendPen(std::string& out, bool known, std::uint32_t fromFg, std::uint32_t fromBg, std::uint32_t fg,
                   std::uint32_t bg, bool unreverse) const;
    void put(int row, int col, const TermCell& cell, Shown& s, std::string& out) const;

    TerminalFeatures features_;
    int cols_ = 80;
    int rows_ = 25;
    bool valid_ = false;          // shown_ is what the terminal shows
    bool noticeShown_ = false;    // the small-terminal notice is on the terminal
    Shown shown_;
    Target target_;
};

}  // namespace rd
