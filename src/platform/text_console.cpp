// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/text_console.h"

#include <algorithm>

#include "platform/fatal.h"

namespace rd {

// Keeps the screen image, cursor and colours, and funnels output through putChar, which writes one
// cell and reports it to touched. That call counts the change and takes an armed snapshot, so the
// image must be altered before it is made. While the teletype is active, printed text also goes to
// the sink; the first absolute drawing operation ends that for good. A character in the last
// column of row 24 or 25 leaves its line feed pending until more output comes.
TextConsole::TextConsole() { fillRow(0, 7); }

void TextConsole::touched() {
    ++version_;
    ++writes_;
    if (snapshotAt_ != 0 && writes_ >= snapshotAt_) {
        snapshot_ = image_;
        snapshotTaken_ = true;
        snapshotAt_ = 0;
    }
}

void TextConsole::armSnapshot(std::uint64_t writes) {
    snapshotTaken_ = false;
    // The target is an absolute count: with 100 writes made, armSnapshot(3) copies the image at
    // write 103. touched then clears the target, so there is one copy for each arming.
    snapshotAt_ = writes == 0 ? 0 : writes_ + writes;
}

void TextConsole::endTeletype() {
    if (inTeletypeMode()) {
        teletypeActive_ = false;
        teletype_->teletypeEnded();
    }
}

// Row 0 means every row.
void TextConsole::fillRow(int row, std::uint8_t attr) {
    const int first = row == 0 ? 1 : row;
    const int last = row == 0 ? kRows : row;
    for (int r = first; r <= last; ++r) {
        for (int c = 1; c <= kMaxCols; ++c) cell(r, c) = Cell{' ', attr};
    }
}

void TextConsole::setWidth(int columns) {
    if (columns != 40 && columns != 80) fatalRange("setWidth", "columns", columns, "40 or 80");
    // Asking for the current width keeps the text, colours and cursor; only a real change clears
    // them.
    if (columns == image_.width) return;
    endTeletype();
    image_.width = columns;
    fillRow(0, 7);
    image_.palette = kDefaultPalette;
    image_.border = 0;
    fg_ = 7;
    bg_ = 0;
    row_ = col_ = 1;
    wrapPending_ = false;
    touched();
}

void TextConsole::clear() {
    endTeletype();
    fillRow(0, currentAttr());
    row_ = col_ = 1;
    wrapPending_ = false;
    touched();
}

void TextConsole::locate(int row, int col) {
    if (row < 1 || row > kRows) fatalRange("locate", "row", row, "1..25");
    if (col < 1 || col > image_.width) fatalRange("locate", "column", col, image_.width == 40 ? "1..40" : "1..80");
    endTeletype();
    row_ = row;
    col_ = col;
    wrapPending_ = false;
}

void TextConsole::setColor(int fg) { setColor(fg, bg_); }

// Backgrounds 8..15 are accepted, but currentAttr keeps only their remainder by 8: colours 14 on 9
// give attribute 14 + 16 x 1 = 30.
void TextConsole::setColor(int fg, int bg) {
    if (fg < 0 || fg > 15) fatalRange("setColor", "foreground", fg, "0..15");
    if (bg < 0 || bg > 15) fatalRange("setColor", "background", bg, "0..15");
    fg_ = fg;
    bg_ = bg;
}

void TextConsole::lineFeed() {
    col_ = 1;
    // From row 24 or 25 the screen scrolls instead, and the cursor ends on row 24.
    if (row_ < 24) {
        ++row_;
        return;
    }
    // Rows 1..24 scroll; row 25 never does.
    auto rowStart = [this](int r) { return image_.cells.begin() + (r - 1) * kMaxCols; };
    // The rows overlap, which std::copy allows here because the destination starts before the
    // source.
    std::copy(rowStart(2), rowStart(25), rowStart(1));
    fillRow(24, currentAttr());
    row_ = 24;
    touched();
}

void TextConsole::putChar(std::uint8_t ch) {
    if (wrapPending_) {
        wrapPending_ = false;
        lineFeed();
    }
    cell(row_, col_) = Cell{ch, currentAttr()};
    touched();
    if (col_ < image_.width) {
        ++col_;
    } else if (row_ >= 24) {
        wrapPending_ = true;  // held back until more output follows
    } else {
        ++row_;
        col_ = 1;
    }
}

void TextConsole::print(std::string_view text) {
    if (text.empty()) return;
    if (wrapPending_) {
        wrapPending_ = false;
        lineFeed();
    }
    const auto length = static_cast<int>(text.size());
    // Text that doesn't fit in the rest of the row but fits in a whole one starts on a new row: at
    // column 36 of 40 there are 5 cells left, so 6 characters move down. Longer text starts where
    // it is and wraps.
    if (length > image_.width - col_ + 1 && length <= image_.width) lineFeed();
    for (char c : text) putChar(static_cast<std::uint8_t>(c));
    // The sink gets the text whole, without the console's own line breaks.
    if (inTeletypeMode()) teletype_->teletypeText(text, currentAttr(), image_.palette);
}

void TextConsole::printNumber(long value) {
    // The sign takes a place even when positive, and a space follows: 5 prints as " 5 ", -5 as "-5
    // ".
    std::string text = value < 0 ? "-" : " ";
    text += std::to_string(value < 0 ? -static_cast<long long>(value) : static_cast<long long>(value));
    text += ' ';
    print(text);
}

void TextConsole::newLine() {
    if (wrapPending_) {
        // A held-back line feed is carried out as well as the new one, so after a full row 24 the
        // screen scrolls twice.
        wrapPending_ = false;
        lineFeed();
    }
    lineFeed();
    if (inTeletypeMode()) teletype_->teletypeNewLine();
}

std::uint8_t TextConsole::charAt(int row, int col) const {
    if (row < 1 || row > kRows) fatalRange("charAt", "row", row, "1..25");
    if (col < 1 || col > image_.width) fatalRange("charAt", "column", col, image_.width == 40 ? "1..40" : "1..80");
    return image_.at(row, col).ch;
}

std::uint8_t TextConsole::attrAt(int row, int col) const {
    if (row < 1 || row > kRows) fatalRange("attrAt", "row", row, "1..25");
    if (col < 1 || col > image_.width) fatalRange("attrAt", "column", col, image_.width == 40 ? "1..40" : "1..80");
    return image_.at(row, col).attr;
}

void TextConsole::setPalette(int index, int colour) {
    if (index < 0 || index > 15) fatalRange("setPalette", "index", index, "0..15");
    if (colour < 0 || colour > 63) fatalRange("setPalette", "colour", colour, "0..63");
    endTeletype();
    image_.palette[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(colour);
    // The border follows register 0.
    if (index == 0) image_.border = static_cast<std::uint8_t>(colour);
    touched();
}

std::string TextConsole::rowText(int row) const {
    std::string text;
    for (int c = 1; c <= image_.width; ++c) text += static_cast<char>(image_.at(row, c).ch);
    return text;
}

}  // namespace rd
