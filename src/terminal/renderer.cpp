#include "terminal/renderer.h"

#include <algorithm>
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

const GlyphTables& glyphTables() {
    static const GlyphTables tables = [] {
        GlyphTables t;
        for (int i = 0; i < 256; ++i) {
            const auto code = static_cast<std::uint8_t>(i);
            t.single[code] = cp437ToUnicode(code);
            t.left[code] = code == 221 ? kFullBlock : code == 222 ? U' ' : cp437ToUnicode(code);
            t.right[code] = secondColumn(code);
        }
        return t;
    }();
    return tables;
}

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

void ScreenRenderer::setTerminalSize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    invalidate();
}

void ScreenRenderer::invalidate() {
    valid_ = false;
    noticeShown_ = false;
    cursorKnown_ = false;
    penKnown_ = false;
}

std::uint32_t ScreenRenderer::colourKey(int egaColour) const {
    const Rgb rgb = egaToRgb(egaColour & 63);
    return mode_ == ColorMode::truecolor ? packRgb(rgb) : static_cast<std::uint32_t>(nearestXterm256(rgb));
}

void ScreenRenderer::beginFrame(std::string& out) {
    if (frameOpen_) return;
    out += "\x1b[?2026h";
    frameOpen_ = true;
}

void ScreenRenderer::renderFrame(const ScreenImage& image, std::string& out) {
    frameOpen_ = false;
    if (tooSmall()) {
        if (!noticeShown_) writeNotice(out);
        return;
    }

    const GlyphTables& glyphs = glyphTables();
    std::array<std::uint32_t, 16> colours;
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = colourKey(image.palette[i]);
    const std::uint32_t border = colourKey(image.border);

    const bool full = !valid_;
    if (full) {
        beginFrame(out);
        out += "\x1b[0m";  // whatever attributes someone else left on
        penKnown_ = false;
        paintBorder(out, border);
    } else if (border != lastBorder_) {
        beginFrame(out);
        paintBorder(out, border);
    }
    lastBorder_ = border;

    // The screen's place in the terminal, as 1-based terminal coordinates of its top left.
    const int top = (rows_ - kRows) / 2 + 1;
    const int left = (cols_ - kScreenCols) / 2 + 1;
    const bool twoColumnsPerCell = image.width == 40;
    for (int row = 0; row < kRows; ++row) {
        const Cell* src = &image.cells[static_cast<std::size_t>(row * kMaxCols)];
        TermCell* shown = &last_[static_cast<std::size_t>(row * kScreenCols)];
        const auto update = [&](int col, const TermCell& cell) {
            if (full || !(shown[col] == cell)) {
                shown[col] = cell;
                put(out, top + row, left + col, cell);
            }
        };
        if (twoColumnsPerCell) {
            for (int c = 0; c < 40; ++c) {
                const Cell cell = src[c];
                const std::uint32_t fg = colours[cell.attr & 15];
                const std::uint32_t bg = colours[(cell.attr >> 4) & 7];
                update(2 * c, TermCell{glyphs.left[cell.ch], fg, bg});
                update(2 * c + 1, TermCell{glyphs.right[cell.ch], fg, bg});
            }
        } else {
            for (int c = 0; c < kScreenCols; ++c) {
                const Cell cell = src[c];
                update(c, TermCell{glyphs.single[cell.ch], colours[cell.attr & 15], colours[(cell.attr >> 4) & 7]});
            }
        }
    }
    valid_ = true;
    if (frameOpen_) out += "\x1b[?2026l";
}

// The area around the screen, in the border colour. Painted with blanks
// rather than an erase, which not every terminal fills with the current
// background.
void ScreenRenderer::paintBorder(std::string& out, std::uint32_t border) {
    const int top = (rows_ - kRows) / 2;
    const int left = (cols_ - kScreenCols) / 2;
    const int right = cols_ - kScreenCols - left;
    if (top == 0 && left == 0 && rows_ == kRows && right == 0) return;
    const auto blanks = [&](int row, int col, int count) {
        if (count <= 0) return;
        moveTo(out, row, col);
        setPen(out, border, border);
        out.append(static_cast<std::size_t>(count), ' ');
        cursorCol_ = col + count;
        if (cursorCol_ > cols_) cursorKnown_ = false;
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
    wrapInto(lines, {"Please", "enlarge", "the", "terminal", "to", "80 x 25", "(now " + size + ")."}, width);
    lines.emplace_back();
    wrapInto(lines, {"Agrande", "la", "terminal", "a", "80 x 25", "(ahora " + size + ")."}, width);

    beginFrame(out);
    out += "\x1b[0m\x1b[H\x1b[2J";
    const int count = static_cast<int>(lines.size());
    const int first = count < rows_ ? (rows_ - count) / 2 + 1 : 1;
    for (int i = 0; i < count && first + i <= rows_; ++i) {
        if (lines[static_cast<std::size_t>(i)].empty()) continue;
        const int len = static_cast<int>(lines[static_cast<std::size_t>(i)].size());
        appendCup(out, first + i, (cols_ - len) / 2 + 1);
        out += lines[static_cast<std::size_t>(i)];
    }
    out += "\x1b[?2026l";
    frameOpen_ = false;
    noticeShown_ = true;
    valid_ = false;
    cursorKnown_ = false;
    penKnown_ = false;
}

// The shortest way there: nothing for the cell right after the last one
// written, else an absolute move or up to two relative ones, whichever is
// fewer bytes. A cursor left past the last column (pending wrap) is treated
// as unknown, as terminals disagree about where it then is.
void ScreenRenderer::moveTo(std::string& out, int row, int col) {
    if (cursorKnown_ && row == cursorRow_ && col == cursorCol_) return;
    const int absolute = cupLength(row, col);
    if (cursorKnown_) {
        const int rows = std::abs(row - cursorRow_);
        const int cols = std::abs(col - cursorCol_);
        const int vertical = rows == 0 ? 0 : csiLength(rows);
        const int stepColumns = cols == 0 ? 0 : csiLength(cols);
        const int toColumn = cols == 0 ? 0 : csiLength(col);
        if (vertical + std::min(stepColumns, toColumn) < absolute) {
            if (rows != 0) appendCsi(out, rows, row > cursorRow_ ? 'B' : 'A');
            if (cols != 0) {
                if (toColumn < stepColumns) {
                    appendCsi(out, col, 'G');
                } else {
                    appendCsi(out, cols, col > cursorCol_ ? 'C' : 'D');
                }
            }
            cursorRow_ = row;
            cursorCol_ = col;
            return;
        }
    }
    appendCup(out, row, col);
    cursorKnown_ = true;
    cursorRow_ = row;
    cursorCol_ = col;
}

void ScreenRenderer::appendColour(std::string& out, int sgr, std::uint32_t key) const {
    appendNumber(out, sgr);
    if (mode_ == ColorMode::truecolor) {
        out += ";2;";
        appendNumber(out, static_cast<int>(key >> 16));
        out.push_back(';');
        appendNumber(out, static_cast<int>((key >> 8) & 0xFF));
        out.push_back(';');
        appendNumber(out, static_cast<int>(key & 0xFF));
    } else {
        out += ";5;";
        appendNumber(out, static_cast<int>(key));
    }
}

void ScreenRenderer::setPen(std::string& out, std::uint32_t fg, std::uint32_t bg) {
    const bool newFg = !penKnown_ || fg != penFg_;
    const bool newBg = !penKnown_ || bg != penBg_;
    if (!newFg && !newBg) return;
    out += "\x1b[";
    if (newFg) appendColour(out, 38, fg);
    if (newFg && newBg) out.push_back(';');
    if (newBg) appendColour(out, 48, bg);
    out.push_back('m');
    penKnown_ = true;
    penFg_ = fg;
    penBg_ = bg;
}

void ScreenRenderer::put(std::string& out, int row, int col, const TermCell& cell) {
    beginFrame(out);
    moveTo(out, row, col);
    setPen(out, cell.fg, cell.bg);
    appendGlyph(out, cell.glyph);
    if (++cursorCol_ > cols_) cursorKnown_ = false;
}

std::string_view ScreenRenderer::enterSequence() {
    // Alternate screen, hidden cursor, numeric keypad, cleared in the default colours.
    return "\x1b[?1049h\x1b[?25l\x1b>\x1b[0m\x1b[H\x1b[2J";
}

std::string_view ScreenRenderer::leaveSequence() {
    // Ends a frame cut short (a signal in the middle of a write), then restores.
    return "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";
}

std::string ScreenRenderer::inlineText(std::string_view cp437, std::uint8_t attr, const Palette& palette) const {
    std::string out = "\x1b[";
    appendColour(out, 38, colourKey(palette[attr & 15]));
    out.push_back(';');
    appendColour(out, 48, colourKey(palette[(attr >> 4) & 7]));
    out.push_back('m');
    for (const char ch : cp437) appendGlyph(out, cp437ToUnicode(static_cast<std::uint8_t>(ch)));
    out += "\x1b[0m";
    return out;
}

}  // namespace rd
