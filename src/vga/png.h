// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// PNG files of the VGA image and of pictures drawn from it (the icon, the
// screenshots the tests compare): 8-bit RGB, deflate in stored blocks, so the
// library needs no compressor and the file is exact.
#include <cstdint>
#include <string>
#include <vector>

#include "vga/vga_image.h"

namespace rd {

// The PNG of width x height pixels (0x00RRGGBB, row-major).
std::vector<std::uint8_t> encodePng(const VgaPixel* pixels, int width, int height);

// Writes it; false (errno set) when the file cannot be written.
bool writePng(const std::string& path, const VgaPixel* pixels, int width, int height);

// The rasteriser's image with `border` pixels of overscan around it, every
// pixel made a scale x scale square: what a window at a whole scale shows.
std::vector<VgaPixel> framedImage(const VgaRasteriser& rasteriser, int scale, int border);

}  // namespace rd
