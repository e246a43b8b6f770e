// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/emulated_terminal.h"

#include <set>
#include <sstream>
#include <string>

#include "platform/cp437.h"

namespace rd {

// Both vterm_new and vterm_set_size take rows before columns, the reverse of this class's own
// order. The screen is obtained from vt_ and belongs to it, so the destructor frees only vt_.
Emulator::Emulator(int cols, int rows) : vt_(vterm_new(rows, cols)), cols_(cols), rows_(rows) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

Emulator::~Emulator() { vterm_free(vt_); }

// cols_ and rows_ must change together with libvterm's size, since rowText, allText, scribble and
// differences loop up to them.
void Emulator::resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    vterm_set_size(vt_, rows, cols);
}

VTermScreenCell Emulator::cell(int row, int col) const {
    VTermScreenCell c{};
    // libvterm counts from 0, so cell (1, 1) here is its position {0, 0}.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    return c;
}

char32_t Emulator::glyph(int row, int col) const {
    const char32_t ch = cell(row, col).chars[0];
    return ch == 0 ? U' ' : ch;
}

std::string Emulator::rowText(int row) const {
    std::string text;
    for (int col = 1; col <= cols_; ++col) appendUtf8(text, glyph(row, col));
    return text;
}

std::string Emulator::allText() const {
    std::string text;
    for (int row = 1; row <= rows_; ++row) text += rowText(row) + "\n";
    return text;
}

void Emulator::scribble() {
    // The literal is split because a hex escape takes every hex digit after it: joined, the 7
    // would become part of the escape. The same goes for the 8 at the end.
    std::string bytes = "\x1b" "7\x1b[0m";
    for (int row = 1; row <= rows_; ++row) {
        // Each row is addressed absolutely, column 1 being the default, so filling the last column
        // never relies on wrapping and the bottom row does not scroll.
        bytes += "\x1b[" + std::to_string(row) + "H";
        for (int col = 1; col <= cols_; ++col) bytes += kMarkerUtf8;
    }
    feed(bytes + "\x1b" "8");
}

std::pair<char32_t, char32_t> wideGlyphs(std::uint8_t code) {
    static const std::set<int> repeated = {176, 177, 178, 219, 220, 223};
    static const std::set<int> singleRight = {192, 193, 194, 195, 196, 197, 199, 208, 210, 211, 214, 215, 218};
    static const std::set<int> doubleRight = {198, 200, 201, 202, 203, 204, 205, 206, 207, 209, 212, 213, 216};
    const char32_t glyph = cp437ToUnicode(code);
    // A half block of a 40-column cell is exactly one of its two terminal columns, so it turns
    // into a full block beside a blank.
    if (code == 221) return {U'█', U' '};
    if (code == 222) return {U' ', U'█'};
    if (repeated.count(code)) return {glyph, glyph};
    // Line glyphs with an arm to the right continue it through the second column, single or double
    // to match that arm.
    if (singleRight.count(code)) return {glyph, U'─'};
    if (doubleRight.count(code)) return {glyph, U'═'};
    return {glyph, U' '};
}

// What one terminal cell should look like (the border: a blank in its colour).
test::Look expectedAt(const ScreenImage& image, int cols, int rows, int row, int col, ColorMode mode) {
    // The model is centred: on 100 columns left is 10, so terminal column 11 is model column 1.
    const int top = (rows - kRows) / 2, left = (cols - 80) / 2;
    const int r = row - top, c = col - left;
    if (r < 1 || r > kRows || c < 1 || c > 80) return test::modelLook(U' ', 0, image.border, mode);
    const bool wide = image.width == 40;
    // Terminal columns 1 and 2 both give model column 1, and 79 and 80 give 40.
    const Cell& cell = image.at(r, wide ? (c + 1) / 2 : c);
    // The background takes three bits, so attribute bit 7 does not affect the colour; `back` below
    // keeps it, and a cell with it set is never numbered.
    const int fg = image.palette[cell.attr & 15], bg = image.palette[(cell.attr >> 4) & 7];
    if (!wide) return test::modelLook(cp437ToUnicode(cell.ch), fg, bg, mode);
    const auto [first, second] = wideGlyphs(cell.ch);
    // Without colour, a base (a dark shade in player p's colour on black)
    // and a marker (a smiley in p's colour on the floor's grey) of the
    // round's field carry p in bold in their second column.
    const int r40 = r, c40 = (c + 1) / 2, p = cell.attr & 15, back = cell.attr >> 4;
    const bool numbered = mode == ColorMode::monochrome && r40 >= 2 && r40 <= 22 && c40 >= 2 && c40 <= 21 && p >= 1 &&
                          p <= 4 && ((cell.ch == 178 && back == 0) || (cell.ch == 2 && back == 7));
    // Attribute 0x03 with code 178 in the field expects a bold 3 in the even column, while the odd
    // one keeps its shade.
    if (numbered && c % 2 == 0) return test::Look{false, static_cast<char32_t>(U'0' + p), 1, test::bgKeyOf(bg, mode)};
    return test::modelLook(c % 2 == 1 ? first : second, fg, bg, mode);
}

// The first few cells of the emulated terminal that do not look as the model says.
std::string differences(const Emulator& emu, const ScreenImage& image, ColorMode mode) {
    std::ostringstream out;
    int count = 0;
    for (int row = 1; row <= emu.rows(); ++row) {
        for (int col = 1; col <= emu.cols(); ++col) {
            const test::Look want = expectedAt(image, emu.cols(), emu.rows(), row, col, mode);
            std::string why;
            const test::Look shown = test::shownLook(emu.cell(row, col), mode, why);
            // A reason from shownLook stands as it is, because the look returned with it is only a
            // default blank.
            if (why.empty() && !(shown == want)) why = test::describe(shown) + " for " + test::describe(want);
            // The count goes up for every differing cell, though only five are written: seven
            // differences give five lines and the total.
            if (!why.empty() && count++ < 5) out << "(" << row << "," << col << "): " << why << "\n";
        }
    }
    if (count > 5) out << count << " differences in all\n";
    return out.str();
}

}  // namespace rd
