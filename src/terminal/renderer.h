#pragma once
// Shows the PC screen model in a terminal: code page 437 glyphs as UTF-8,
// attributes through the palette as RGB (24-bit colour, or the nearest
// xterm-256 colour among 16..255), the 40-column screen with two terminal
// columns per cell, centred with the border in palette 0's colour, and a
// notice while the terminal is smaller than 80 x 25. It remembers the last
// frame it sent and writes only what changed, wrapped in synchronized output.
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

enum class ColorMode { truecolor, xterm256 };

class ScreenRenderer {
  public:
    explicit ScreenRenderer(ColorMode mode = ColorMode::truecolor) : mode_(mode) {}

    ColorMode colorMode() const { return mode_; }
    // The terminal's size; the next frame is drawn in full.
    void setTerminalSize(int cols, int rows);
    // Forget what the terminal shows (after a resize or a resume).
    void invalidate();

    // Appends to out the bytes that turn the last frame into this one;
    // appends nothing when nothing visible changed.
    void renderFrame(const ScreenImage& image, std::string& out);

    // Entering and leaving full-screen mode: alternate screen, hidden cursor,
    // and back.
    static std::string_view enterSequence();
    static std::string_view leaveSequence();

    // A text printed as ordinary terminal output (the opening lines and the
    // last text left after the game): colour through the palette, UTF-8.
    std::string inlineText(std::string_view cp437, std::uint8_t attr, const Palette& palette) const;

  private:
    // One terminal column as last sent: the glyph and the colours in the
    // form the terminal receives them (0xRRGGBB, or an xterm-256 index).
    struct TermCell {
        char32_t glyph = 0;
        std::uint32_t fg = 0;
        std::uint32_t bg = 0;
        friend bool operator==(const TermCell&, const TermCell&) = default;
    };
    static constexpr int kScreenCols = 80;  // terminal columns the screen takes at either width

    bool tooSmall() const { return cols_ < kScreenCols || rows_ < kRows; }
    std::uint32_t colourKey(int egaColour) const;
    void beginFrame(std::string& out);
    void paintBorder(std::string& out, std::uint32_t border);
    void writeNotice(std::string& out);
    void moveTo(std::string& out, int row, int col);
    void setPen(std::string& out, std::uint32_t fg, std::uint32_t bg);
    void appendColour(std::string& out, int sgr, std::uint32_t key) const;
    void put(std::string& out, int row, int col, const TermCell& cell);

    ColorMode mode_;
    int cols_ = 80;
    int rows_ = 25;
    bool valid_ = false;          // last_ and lastBorder_ are on the terminal
    bool noticeShown_ = false;    // the small-terminal notice is on the terminal
    bool frameOpen_ = false;      // synchronized output begun in this frame
    std::array<TermCell, kRows * kScreenCols> last_{};
    std::uint32_t lastBorder_ = 0;

    // The terminal's cursor and pen as left by the last write.
    bool cursorKnown_ = false;
    int cursorRow_ = 1;
    int cursorCol_ = 1;
    bool penKnown_ = false;
    std::uint32_t penFg_ = 0;
    std::uint32_t penBg_ = 0;
};

}  // namespace rd
