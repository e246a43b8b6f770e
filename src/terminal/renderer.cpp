#include "terminal/renderer.h"

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <vector>

#include "platform/cp437.h"

namespace rd {

namespace {

constexpr char32_t kFullBlock = U'\u2588';
constexpr char32_t kSingleHorizontal = U'\u2500';
constexpr char32_t kDoubleHorizontal = U'\u2550';

// How the 40-column screen fills the second terminal column of a cell. The
// PC drew a 40-column cell twice as wide, so a glyph that touches its right
// edge should touch the next column's left edge:
//   176..178 shades, 219 full block, 220 lower half, 223 upper half: repeated
//   221 left half block:  full block, then blank
//   222 right half block: blank, then full block
//   single line to the right (─):  192 └ 193 ┴ 194 ┬ 195 ├ 196 ─ 197 ┼ 199 ╟
//                                  208 ╨ 210 ╥ 211 ╙ 214 ╓ 215 ╫ 218 ┌
//   double line to the right (═):  198 ╞ 200 ╚ 201 ╔ 202 ╩ 203 ╦ 204 ╠ 205 ═
//                                  206 ╬ 207 ╧ 209 ╤ 212 ╘ 213 ╒ 216 ╪
//   everything else (letters, symbols, lines ending in the cell such as
//   179 │ 180 ┤ 187 ╗ 191 ┐ 217 ┘): blank, in the cell's colours.
char32_t secondColumn(std::uint8_t code) {
    switch (code) {
        case 176: case 177: case 178: case 219: case 220: case 223:
            return cp437ToUnicode(code);
        case 221:
            return U' ';
        case 222:
            return kFullBlock;
        case 192: case 193: case 194: case 195: case 196: case 197: case 199:
        case 208: case 210: case 211: case 214: case 215: case 218:
            return kSingleHorizontal;
        case 198: case 200: case 201: case 202: case 203: case 204: case 205:
        case 206: case 207: case 209: case 212: case 213: case 216:
            return kDoubleHorizontal;
        default:
            return U' ';
    }
}

struct GlyphTables {
    std::array<char32_t, 256> single{};  // 80 columns: the glyph itself
    std::array<char32_t, 256> left{};    // 40 columns, first terminal column
    std::array<char32_t, 256> right{};   // 40 columns, second terminal column
};

// The codes whose glyph is a plain background fill: a blank in every table.
bool blankCode(std::uint8_t code) { return code == 0 || code == ' ' || code == 255; }

const GlyphTables& glyphTables() {
    static const GlyphTables tables = [] {
        GlyphTables t;
        for (int i = 0; i < 256; ++i) {
            const auto code = static_cast<std::uint8_t>(i);
            const char32_t glyph = blankCode(code) ? U' ' : cp437ToUnicode(code);
            t.single[code] = glyph;
            t.left[code] = code == 221 ? kFullBlock : code == 222 ? U' ' : glyph;
            t.right[code] = blankCode(code) ? U' ' : secondColumn(code);
        }
        return t;
    }();
    return tables;
}

// The other half: an upper half block in f on b looks like a lower half
// block in b on f (and the left half like the right), 0 for other glyphs.
char32_t otherHalf(char32_t glyph) {
    switch (glyph) {
        case U'\u2580': return U'\u2584';
        case U'\u2584': return U'\u2580';
        case U'\u258C': return U'\u2590';
        case U'\u2590': return U'\u258C';
        default: return 0;
    }
}

int glyphLength(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; }

void appendGlyph(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        const char bytes[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 2);
    } else {
        const char bytes[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                               static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 3);
    }
}

void appendNumber(std::string& out, int n) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) out.push_back(digits[--count]);
}

int digitCount(int n) {
    int count = 1;
    while (n >= 10) {
        n /= 10;
        ++count;
    }
    return count;
}

// Bytes of CSI n <final>, where a count of 1 is left out (it is the default).
int csiLength(int n) { return 3 + (n == 1 ? 0 : digitCount(n)); }

void appendCsi(std::string& out, int n, char final) {
    out += "\x1b[";
    if (n != 1) appendNumber(out, n);
    out.push_back(final);
}

int cupLength(int row, int col) {
    if (col == 1) return row == 1 ? 3 : 3 + digitCount(row);
    return 4 + digitCount(row) + digitCount(col);
}

void appendCup(std::string& out, int row, int col) {
    out += "\x1b[";
    if (row != 1 || col != 1) appendNumber(out, row);
    if (col != 1) {
        out.push_back(';');
        appendNumber(out, col);
    }
    out.push_back('H');
}

std::uint32_t packRgb(Rgb c) { return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b; }

int luma(Rgb c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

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

ScreenRenderer::ScreenRenderer(TerminalFeatures features) : features_(std::move(features)) {}

void ScreenRenderer::setTerminalSize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    invalidate();
}

void ScreenRenderer::invalidate() {
    valid_ = false;
    noticeShown_ = false;
}

// A colour as the terminal receives it in the foreground: RGB, an xterm-256
// index, an ANSI index (8..15 bold where there are only 8), or bold (1) and
// not (0).
std::uint32_t ScreenRenderer::fgKey(int egaColour) const {
    const Rgb rgb = egaToRgb(egaColour & 63);
    switch (features_.colours) {
        case ColorMode::truecolor: return packRgb(rgb);
        case ColorMode::xterm256: return static_cast<std::uint32_t>(nearestXterm256(rgb));
        case ColorMode::ansi16: return static_cast<std::uint32_t>(nearestAnsi(rgb, 16));
        case ColorMode::ansi8: {
            // Bold where the nearest of 16 is the bright form of the nearest of 8.
            const int bright = nearestAnsi(rgb, 16);
            const int dim = nearestAnsi(rgb, 8);
            return static_cast<std::uint32_t>(features_.bold && bright == dim + 8 ? bright : dim);
        }
        case ColorMode::monochrome: return features_.bold && luma(rgb) > 0xAA ? 1 : 0;
    }
    return 0;
}

// The same in the background, where there is no bold: with 8 colours the
// nearest of the 8, without colour reverse video (1) for a light one.
std::uint32_t ScreenRenderer::bgKey(int egaColour) const {
    const Rgb rgb = egaToRgb(egaColour & 63);
    switch (features_.colours) {
        case ColorMode::ansi8: return static_cast<std::uint32_t>(nearestAnsi(rgb, 8));
        case ColorMode::monochrome: return luma(rgb) >= 0x80 ? 1 : 0;
        default: return fgKey(egaColour);
    }
}

void ScreenRenderer::buildTarget(const ScreenImage& image, Target& target) const {
    const GlyphTables& glyphs = glyphTables();
    std::array<std::uint32_t, 16> fg;
    std::array<std::uint32_t, 16> fill;  // a blank showing palette colour i
    for (std::size_t i = 0; i < fg.size(); ++i) {
        fg[i] = fgKey(image.palette[i]);
        fill[i] = bgKey(image.palette[i]);
    }
    target.border = bgKey(image.border);
    const auto look = [&](char32_t glyph, std::uint8_t attr) {
        if (glyph == U' ') return TermCell{U' ', kAnyFg, fill[(attr >> 4) & 7]};
        // With 8 colours a bright block cannot be a background: it stays a block in bold.
        if (glyph == kFullBlock && !(features_.colours == ColorMode::ansi8 && fg[attr & 15] >= 8)) {
            return TermCell{U' ', kAnyFg, fill[attr & 15]};
        }
        return TermCell{glyph, fg[attr & 15], fill[(attr >> 4) & 7]};
    };
    for (int row = 0; row < kRows; ++row) {
        const Cell* src = &image.cells[static_cast<std::size_t>(row * kMaxCols)];
        TermCell* dst = &target.cells[static_cast<std::size_t>(row * kScreenCols)];
        if (image.width == 40) {
            for (int c = 0; c < 40; ++c) {
                dst[2 * c] = look(glyphs.left[src[c].ch], src[c].attr);
                dst[2 * c + 1] = look(glyphs.right[src[c].ch], src[c].attr);
            }
        } else {
            for (int c = 0; c < kScreenCols; ++c) dst[c] = look(glyphs.single[src[c].ch], src[c].attr);
        }
    }
}

// The background of most blanks in the frame.
std::uint32_t ScreenRenderer::commonBackground(const Target& target) {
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
    buildTarget(image, target_);
    const std::size_t start = out.size();
    bool wrap = false;
    if (!valid_) {
        // Whatever the terminal shows, in whatever pen someone left on.
        shown_ = Shown{};
        for (TermCell& cell : shown_.cells) cell.glyph = 0xFFFFFFFF;
        out += "\x1b[0m";
        if (features_.backColourErase) {
            // Erased in the most common background, then only what differs.
            const std::uint32_t common = commonBackground(target_);
            eraseTo(common, shown_, out);
        }
        drawChanges(target_, shown_, out);
        wrap = true;
    } else {
        int changed = 0;
        for (std::size_t i = 0; i < target_.cells.size(); ++i) changed += !(target_.cells[i] == shown_.cells[i]);
        // Much of the screen changed (a new background everywhere): erasing
        // in the new background and drawing the rest may be shorter; both
        // are tried on copies. Otherwise the changes go straight out.
        if (!features_.backColourErase || changed <= kRows * kScreenCols / 4) {
            wrap = drawChanges(target_, shown_, out) > kUnsyncedColumns;
        } else {
            Shown tried = shown_;
            std::string plain;
            wrap = drawChanges(target_, tried, plain) > kUnsyncedColumns;
            Shown erased = shown_;
            std::string viaErase;
            eraseTo(commonBackground(target_), erased, viaErase);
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
    if (wrap && features_.synchronizedOutput) {
        out.insert(start, kSyncBegin);
        out += kSyncEnd;
    }
}

// Erases the whole terminal in background bg (the terminal fills erased
// cells with the current background: bce).
void ScreenRenderer::eraseTo(std::uint32_t bg, Shown& s, std::string& out) const {
    setPen(s.penKnown ? s.penFg : bg, bg, s, out);  // an erase takes the background, never reversed
    out += "\x1b[2J";
    for (TermCell& cell : s.cells) cell = TermCell{U' ', kAnyFg, bg};
    s.border = bg;
}

int ScreenRenderer::drawChanges(const Target& target, Shown& s, std::string& out) const {
    if (target.border != s.border) paintBorder(target.border, s, out);
    // The screen's place in the terminal, as 1-based terminal coordinates of its top left.
    const int top = (rows_ - kRows) / 2 + 1;
    const int left = (cols_ - kScreenCols) / 2 + 1;
    int columns = 0;
    for (int row = 0; row < kRows; ++row) {
        const TermCell* want = &target.cells[static_cast<std::size_t>(row * kScreenCols)];
        TermCell* have = &s.cells[static_cast<std::size_t>(row * kScreenCols)];
        const int termRow = top + row;
        for (int col = 0; col < kScreenCols; ++col) {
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
                if (drawable && bytes <= moveCost(termRow, termCol, s)) {
                    for (int c = s.cursorCol - left; c < col; ++c) appendGlyph(out, have[c].glyph);
                    s.cursorCol = termCol;
                }
            }
            put(termRow, termCol, want[col], s, out);
            have[col] = want[col];
        }
    }
    return columns;
}

// The area around the screen, in the border colour. Painted with blanks
// rather than an erase, which not every terminal fills with the current
// background.
void ScreenRenderer::paintBorder(std::uint32_t border, Shown& s, std::string& out) const {
    s.border = border;
    const int top = (rows_ - kRows) / 2;
    const int left = (cols_ - kScreenCols) / 2;
    const int right = cols_ - kScreenCols - left;
    if (top == 0 && left == 0 && rows_ == kRows && right == 0) return;
    const auto blanks = [&](int row, int col, int count) {
        if (count <= 0) return;
        moveTo(row, col, s, out);
        setPen(kAnyFg, border, s, out);
        out.append(static_cast<std::size_t>(count), ' ');
        s.cursorCol = col + count;
        if (s.cursorCol > cols_) s.cursorColKnown = false;
    };
    for (int row = 1; row <= rows_; ++row) {
        if (row <= top || row > top + kRows) {
            blanks(row, 1, cols_);
        } else {
            blanks(row, 1, left);
            blanks(row, left + kScreenCols + 1, right);
        }
    }
}

void ScreenRenderer::writeNotice(std::string& out) {
    const std::string size = std::to_string(cols_) + " x " + std::to_string(rows_);
    std::vector<std::string> lines;
    const int width = cols_ < 1 ? 1 : cols_;
    wrapInto(lines, {"Please", "enlarge", "the", "terminal", "to", "80 x 25", "(now " + size + ")"}, width);
    wrapInto(lines, {"or", "try", "rattledash --window."}, width);
    const bool statusLine = features_.insideTmux && rows_ == kRows - 1 && cols_ >= kScreenCols;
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
        appendCup(out, first + i, (cols_ - len) / 2 + 1);
        out += lines[static_cast<std::size_t>(i)];
    }
    if (features_.synchronizedOutput) out += kSyncEnd;
    noticeShown_ = true;
    valid_ = false;
}

// The fewest bytes from the cursor to (row, col): an absolute move, or a
// move up or down followed by one along the row: right, left, backspaces,
// carriage return (and right), or to the column. A cursor left past the last
// column (pending wrap) keeps its row but not its column, as terminals
// disagree about where it then is.
int ScreenRenderer::moveCost(int row, int col, const Shown& s) const {
    int best = cupLength(row, col);
    if (!s.cursorRowKnown) return best;
    if (s.cursorRow == row && s.cursorColKnown && s.cursorCol == col) return 0;
    const int rows = std::abs(row - s.cursorRow);
    const int vertical = rows == 0 ? 0 : csiLength(rows);
    int horizontal = 1 + (col == 1 ? 0 : csiLength(col - 1));  // CR, then right
    if (features_.columnAddress) horizontal = std::min(horizontal, csiLength(col));
    if (s.cursorColKnown) {
        const int cols = col - s.cursorCol;
        if (cols == 0) horizontal = 0;
        else if (cols > 0) horizontal = std::min(horizontal, csiLength(cols));
        else horizontal = std::min({horizontal, -cols, csiLength(-cols)});
    }
    return std::min(best, vertical + horizontal);
}

void ScreenRenderer::moveTo(int row, int col, Shown& s, std::string& out) const {
    const int cost = moveCost(row, col, s);
    if (cost == 0) return;
    if (cost == cupLength(row, col) || !s.cursorRowKnown) {
        appendCup(out, row, col);
    } else {
        const int rows = row - s.cursorRow;
        const int vertical = rows == 0 ? 0 : csiLength(std::abs(rows));
        if (rows != 0) appendCsi(out, std::abs(rows), rows > 0 ? 'B' : 'A');
        const int horizontal = cost - vertical;
        const int cols = s.cursorColKnown ? col - s.cursorCol : 0;
        if (horizontal == 0) {
            // already in the column
        } else if (s.cursorColKnown && cols > 0 && horizontal == csiLength(cols)) {
            appendCsi(out, cols, 'C');
        } else if (s.cursorColKnown && cols < 0 && horizontal == -cols) {
            out.append(static_cast<std::size_t>(-cols), '\b');
        } else if (s.cursorColKnown && cols < 0 && horizontal == csiLength(-cols)) {
            appendCsi(out, -cols, 'D');
        } else if (horizontal == 1 + (col == 1 ? 0 : csiLength(col - 1))) {
            out.push_back('\r');
            if (col != 1) appendCsi(out, col - 1, 'C');
        } else {
            appendCsi(out, col, 'G');
        }
    }
    s.cursorRowKnown = true;
    s.cursorColKnown = true;
    s.cursorRow = row;
    s.cursorCol = col;
}

void ScreenRenderer::appendPen(std::string& out, bool known, std::uint32_t fromFg, std::uint32_t fromBg,
                               std::uint32_t fg, std::uint32_t bg, bool unreverse) const {
    const bool newFg = !known || fg != fromFg;
    const bool newBg = !known || bg != fromBg;
    if (!newFg && !newBg && !unreverse) return;
    const ColorMode mode = features_.colours;
    if (mode == ColorMode::monochrome) {
        // Only what a VT100 knows: reset, then bold and reverse.
        out += "\x1b[0";
        if (fg != 0) out += ";1";
        if (bg != 0) out += ";7";
        out.push_back('m');
        return;
    }
    out += "\x1b[";
    bool first = true;
    const auto part = [&](int sgr) {
        if (!first) out.push_back(';');
        first = false;
        appendNumber(out, sgr);
    };
    if (unreverse) part(27);
    if (newFg) {
        switch (mode) {
            case ColorMode::truecolor:
                part(38);
                out += ";2;";
                appendNumber(out, static_cast<int>(fg >> 16));
                out.push_back(';');
                appendNumber(out, static_cast<int>((fg >> 8) & 0xFF));
                out.push_back(';');
                appendNumber(out, static_cast<int>(fg & 0xFF));
                break;
            case ColorMode::xterm256:
                part(38);
                out += ";5;";
                appendNumber(out, static_cast<int>(fg));
                break;
            case ColorMode::ansi16:
                part(fg < 8 ? 30 + static_cast<int>(fg) : 90 + static_cast<int>(fg) - 8);
                break;
            default:  // ansi8: bold carries the bright half
                if (!known || (fg >= 8) != (fromFg >= 8)) part(fg >= 8 ? 1 : 22);
                if (!known || (fg & 7) != (fromFg & 7)) part(30 + static_cast<int>(fg & 7));
                break;
        }
    }
    if (newBg) {
        switch (mode) {
            case ColorMode::truecolor:
                part(48);
                out += ";2;";
                appendNumber(out, static_cast<int>(bg >> 16));
                out.push_back(';');
                appendNumber(out, static_cast<int>((bg >> 8) & 0xFF));
                out.push_back(';');
                appendNumber(out, static_cast<int>(bg & 0xFF));
                break;
            case ColorMode::xterm256:
                part(48);
                out += ";5;";
                appendNumber(out, static_cast<int>(bg));
                break;
            default:
                part(bg < 8 ? 40 + static_cast<int>(bg) : 100 + static_cast<int>(bg) - 8);
                break;
        }
    }
    out.push_back('m');
}

// A blank (kAnyFg) keeps the foreground the terminal has.
void ScreenRenderer::setPen(std::uint32_t fg, std::uint32_t bg, Shown& s, std::string& out) const {
    if (fg == kAnyFg) {
        setFill(bg, s, out);
        return;
    }
    appendPen(out, s.penKnown, s.penFg, s.penBg, fg, bg, s.penKnown && s.penReverse);
    s.penKnown = true;
    s.penReverse = false;
    s.penFg = fg;
    s.penBg = bg;
}

// A pen in which a blank shows fill: the background, or in reverse video the
// foreground, whichever is fewer bytes away (a block among half blocks of
// its colour is a reverse blank, not two colour changes).
void ScreenRenderer::setFill(std::uint32_t fill, Shown& s, std::string& out) const {
    if (!s.penKnown) {
        appendPen(out, false, 0, 0, fill, fill, false);
        s.penKnown = true;
        s.penReverse = false;
        s.penFg = s.penBg = fill;
        return;
    }
    if ((s.penReverse ? s.penFg : s.penBg) == fill) return;
    // Not without colour (reverse is the background there), nor over the bold of 8 colours.
    const bool reversible = features_.colours != ColorMode::monochrome &&
                            (features_.colours != ColorMode::ansi8 || s.penFg < 8);
    if (reversible && !s.penReverse && s.penFg == fill) {
        out += "\x1b[7m";
        s.penReverse = true;
        return;
    }
    if (s.penReverse && s.penBg == fill) {
        out += "\x1b[27m";
        s.penReverse = false;
        return;
    }
    if (s.penReverse) {
        appendPen(out, true, s.penFg, s.penBg, fill, s.penBg, false);
        s.penFg = fill;
    } else {
        appendPen(out, true, s.penFg, s.penBg, s.penFg, fill, false);
        s.penBg = fill;
    }
}

void ScreenRenderer::put(int row, int col, const TermCell& cell, Shown& s, std::string& out) const {
    moveTo(row, col, s, out);
    char32_t glyph = cell.glyph;
    const char32_t other = otherHalf(glyph);
    // Where colours are the same in front and behind, a half block can be
    // drawn as the other half with the colours swapped, or in reverse
    // video: whichever the pen has already.
    const ColorMode mode = features_.colours;
    if (other != 0 && s.penKnown && cell.fg != cell.bg &&
        (mode == ColorMode::truecolor || mode == ColorMode::xterm256 || mode == ColorMode::ansi16)) {
        // Drawn in the colours the glyph shows in, and those behind it.
        const std::uint32_t ink = s.penReverse ? s.penBg : s.penFg;
        const std::uint32_t paper = s.penReverse ? s.penFg : s.penBg;
        if (ink == cell.bg && paper == cell.fg) {
            appendGlyph(out, other);
            if (++s.cursorCol > cols_) s.cursorColKnown = false;
            return;
        }
        if (ink == cell.fg && paper == cell.bg) {
            appendGlyph(out, glyph);
            if (++s.cursorCol > cols_) s.cursorColKnown = false;
            return;
        }
    }
    setPen(cell.fg, cell.bg, s, out);
    appendGlyph(out, glyph);
    if (++s.cursorCol > cols_) s.cursorColKnown = false;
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
    if (features_.enterAlternate.empty() && promptRow <= rows_) appendCup(out, promptRow, 1);
    else if (features_.enterAlternate.empty()) out += std::string(kToLastRow) + "\r\n";
    out += features_.showCursor + features_.leaveAlternate;
    return out;
}

std::string ScreenRenderer::inlineText(std::string_view cp437, std::uint8_t attr, const Palette& palette) const {
    std::string out;
    appendPen(out, false, 0, 0, fgKey(palette[attr & 15]), bgKey(palette[(attr >> 4) & 7]), false);
    for (const char ch : cp437) appendGlyph(out, cp437ToUnicode(static_cast<std::uint8_t>(ch)));
    out += "\x1b[0m";
    return out;
}

}  // namespace rd
