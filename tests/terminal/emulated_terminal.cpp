#include "terminal/emulated_terminal.h"

#include <array>
#include <set>
#include <string>

#include "platform/cp437.h"
#include "platform/ega_colour.h"
#include "terminal/colour.h"

namespace rd {

Emulator::Emulator(int cols, int rows) : vt_(vterm_new(rows, cols)), cols_(cols), rows_(rows) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

Emulator::~Emulator() { vterm_free(vt_); }

void Emulator::resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    vterm_set_size(vt_, rows, cols);
}

VTermScreenCell Emulator::cell(int row, int col) const {
    VTermScreenCell c{};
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
    std::string bytes = "\x1b" "7\x1b[0m";
    for (int row = 1; row <= rows_; ++row) {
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
    if (code == 221) return {U'█', U' '};
    if (code == 222) return {U' ', U'█'};
    if (repeated.count(code)) return {glyph, glyph};
    if (singleRight.count(code)) return {glyph, U'─'};
    if (doubleRight.count(code)) return {glyph, U'═'};
    return {glyph, U' '};
}

Expected expectedAt(const ScreenImage& image, int cols, int rows, int row, int col) {
    const int top = (rows - kRows) / 2, left = (cols - 80) / 2;
    const int r = row - top, c = col - left;
    if (r < 1 || r > kRows || c < 1 || c > 80) return {U' ', -1, image.border};
    const bool wide = image.width == 40;
    const Cell& cell = image.at(r, wide ? (c + 1) / 2 : c);
    const int fg = image.palette[cell.attr & 15], bg = image.palette[(cell.attr >> 4) & 7];
    if (!wide) return {cp437ToUnicode(cell.ch), fg, bg};
    const auto [first, second] = wideGlyphs(cell.ch);
    return {c % 2 == 1 ? first : second, fg, bg};
}

namespace {

// The terminal shows the EGA colour (any, when ega is -1) as the mode sends it.
bool sameColour(const VTermColor& shown, int ega, ColorMode mode) {
    if (ega < 0) return true;
    if (mode == ColorMode::truecolor) {
        const Rgb want = egaToRgb(ega);
        return VTERM_COLOR_IS_RGB(&shown) && shown.rgb.red == want.r && shown.rgb.green == want.g && shown.rgb.blue == want.b;
    }
    // The 64 EGA colours' nearest xterm-256 colours, worked out once.
    static const std::array<int, 64> kNearest = [] {
        std::array<int, 64> nearest{};
        for (int colour = 0; colour < 64; ++colour) nearest[static_cast<std::size_t>(colour)] = nearestXterm256(egaToRgb(colour));
        return nearest;
    }();
    return VTERM_COLOR_IS_INDEXED(&shown) && shown.indexed.idx == kNearest[static_cast<std::size_t>(ega & 63)];
}

}  // namespace

std::string colourMismatch(VTermColor shown, int ega, ColorMode mode) {
    if (sameColour(shown, ega, mode)) return "";
    if (mode == ColorMode::truecolor) {
        if (!VTERM_COLOR_IS_RGB(&shown)) return "not an RGB colour";
        return "rgb " + std::to_string(shown.rgb.red) + "," + std::to_string(shown.rgb.green) + "," +
               std::to_string(shown.rgb.blue) + " for EGA " + std::to_string(ega);
    }
    if (!VTERM_COLOR_IS_INDEXED(&shown)) return "not an indexed colour";
    return "index " + std::to_string(shown.indexed.idx) + " for EGA " + std::to_string(ega);
}

namespace {

constexpr char32_t kBlank = U' ';
constexpr char32_t kFullBlock = U'\u2588';

bool isBlank(char32_t glyph) { return glyph == U' ' || glyph == 0 || glyph == U'\u00A0'; }

// A cell as the eye sees it: a blank in one colour, or a glyph in a
// foreground on a background. A full block is a blank in its foreground.
struct Look {
    char32_t glyph;
    bool hasFg;  // false for a blank
    VTermColor fg, bg;
};

Look lookOf(const VTermScreenCell& cell) {
    VTermColor fg = cell.fg, bg = cell.bg;
    if (cell.attrs.reverse) std::swap(fg, bg);
    const char32_t glyph = cell.chars[0];
    if (isBlank(glyph)) return {kBlank, false, fg, bg};
    if (glyph == kFullBlock) return {kBlank, false, fg, fg};
    return {glyph, true, fg, bg};
}

Expected lookOf(Expected want) {
    if (isBlank(want.glyph)) return {kBlank, -1, want.bg};
    if (want.glyph == kFullBlock) return {kBlank, -1, want.fg};
    return want;
}

}  // namespace

std::string differences(const Emulator& emu, const ScreenImage& image, ColorMode mode) {
    std::string out;
    int count = 0;
    for (int row = 1; row <= emu.rows(); ++row) {
        for (int col = 1; col <= emu.cols(); ++col) {
            const Expected want = lookOf(expectedAt(image, emu.cols(), emu.rows(), row, col));
            const Look shown = lookOf(emu.cell(row, col));
            const bool glyphOk = shown.glyph == want.glyph;
            const bool fgOk = !shown.hasFg || sameColour(shown.fg, want.fg, mode);
            const bool bgOk = sameColour(shown.bg, want.bg, mode);
            if (glyphOk && fgOk && bgOk) continue;
            if (count++ >= 5) continue;
            std::string why;
            if (!glyphOk) {
                why = "glyph U+" + std::to_string(static_cast<unsigned>(shown.glyph)) + " for U+" +
                      std::to_string(static_cast<unsigned>(want.glyph));
            } else if (!fgOk) {
                why = "fg " + colourMismatch(shown.fg, want.fg, mode);
            } else {
                why = "bg " + colourMismatch(shown.bg, want.bg, mode);
            }
            out += "(" + std::to_string(row) + "," + std::to_string(col) + "): " + why + "\n";
        }
    }
    if (count > 5) out += std::to_string(count) + " differences in all\n";
    return out;
}

}  // namespace rd
