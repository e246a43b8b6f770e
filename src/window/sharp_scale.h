// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sharp-bilinear scale on the CPU, for a window without a GPU: the VGA
// image as if drawn with nearest-neighbour at whole multiples (stepX,
// stepY) and scaled linearly from there to the size shown, computed
// directly from the 720 x 400 pixels, for any rectangle of the output, so
// that a frame costs only the pixels that changed.
#include <cstdint>
#include <vector>

#include "vga/vga_image.h"
#include "window/window_layout.h"

namespace rd {

class SharpScale {
  public:
    explicit SharpScale(const WindowLayout& layout);

    const WindowLayout& layout() const { return layout_; }

    // The output rectangle (relative to the image's place) that shows the
    // source rectangle `changed`.
    VgaRect outputOf(const VgaRect& changed) const;

    // Writes output rectangle `part` (relative to the image's place) into
    // `target` (0x00RRGGBB rows of `pitch` pixels), whose (0, 0) is the
    // image's top left corner.
    void draw(const VgaPixel* source, const VgaRect& part, std::uint32_t* target, int pitch) const;

  private:
    struct Taps {
        std::vector<int> a, b;           // the two source pixels each output pixel mixes
        std::vector<std::uint16_t> wb;   // b's weight, of 256
    };
    static Taps tapsFor(int shown, int source, int step);

    WindowLayout layout_;
    Taps xs_, ys_;
};

}  // namespace rd
