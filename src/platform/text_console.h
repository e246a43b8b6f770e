// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The PC colour text screen: 25 rows of 40 or 80 cells, each a code page 437
// character and an attribute (foreground + 16 x background), seen through 16
// palette registers of 6-bit EGA colours. This is only the model; a host
// shows it (see terminal/renderer.h).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rd {

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 7;
    friend bool operator==(const Cell&, const Cell&) = default;
};

inline constexpr int kRows = 25;
inline constexpr int kMaxCols = 80;

using Palette = std::array<std::uint8_t, 16>;

// The standard EGA palette: index 0..5 show 0..5, 6 shows 20 (brown), 7 shows 7,
// 8..15 show 56..63.
inline constexpr Palette kDefaultPalette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// Everything a display needs to show one frame.
struct ScreenImage {
    int width = 80;
    std::array<Cell, kRows * kMaxCols> cells{};
    Palette palette = kDefaultPalette;
    std::uint8_t border = 0;
    const Cell& at(int row, int col) const { return cells[static_cast<std::size_t>((row - 1) * kMaxCols + (col - 1))]; }
};

// Receives what the game prints before its first full-screen drawing, so a
// host can show the opening lines inline in the user's terminal.
class TeletypeSink {
  public:
    virtual ~TeletypeSink() = default;
    virtual void teletypeText(std::string_view cp437, std::uint8_t attr, const Palette& palette) = 0;
    virtual void teletypeNewLine() = 0;
    // The game has started to draw with absolute positions: from now on it owns the screen.
    virtual void teletypeEnded() = 0;
};

class TextConsole {
  public:
    TextConsole();

    int width() const { return image_.width; }
    void setWidth(int columns);
    void clear();
    void locate(int row, int col);
    void setColor(int fg);
    void setColor(int fg, int bg);
    void print(std::string_view cp437);
    void printNumber(long value);
    void newLine();
    std::uint8_t charAt(int row, int col) const;
    std::uint8_t attrAt(int row, int col) const;
    void setPalette(int index, int colour);

    int cursorRow() const { return row_; }
    int cursorCol() const { return col_; }
    int foreground() const { return fg_; }
    int background() const { return bg_; }
    std::uint8_t palette(int index) const { return image_.palette.at(static_cast<std::size_t>(index)); }
    std::uint8_t border() const { return image_.border; }

    const ScreenImage& image() const { return image_; }
    // Bumped on every change of what the screen shows.
    std::uint64_t version() const { return version_; }
    // The text of one row (width cells), for tests and the final inline copy.
    std::string rowText(int row) const;

    // Until the first locate, clear, width or palette change, prints also go
    // to the sink, which shows them as ordinary terminal output.
    void setTeletype(TeletypeSink* sink) { teletype_ = sink; }
    bool inTeletypeMode() const { return teletype_ != nullptr && teletypeActive_; }

    // The beam: a display that samples the screen while a loop redraws it
    // without pause sees the state after some write in the middle of the
    // loop, not only its end. armSnapshot(n) copies the image after the n-th
    // following write (0 disarms); snapshot() is that copy once taken.
    void armSnapshot(std::uint64_t writes);
    bool snapshotTaken() const { return snapshotTaken_; }
    const ScreenImage& snapshot() const { return snapshot_; }
    std::uint64_t writeCount() const { return writes_; }

  private:
    Cell& cell(int row, int col) { return image_.cells[static_cast<std::size_t>((row - 1) * kMaxCols + (col - 1))]; }
    std::uint8_t currentAttr() const { return static_cast<std::uint8_t>(fg_ + 16 * (bg_ % 8)); }
    void putChar(std::uint8_t ch);
    void lineFeed();
    void fillRow(int row, std::uint8_t attr);
    void endTeletype();
    void touched();

    ScreenImage image_;
    int row_ = 1;
    int col_ = 1;
    int fg_ = 7;
    int bg_ = 0;
    bool wrapPending_ = false;
    std::uint64_t version_ = 0;

    TeletypeSink* teletype_ = nullptr;
    bool teletypeActive_ = true;

    std::uint64_t writes_ = 0;
    std::uint64_t snapshotAt_ = 0;
    bool snapshotTaken_ = false;
    ScreenImage snapshot_;
};

}  // namespace rd
