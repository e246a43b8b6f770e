// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the game's icon (vga/game_icon.h, drawn from its own glyphs) in the
// sizes the desktop's icon theme takes, and as a scalable picture of the
// same pixels.
//
// usage: make_icon OUT_DIR    writes OUT_DIR/NxN/rattledash.png for 32, 64,
//                             128 and 256, and OUT_DIR/scalable/rattledash.svg
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vga/game_icon.h"
#include "vga/png.h"

namespace {

namespace fs = std::filesystem;

bool makeFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) std::fprintf(stderr, "make_icon: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
    return !error;
}

// One rectangle a run of equal pixels in a row, drawn with crisp edges: the
// icon stays pixel art at any size.
std::string svgOf(const std::vector<rd::VgaPixel>& pixels, int size) {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(size) + "\" height=\"" +
                      std::to_string(size) + "\" viewBox=\"0 0 " + std::to_string(size) + " " + std::to_string(size) +
                      "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size;) {
            const rd::VgaPixel colour = pixels[static_cast<std::size_t>(y * size + x)];
            int end = x + 1;
            while (end < size && pixels[static_cast<std::size_t>(y * size + end)] == colour) ++end;
            char fill[8];
            std::snprintf(fill, sizeof fill, "#%06X", static_cast<unsigned>(colour & 0xFFFFFFu));
            svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
                   std::to_string(end - x) + "\" height=\"1\" fill=\"" + fill + "\"/>\n";
            x = end;
        }
    }
    return svg + "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    for (const int size : {32, 64, 128, 256}) {
        const std::vector<rd::VgaPixel> icon = rd::gameIcon(size);
        const fs::path folder = out / (std::to_string(size) + "x" + std::to_string(size));
        if (!makeFolder(folder)) return 1;
        const std::string path = (folder / "rattledash.png").string();
        if (!rd::writePng(path, icon.data(), size, size)) {
            std::fprintf(stderr, "make_icon: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    const fs::path scalable = out / "scalable";
    if (!makeFolder(scalable)) return 1;
    const fs::path path = scalable / "rattledash.svg";
    std::ofstream svg(path, std::ios::binary);
    svg << svgOf(rd::gameIcon(rd::kGameIconPicture), rd::kGameIconPicture);
    if (!svg.flush()) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
