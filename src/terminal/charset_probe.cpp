// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/charset_probe.h"

namespace rd {

namespace {

// Reads "ESC [ row ; col R" at the start of text: its length, 0 when text
// holds something else, -1 when text could still become one.
int report(std::string_view text, int& row, int& col) {
    static constexpr std::string_view kStart = "\x1b[";
    // An empty text or a lone ESC is a prefix of the start and gives -1, so the caller waits for
    // more.
    if (text.size() < kStart.size()) return kStart.substr(0, text.size()) == text ? -1 : 0;
    if (text.substr(0, kStart.size()) != kStart) return 0;
    int numbers[2] = {0, 0};
    int field = 0;
    bool digits = false;
    for (std::size_t i = kStart.size(); i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            // Growth stops at six digits (99999 can still become 999999), so a long run of digits
            // is read through without overflowing int.
            if (numbers[field] < 100000) numbers[field] = numbers[field] * 10 + (c - '0');
            digits = true;
        } else if (c == ';' && field == 0 && digits) {
            field = 1;
            digits = false;
        } else if (c == 'R' && field == 1 && digits) {
            row = numbers[0];
            col = numbers[1];
            return static_cast<int>(i + 1);
        } else {
            return 0;
        }
    }
    return -1;
}

}  // namespace

void CharsetProbe::feed(std::string_view bytes) {
    // Joins a report split between reads: "ESC [ 12 ;" and then "5R" give row 12, column 5.
    std::string text = pending_ + std::string(bytes);
    pending_.clear();
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '\x1b') {
            ++at;
            continue;
        }
        Position p;
        const int length = report(std::string_view(text).substr(at), p.row, p.col);
        if (length > 0) {
            reports_.push_back(p);
            at += static_cast<std::size_t>(length);
        } else if (length < 0) {
            pending_ = text.substr(at);
            return;
        } else {
            // Skips the ESC alone, since a real report may begin at the very next byte, as in ESC
            // ESC [ 1 ; 1 R.
            ++at;
        }
    }
}

bool CharsetProbe::showsBytes() const {
    // answered() comes first because it guards both indexes. Columns 1 and 3 on one row give true,
    // 1 and 2 false.
    return answered() && reports_[0].row == reports_[1].row && reports_[1].col - reports_[0].col == 2;
}

}  // namespace rd
