// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A terminal emulator (libvterm) to feed the renderer's bytes into, and the
// comparison of what it shows with the screen model, cell by cell, by what
// a cell looks like (terminal/cell_look.h): the glyph and its colours, where
// a blank (space, NUL, 255) shows only its background and a full block only
// its foreground. So a cell may be drawn either way and still count as the
// same. Used by the renderer's tests and its fuzzer; no test framework here.
#include <string>
#include <string_view>
#include <utility>

#include <vterm.h>

#include "platform/text_console.h"
#include "terminal/cell_look.h"
#include "terminal/renderer.h"

namespace rd {

class Emulator {
  public:
    Emulator(int cols, int rows);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    void resize(int cols, int rows);
    // row and col from 1
    VTermScreenCell cell(int row, int col) const;
    // An erased cell holds no character: a space.
    char32_t glyph(int row, int col) const;
    std::string rowText(int row) const;
    std::string allText() const;
    // Where the cursor is: row and column from 1.
    std::pair<int, int> cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return {pos.row + 1, pos.col + 1};
    }

    // Overwrites every cell with a glyph the renderer never sends, leaving
    // the cursor and pen as the renderer left them (DECSC / DECRC).
    void scribble();
    static constexpr char32_t kMarker = U'\u2603';
    static constexpr const char* kMarkerUtf8 = "\u2603";

  private:
    VTerm* vt_;
    VTermScreen* screen_;
    int cols_, rows_;
};

// The glyphs of a 40-column cell's two terminal columns, written out
// independently of the renderer.
std::pair<char32_t, char32_t> wideGlyphs(std::uint8_t code);

// What one terminal cell should look like (the border: a blank in its colour).
test::Look expectedAt(const ScreenImage& image, int cols, int rows, int row, int col, ColorMode mode);

// The first few cells whose look differs between the emulated terminal and
// the model; "" when none does.
std::string differences(const Emulator& emu, const ScreenImage& image, ColorMode mode);

}  // namespace rd
