// SPDX-License-Identifier: GPL-2.0-or-later
// The same frames as bench/frame_bytes, drawn by ncurses on xterm-256color:
// each frame's cells as the game wrote them (glyph, xterm-256 foreground and
// background) are put on ncurses' screen with one colour pair per
// foreground and background, then refresh(); with --looks, the cells as
// they look (a fill as a blank in its colour, as the renderer draws them). The
// output goes to a pseudo-terminal of 80 x 25, whose other side counts the
// bytes. The first frame of each sequence (a full redraw) is not counted.
//
//   build/release/bench/ncurses_replay
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "frame_sequences.h"

// ncurses last: its macros (clear, erase, move, ...) would clash with the game's names.
#include <ncursesw/curses.h>

namespace {

std::atomic<std::size_t> received{0};

// Reads the terminal's side until told to stop, counting.
void drain(int master, const std::atomic<bool>& stop) {
    char buffer[65536];
    while (!stop) {
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, 20) > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) received += static_cast<std::size_t>(n);
        }
    }
}

// Waits until nothing has arrived for 100 ms.
void settle() {
    std::size_t seen = received;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (received == seen) return;
        seen = received;
    }
}

bool normalise = false;

void draw(const rd::ScreenImage& image) {
    const auto cells = rd::bench::looks(image, normalise);
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            const rd::bench::Look& look = cells[static_cast<std::size_t>(row * 80 + col)];
            int pair = alloc_pair(look.fg < 0 ? 7 : look.fg, look.bg);
            const wchar_t text[2] = {static_cast<wchar_t>(look.glyph), 0};
            cchar_t cell;
            setcchar(&cell, text, A_NORMAL, 0, &pair);
            mvwadd_wch(stdscr, row, col, &cell);
        }
    }
    refresh();
}

}  // namespace

int main(int argc, char** argv) {
    normalise = argc > 1 && std::string(argv[1]) == "--looks";
    const char* names[] = {"intro", "round", "options"};
    const std::vector<rd::ScreenImage> sequences[] = {rd::bench::introFrames(), rd::bench::roundFrames(),
                                                       rd::bench::optionsFrames()};
    for (int which = 0; which < 3; ++which) {
        int master = -1, slave = -1;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            std::perror("openpty");
            return 1;
        }
        std::atomic<bool> stop{false};
        received = 0;
        std::thread reader(drain, master, std::cref(stop));
        std::FILE* out = fdopen(slave, "w");
        std::FILE* in = fdopen(dup(slave), "r");
        SCREEN* screen = newterm("xterm-256color", out, in);
        set_term(screen);
        start_color();
        cbreak();
        noecho();
        const std::vector<rd::ScreenImage>& frames = sequences[which];
        draw(frames.front());
        settle();
        const std::size_t start = received;
        for (std::size_t f = 1; f < frames.size(); ++f) {
            draw(frames[f]);
            std::fflush(out);
        }
        settle();
        const std::size_t bytes = received - start;
        endwin();
        settle();
        stop = true;
        reader.join();
        delscreen(screen);
        std::fclose(out);
        std::fclose(in);
        close(master);
        std::printf("%-8s %4zu frames  %8.1f bytes a frame\n", names[which], frames.size() - 1,
                    static_cast<double>(bytes) / static_cast<double>(frames.size() - 1));
    }
    return 0;
}
