// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Shows the VGA image of the screen in the window. With a GPU, through an
// SDL renderer: the changed pixels go to a texture, which is drawn with
// nearest-neighbour at whole multiples into a second texture and from there
// linearly to the size shown. Without one (no renderer, SDL's software
// renderer, or OpenGL done in software, as on a virtual X server), straight
// into the window's surface on the CPU (window/sharp_scale.h), where only
// the pixels the changed cells cover are scaled and sent to the display.
// Either way the border colour fills the band around the image and black
// the rest (window/window_layout.h). No
// timing of its own: the host decides when to present.
#include <SDL.h>

#include <memory>
#include <optional>

#include "platform/text_console.h"
#include "vga/vga_image.h"
#include "window/sharp_scale.h"
#include "window/window_layout.h"

namespace rd {

class Presenter {
  public:
    // Takes `renderer` (may be nullptr) and decides which way to draw;
    // throws std::runtime_error when neither works.
    Presenter(SDL_Window* window, SDL_Renderer* renderer);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Brings the picture up to date with `screen` and presents it.
    void present(const ScreenImage& screen);
    // The window's content was lost (exposed, resized): draw all at the next present.
    void invalidate() { whole_ = true; }
    // The part of the window's surface that the display really shows, from
    // its top left corner, when SDL takes the window for larger than it is
    // (a full screen asked for and not granted); 0 x 0: all of it. The
    // picture is fitted to it. (A GPU's renderer fills what SDL reports.)
    void fitTo(int width, int height) { fitW_ = width; fitH_ = height; }

    // The display has gone away: its textures are past destroying and are
    // left to SDL, which keeps them.
    void abandon() { image_ = sharp_ = nullptr; }

    const VgaRasteriser& rasteriser() const { return rasteriser_; }
    // How the players are shown from the next present on (platform/player_colours.h).
    void setPlayerColours(PlayerColours choice) { rasteriser_.setPlayerColours(choice); }
    WindowLayout layout() const { return layout_; }
    bool onGpu() const { return renderer_ != nullptr; }

  private:
    void presentWithRenderer(const VgaRect& changed);
    void presentOnSurface(const VgaRect& changed);
    void drawImage();

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* image_ = nullptr;  // 720 x 400, as the rasteriser draws it
    SDL_Texture* sharp_ = nullptr;  // the image at whole multiples, for the linear step down
    int sharpW_ = 0, sharpH_ = 0;
    VgaRasteriser rasteriser_;
    WindowLayout layout_;
    std::optional<SharpScale> scale_;
    bool whole_ = true;
    VgaPixel drawnBorder_ = 0;
    int fitW_ = 0, fitH_ = 0;
};

// Whether this renderer draws on the GPU (not SDL's software renderer, not
// OpenGL in software such as Mesa's llvmpipe).
bool drawsOnGpu(SDL_Renderer* renderer);

}  // namespace rd
