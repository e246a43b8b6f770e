// SPDX-License-Identifier: GPL-2.0-or-later
// A test card for the terminal host and the window, to check a terminal or a
// display by eye (rd_testcard, or rd_testcard --window): all 256
// glyphs of code page 437, the 16 colours on each of the 8 backgrounds, a
// palette register and the border that change on a key, a marker redrawn
// without pause (it flickers, as the game's cursors do), the 40-column
// screen, and the keys as the decoder delivers them; ! and # fail on
// purpose (a programming error, a crash) to try the ways out. Like the game it
// prints its opening line inline first, then takes the whole screen; q
// quits and leaves its last line below the shell's earlier output.
#include <cstdio>
#include <deque>
#include <functional>
#include <exception>
#include <string>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "terminal/terminal_host.h"
#include "audio/native_run.h"
#include "window/window_host.h"

namespace {

using rd::TextConsole;

// What the card says about the host it runs on.
struct CardHost {
    std::function<std::string()> mode;  // the display: colours, size
    std::function<std::string()> sent;  // the latest input as it came
};

struct Card {
    int palette1 = 1;  // the colour in register 1, cycled by p
    int border = 0;    // the colour in register 0 (and the border), cycled by b
    bool flicker = false;  // f: a loop that redraws a marker red then white without pause
    std::deque<rd::KeyString> keys;
};

void put(TextConsole& console, int row, int col, int fg, int bg, const std::string& cp437Text) {
    console.locate(row, col);
    console.setColor(fg, bg);
    console.print(cp437Text);
}

// A text on one row, cut or padded to the row so that it replaces what was there.
void line(TextConsole& console, int row, int fg, std::string text) {
    const auto width = static_cast<std::size_t>(console.width() - 1);
    text.resize(width, ' ');
    put(console, row, 1, fg, 0, text);
}

// Where the flicker marker sits: right of the palette sample.
constexpr int kMarkerRow = 21;
int markerColumn(const TextConsole& console) { return console.width() == 80 ? 50 : 38; }

// Redrawn without pause, as the game's flickering cursors are: the host's
// looks catch it red about as often as white.
void drawMarker(TextConsole& console) {
    put(console, kMarkerRow, markerColumn(console), 12, 0, "\x02");
    put(console, kMarkerRow, markerColumn(console), 15, 0, "\x02");
}

std::string keyBytes(const rd::KeyString& key) {
    std::string text;
    for (unsigned char c : key) text += (text.empty() ? "" : " ") + std::to_string(c);
    return text;
}

std::string rawBytes(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty()) text += ' ';
        if (c == 27) text += "ESC";
        else if (c > 32 && c < 127) text += static_cast<char>(c);
        else text += std::to_string(c);
    }
    return text;
}

void drawDynamic(rd::Machine& m, const CardHost& host, const Card& card) {
    TextConsole& console = m.console;
    const bool wide = console.width() == 80;
    line(console, 21, 7, "Palette 1 = " + std::to_string(card.palette1) + ", border = " + std::to_string(card.border));
    put(console, 21, wide ? 40 : 30, 1, 0, std::string(wide ? 8 : 6, '\xdb'));
    drawMarker(console);
    std::string keys = "Keys:";
    for (const rd::KeyString& key : card.keys) keys += " [" + keyBytes(key) + "]";
    line(console, 22, 14, keys);
    line(console, 23, 11, "Sent: " + host.sent());
}

void drawCard(rd::Machine& m, const CardHost& host, const Card& card) {
    TextConsole& console = m.console;
    console.setColor(7, 0);
    console.clear();
    const bool wide = console.width() == 80;
    const std::string mode = host.mode();
    line(console, 1, 15, wide ? "RATTLEDASH test card, 80 columns, " + mode : "Test card, 40 columns, " + mode);
    // 256 glyphs, 32 a row; code 0 shows as a blank.
    for (int code = 0; code < 256; ++code) {
        const int row = 3 + code / 32;
        const int col = wide ? 9 + 2 * (code % 32) : 5 + code % 32;
        put(console, row, col, 15, 1, std::string(1, static_cast<char>(code)));
    }
    for (int r = 0; r < 8; ++r) put(console, 3 + r, 1, 8, 0, std::to_string(32 * r));
    // Each foreground on each background: the colour's hex digit and a block.
    for (int bg = 0; bg < 8; ++bg) {
        put(console, 12 + bg, 1, 7, 0, "bg" + std::to_string(bg));
        for (int fg = 0; fg < 16; ++fg) {
            const std::string sample = std::string(1, "0123456789ABCDEF"[fg]) + '\xdb';
            put(console, 12 + bg, (wide ? 9 : 5) + fg * (wide ? 4 : 2), fg, bg, sample);
        }
    }
    line(console, 25, 10, "p: palette 1  b: border  w: 40/80  f: flicker  q: quit  !: error  #: crash");
    console.setPalette(0, card.border);
    console.setPalette(1, card.palette1);
    drawDynamic(m, host, card);
}

void run(rd::Machine& m, const CardHost& host) {
    TextConsole& console = m.console;
    console.setColor(7);
    console.print(rd::cp437("rd_testcard: press a key for the test card, q to quit."));
    console.newLine();
    rd::KeyString key;
    while ((key = m.keyboard.poll()).empty()) m.idle();
    if (key == "q" || key == "Q") return;

    Card card;
    drawCard(m, host, card);
    for (;;) {
        key = m.keyboard.poll();
        if (key.empty()) {
            m.idle();
            if (card.flicker) drawMarker(console);
            continue;
        }
        card.keys.push_back(key);
        if (card.keys.size() > 6) card.keys.pop_front();
        if (key == "q" || key == "Q") break;
        if (key == "p" || key == "P") {
            card.palette1 = (card.palette1 + 1) % 64;
            console.setPalette(1, card.palette1);
        } else if (key == "b" || key == "B") {
            card.border = (card.border + 1) % 64;
            console.setPalette(0, card.border);
        } else if (key == "f" || key == "F") {
            card.flicker = !card.flicker;
        } else if (key == "!") {
            console.locate(26, 1);  // a programming error: main reports it once the terminal is back
        } else if (key == "#") {
            volatile int* nowhere = nullptr;
            *nowhere = 1;  // a real crash, for the fault path of the signal handlers
        } else if (key == "w" || key == "W") {
            console.setWidth(console.width() == 80 ? 40 : 80);
            card.palette1 = 1;  // a width change resets the palette, as in the game
            card.border = 0;
            drawCard(m, host, card);
        }
        drawDynamic(m, host, card);
    }
    console.setWidth(80);
    console.setColor(7, 0);
    console.clear();
    console.print(rd::cp437("Test card closed."));
    console.newLine();
}

}  // namespace

int main(int argc, char** argv) {
    const bool window = argc > 1 && std::string(argv[1]) == "--window";
    if (argc > 2 || (argc == 2 && !window)) {
        std::fprintf(stderr, "usage: rd_testcard [--window]\n");
        return 2;
    }
    if (window) {
        return rd::runNative({.program = "rd_testcard", .mute = true},
                             [](std::string& error) { return rd::WindowHost::create("RATTLEDASH test card", error); },
                             [](rd::Machine& machine, rd::WindowHost& host) {
                                 const CardHost card{
                                     [&host] {
                                         const rd::WindowLayout l = host.layout();
                                         return "VGA window, image " + std::to_string(l.w) + "x" + std::to_string(l.h) +
                                                (host.onGpu() ? ", GPU" : ", CPU");
                                     },
                                     [&host] {
                                         std::string text;
                                         for (const rd::KeyString& key : host.recentKeys()) text += "[" + keyBytes(key) + "] ";
                                         return text;
                                     }};
                                 run(machine, card);
                                 rd::endProgram(machine);
                             });
    }
    std::string failure;
    try {
        std::string error;
        const auto host = rd::TerminalHost::create(error);
        if (!host) {
            std::fprintf(stderr, "rd_testcard: %s\n", error.c_str());
            return 1;
        }
        const CardHost card{[&host] {
                                const rd::ColorMode colours = host->colorMode();
                                return std::string(colours == rd::ColorMode::truecolor  ? "24-bit"
                                                   : colours == rd::ColorMode::xterm256 ? "xterm-256"
                                                   : colours == rd::ColorMode::ansi16   ? "16-colour"
                                                   : colours == rd::ColorMode::ansi8    ? "8-colour"
                                                                                        : "no") +
                                       " colour";
                            },
                            [&host] { return rawBytes(host->recentInput()); }};
        rd::Machine machine(*host);
        run(machine, card);
        rd::endProgram(machine);
    } catch (const std::exception& e) {
        failure = e.what();  // the terminal is restored by now
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "rd_testcard: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
