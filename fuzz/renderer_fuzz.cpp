// SPDX-License-Identifier: GPL-2.0-or-later
// Whatever the game does to its text screen, the terminal shows it: the
// input is a script of console operations (prints of any bytes, locate,
// colours, palette, width switches, clear, numbers, new lines) cut into
// frames; each frame is rendered incrementally, its bytes go into libvterm,
// and every cell of the emulated terminal must look as the console's does.
// An unchanged frame must cost no bytes at all. Now and then the terminal
// changes size (too small for a while, or larger), and the renderer is told.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/text_console.h"
#include "terminal/emulated_terminal.h"
#include "terminal/renderer.h"

namespace {

// Reads the script; past its end every read gives 0.
class Script {
  public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    int byte() { return at_ < size_ ? data_[at_++] : 0; }
    int below(int n) { return byte() % n; }
    std::string_view bytes(std::size_t n) {
        const std::size_t take = std::min(n, size_ - std::min(at_, size_));
        const std::string_view out(reinterpret_cast<const char*>(data_ + at_), take);
        at_ += take;
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct TerminalSize {
    int cols, rows;
};
constexpr TerminalSize kSizes[] = {{80, 25}, {81, 26}, {100, 31}, {133, 25}, {80, 40}, {60, 20}};

[[noreturn]] void fail(const char* what, const std::string& detail, int frame) {
    std::fprintf(stderr, "renderer_fuzz: %s at frame %d\n%s\n", what, frame, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Script script(data, size);
    // Any of the colour modes a terminal description can lead to, with or
    // without erases in the background colour.
    rd::TerminalFeatures features;
    features.colours = static_cast<rd::ColorMode>(script.below(5));
    features.backColourErase = script.below(2) == 1;
    const rd::ColorMode mode = features.colours;
    rd::ScreenRenderer renderer(features);
    rd::Emulator emu(80, 25);
    emu.feed(renderer.enterSequence());
    rd::TextConsole console;
    TerminalSize terminal = kSizes[0];

    std::string out;
    for (int frame = 0; frame < 64 && !script.done(); ++frame) {
        // A frame's worth of operations.
        const int operations = 1 + script.below(16);
        for (int i = 0; i < operations; ++i) {
            switch (script.below(10)) {
                case 0:
                case 1: console.print(script.bytes(static_cast<std::size_t>(script.below(96)))); break;
                case 2: {
                    const int row = 1 + script.below(rd::kRows);
                    console.locate(row, 1 + script.below(console.width()));
                    break;
                }
                case 3: console.setColor(script.below(16)); break;
                case 4: {
                    const int fg = script.below(16);
                    console.setColor(fg, script.below(16));
                    break;
                }
                case 5: {
                    const int index = script.below(16);
                    console.setPalette(index, script.below(64));
                    break;
                }
                case 6: console.setWidth(script.below(2) == 0 ? 40 : 80); break;
                case 7: console.clear(); break;
                case 8: {
                    const int low = script.byte();
                    console.printNumber(static_cast<long>(low | script.byte() << 8) - 32768);
                    break;
                }
                case 9: console.newLine(); break;
            }
        }
        // Sometimes the terminal changes size between frames.
        if (script.below(8) == 0) {
            terminal = kSizes[static_cast<std::size_t>(script.below(static_cast<int>(std::size(kSizes))))];
            emu.resize(terminal.cols, terminal.rows);
            renderer.setTerminalSize(terminal.cols, terminal.rows);
        }

        out.clear();
        renderer.renderFrame(console.image(), out);
        emu.feed(out);
        if (terminal.cols >= 80 && terminal.rows >= rd::kRows) {
            const std::string wrong = rd::differences(emu, console.image(), mode);
            if (!wrong.empty()) fail("the terminal does not show the screen", wrong, frame);
        }
        out.clear();
        renderer.renderFrame(console.image(), out);
        if (!out.empty()) fail("bytes for an unchanged frame", out, frame);
    }
    return 0;
}
