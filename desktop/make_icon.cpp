// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the game's icon (vga/game_icon.h, drawn from its own glyphs) in the
// sizes the desktop's icon theme takes.
//
// usage: make_icon OUT_DIR    writes OUT_DIR/NxN/rattledash.png for 32, 64, 128
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vga/game_icon.h"
#include "vga/png.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    for (const int size : {32, 64, 128}) {
        const std::vector<rd::VgaPixel> icon = rd::gameIcon(size);
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / (std::to_string(size) + "x" + std::to_string(size));
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string path = (folder / "rattledash.png").string();
        if (error || !rd::writePng(path, icon.data(), size, size)) {
            std::fprintf(stderr, "make_icon: cannot write %s: %s\n", path.c_str(), error ? error.message().c_str() : std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
