// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/renderer.h"

#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace rd {

namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
// A frame writing more terminal columns than this is wrapped in
// synchronized output; one cell (two columns at 40) cannot be seen torn.
constexpr int kUnsyncedColumns = 2;
// Unchanged cells between two changes are written again, in the pen the
// terminal has, when that is fewer bytes than moving over them; looked for
// up to this many columns.
constexpr int kLongestRewrite = 8;

// Lays out phrases (plain ASCII, never broken) in lines of at most width
// characters; a phrase longer than that is cut.
void wrapInto(std::vector<std::string>& lines, const std::vector<std::string>& phrases, int width) {
    std::string line;
    for (std::string phrase : phrases) {
        if (static_cast<int>(phrase.size()) > width) phrase.resize(static_cast<std::size_t>(width));
        if (!line.empty() && static_cast<int>(line.size() + 1 + phrase.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line.push_back(' ');
        line += phrase;
    }
    if (!line.empty()) lines.push_back(line);
}

}  // namespace

ScreenRenderer::ScreenRenderer(ColorMode mode) : ScreenRenderer(TerminalFeatures{mode}) {}

ScreenRenderer::ScreenRenderer(TerminalFeatures features)
    : features_(std::move(features)), looks_(features_), writer_(features_) {}

void ScreenRenderer::setTerminalSize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    writer_.setColumns(cols);
    invalidate();
}

void ScreenRenderer::invalidate() {
    valid_ = false;
    noticeShown_ = false;
}

// The background of most blanks in the frame.
std::uint32_t ScreenRenderer::commonBackground(const TermFrame& target) {
    std::array<std::pair<std::uint32_t, int>, 16> counts{};
    std::size_t used = 0;
    for (const TermCell& cell : target.cells) {
        if (cell.glyph != U' ') continue;
        std::size_t i = 0;
        while (i < used && counts[i].first != cell.bg) ++i;
        if (i == used) {
            if (used == counts.size()) continue;  // never: a frame has at most 16 colours
            counts[used++] = {cell.bg, 0};
        }
        ++counts[i].second;
    }
    std::uint32_t best = target.border;
    int most = 0;
    for (std::size_t i = 0; i < used; ++i) {
        if (counts[i].second > most) {
            best = counts[i].first;
            most = counts[i].second;
        }
    }
    return best;
}

void ScreenRenderer::renderFrame(const ScreenImage& image, std::string& out) {
    if (tooSmall()) {
        if (!noticeShown_) writeNotice(out);
        return;
    }
    looks_.frame(image, target_);
    const std::size_t start = out.size();
    bool wrap = false;
    if (!valid_) {
        // Whatever the terminal shows, in whatever pen someone left on.
        shown_ = TerminalState{};
        for (TermCell& cell : shown_.cells) cell.glyph = 0xFFFFFFFF;
        out += "\x1b[0m";
        if (features_.backColourErase) {
            // Erased in the most common background, then only what differs.
            const std::uint32_t common = commonBackground(target_);
            writer_.erase(common, shown_, out);
        }
        drawChanges(target_, shown_, out);
        wrap = true;
    } else {
        int changed = 0;
        for (std::size_t i = 0; i < target_.cells.size(); ++i) changed += !(target_.cells[i] == shown_.cells[i]);
        // Much of the screen changed (a new background everywhere): erasing
        // in the new background and drawing the rest may be shorter; both
        // are tried on copies. Otherwise the changes go straight out.
        if (!features_.backColourErase || changed <= kRows * kTerminalColumns / 4) {
            wrap = drawChanges(target_, shown_, out) > kUnsyncedColumns;
        } else {
            TerminalState tried = shown_;
            std::string plain;
            wrap = drawChanges(target_, tried, plain) > kUnsyncedColumns;
            TerminalState erased = shown_;
            std::string viaErase;
            writer_.erase(commonBackground(target_), erased, viaErase);
            drawChanges(target_, erased, viaErase);
            if (viaErase.size() < plain.size()) {
                plain.swap(viaErase);
                tried = erased;
            }
            out += plain;
            shown_ = tried;
        }
    }
    valid_ = true;
    if (out.size() == start) return;
    // A terminal that cannot hide its cursor (a VT100) has it parked where
    // the game never draws, the screen's bottom right corner, rather than on
    // the cell drawn last.
    if (features_.hideCursor.empty()) {
        writer_.moveTo((rows_ - kRows) / 2 + kRows, (cols_ - kTerminalColumns) / 2 + kTerminalColumns, shown_, out);
    }
    if (wrap && features_.synchronizedOutput) {
        out.insert(start, kSyncBegin);
        out += kSyncEnd;
    }
}

int ScreenRenderer::drawChanges(const TermFrame& target, TerminalState& s, std::string& out) const {
    if (target.border != s.border) paintBorder(target.border, s, out);
    // The screen's place in the terminal, as 1-based terminal coordinates of its top left.
    const int top = (rows_ - kRows) / 2 + 1;
    const int left = (cols_ - kTerminalColumns) / 2 + 1;
    int columns = 0;
    for (int row = 0; row < kRows; ++row) {
        const TermCell* want = &target.cells[static_cast<std::size_t>(row * kTerminalColumns)];
        TermCell* have = &s.cells[static_cast<std::size_t>(row * kTerminalColumns)];
        const int termRow = top + row;
        for (int col = 0; col < kTerminalColumns; ++col) {
            if (want[col] == have[col]) continue;
            ++columns;
            const int termCol = left + col;
            // A short run of unchanged cells the pen can draw as they are is
            // written again instead of moved over.
            if (s.cursorRowKnown && s.cursorColKnown && s.cursorRow == termRow && s.cursorCol < termCol &&
                s.cursorCol >= left && termCol - s.cursorCol <= kLongestRewrite && s.penKnown) {
                int bytes = 0;
                bool drawable = true;
                for (int c = s.cursorCol - left; c < col && drawable; ++c) {
                    const TermCell& cell = have[c];
                    drawable = cell.glyph == U' ' ? cell.bg == (s.penReverse ? s.penFg : s.penBg)
                                                  : !s.penReverse && cell.bg == s.penBg && cell.fg == s.penFg;
                    bytes += glyphLength(cell.glyph);
                }
                if (drawable && bytes <= writer_.moveCost(termRow, termCol, s)) {
                    for (int c = s.cursorCol - left; c < col; ++c) appendGlyph(out, have[c].glyph);
                    s.cursorCol = termCol;
                }
            }
            writer_.put(termRow, termCol, want[col], s, out);
            have[col] = want[col];
        }
    }
    return columns;
}

// The area around the screen, in the border colour. Painted with blanks
// rather than an erase, which not every terminal fills with the current
// background.
void ScreenRenderer::paintBorder(std::uint32_t border, TerminalState& s, std::string& out) const {
    s.border = border;
    const int top = (rows_ - kRows) / 2;
    const int left = (cols_ - kTerminalColumns) / 2;
    const int right = cols_ - kTerminalColumns - left;
    if (top == 0 && left == 0 && rows_ == kRows && right == 0) return;
    const auto blanks = [&](int row, int col, int count) {
        if (count <= 0) return;
        writer_.moveTo(row, col, s, out);
        writer_.setPen(kAnyFg, border, s, out);
        out.append(static_cast<std::size_t>(count), ' ');
        s.cursorCol = col + count;
        if (s.cursorCol > cols_) s.cursorColKnown = false;
    };
    for (int row = 1; row <= rows_; ++row) {
        if (row <= top || row > top + kRows) {
            blanks(row, 1, cols_);
        } else {
            blanks(row, 1, left);
            blanks(row, left + kTerminalColumns + 1, right);
        }
    }
}

void ScreenRenderer::writeNotice(std::string& out) {
    const std::string size = std::to_string(cols_) + " x " + std::to_string(rows_);
    std::vector<std::string> lines;
    const int width = cols_ < 1 ? 1 : cols_;
    wrapInto(lines, {"Please", "enlarge", "the", "terminal", "to", "80 x 25", "(now " + size + ")"}, width);
    wrapInto(lines, {"or", "try", "rattledash --window."}, width);
    const bool statusLine = features_.insideTmux && rows_ == kRows - 1 && cols_ >= kTerminalColumns;
    if (statusLine) wrapInto(lines, {"tmux's", "status", "line", "takes", "a", "row:", "tmux set status off"}, width);
    lines.emplace_back();
    wrapInto(lines, {"Agrande", "la", "terminal", "a", "80 x 25", "(ahora " + size + ")"}, width);
    wrapInto(lines, {"o", "pruebe", "rattledash --window."}, width);
    if (statusLine) wrapInto(lines, {"La", "barra", "de", "estado", "de", "tmux", "ocupa", "una", "fila:", "tmux set status off"}, width);

    if (features_.synchronizedOutput) out += kSyncBegin;
    out += "\x1b[0m\x1b[H\x1b[2J";
    const int count = static_cast<int>(lines.size());
    const int first = count < rows_ ? (rows_ - count) / 2 + 1 : 1;
    for (int i = 0; i < count && first + i <= rows_; ++i) {
        if (lines[static_cast<std::size_t>(i)].empty()) continue;
        const int len = static_cast<int>(lines[static_cast<std::size_t>(i)].size());
        appendCursorTo(out, first + i, (cols_ - len) / 2 + 1);
        out += lines[static_cast<std::size_t>(i)];
    }
    if (features_.synchronizedOutput) out += kSyncEnd;
    noticeShown_ = true;
    valid_ = false;
}

// Without an alternate screen the shell's lines are scrolled up off the
// screen first (into the scrollback, where the terminal has one) rather than
// erased; and the game's last screen stays at the end, with the shell's
// prompt on a fresh line below it.
constexpr std::string_view kToLastRow = "\x1b[999;1H";

std::string ScreenRenderer::enterSequence() const {
    // Alternate screen, hidden cursor, numeric keypad, cleared in the default colours.
    std::string out = features_.enterAlternate + features_.hideCursor + "\x1b>\x1b[0m";
    if (features_.enterAlternate.empty()) {
        out += kToLastRow;
        out.append(static_cast<std::size_t>(std::max(rows_, kRows)), '\n');
    }
    return out + "\x1b[H\x1b[2J";
}

std::string ScreenRenderer::leaveSequence(int lastRow) const {
    // Every frame ends its own synchronized update; one cut short by a
    // signal is ended by the signal's way out (terminal/signals.h).
    std::string out = "\x1b[0m";
    const int promptRow = (rows_ - kRows) / 2 + 1 + lastRow;
    if (features_.enterAlternate.empty() && promptRow <= rows_) appendCursorTo(out, promptRow, 1);
    else if (features_.enterAlternate.empty()) out += std::string(kToLastRow) + "\r\n";
    out += features_.showCursor + features_.leaveAlternate;
    return out;
}

std::string ScreenRenderer::inlineText(std::string_view cp437, std::uint8_t attr, const Palette& palette) const {
    std::string out;
    writer_.appendFreshPen(out, looks_.foreground(palette[attr & 15]), looks_.background(palette[(attr >> 4) & 7]));
    for (const char ch : cp437) appendGlyph(out, cp437ToUnicode(static_cast<std::uint8_t>(ch)));
    out += "\x1b[0m";
    return out;
}

}  // namespace rd
