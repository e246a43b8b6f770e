// SPDX-License-Identifier: GPL-2.0-or-later
#include "vga/vga_image.h"

#include "platform/ega_colour.h"

namespace rd {

VgaPixel vgaRgb(int egaColour) {
    const Rgb rgb = egaToRgb(egaColour);
    return (VgaPixel{rgb.r} << 16) | (VgaPixel{rgb.g} << 8) | VgaPixel{rgb.b};
}

VgaRasteriser::VgaRasteriser() : pixels_(static_cast<std::size_t>(kVgaWidth) * kVgaHeight, 0) {}

VgaRect VgaRasteriser::update(const ScreenImage& screen) {
    // Placeholder until the font is in: fills with the border colour.
    border_ = vgaRgb(screen.palette[0]);
    cellsDrawn_ = 0;
    return {};
}

void VgaRasteriser::drawCell(int, int, int, std::uint8_t, VgaPixel, VgaPixel) {}

const std::array<VgaGlyph, 256>& vgaFont() {
    static const std::array<VgaGlyph, 256> font{};
    return font;
}

}  // namespace rd
