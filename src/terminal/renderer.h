#pragma once
// Shows the PC screen model in a terminal: code page 437 glyphs as UTF-8,
// attributes through the palette as RGB (24-bit colour, or the nearest
// xterm-256 colour among 16..255), the 40-column screen with two terminal
// columns per cell, centred with the border in palette 0's colour, and a
// notice while the terminal is smaller than 80 x 25. It remembers the last
// frame it sent and writes only what changed, wrapped in synchronized output.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_console.h"

namespace rd {

enum class ColorMode { truecolor, xterm256 };

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The EGA 6-bit colour: bits 0..2 blue, green, red at 2/3, bits 3..5 at 1/3.
Rgb egaToRgb(int colour);
// The nearest colour of the xterm-256 cube or grey ramp, 16..255.
int nearestXterm256(Rgb colour);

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
    ColorMode mode_;
    int cols_ = 80;
    int rows_ = 25;
    bool valid_ = false;
    ScreenImage last_{};
};

}  // namespace rd
