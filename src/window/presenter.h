#pragma once
// Shows the VGA image of the screen in an SDL renderer: the rasteriser
// redraws the cells that changed, only the changed pixels go to the
// texture, and the picture is drawn at the window's layout in the border
// colour (window/window_layout.h). No timing of its own: the host decides
// when to present.
#include <SDL.h>

#include "platform/text_console.h"
#include "vga/vga_image.h"
#include "window/window_layout.h"

namespace rd {

class Presenter {
  public:
    // Creates its textures in `renderer`; throws std::runtime_error when it cannot.
    explicit Presenter(SDL_Renderer* renderer);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Brings the picture up to date with `screen` and presents it.
    void present(const ScreenImage& screen);

    const VgaRasteriser& rasteriser() const { return rasteriser_; }
    WindowLayout layout() const { return layout_; }

  private:
    void drawImage();

    SDL_Renderer* renderer_;
    SDL_Texture* image_ = nullptr;  // 720 x 400, as the rasteriser draws it
    SDL_Texture* sharp_ = nullptr;  // the image at whole multiples, for the linear step down
    int sharpW_ = 0, sharpH_ = 0;
    VgaRasteriser rasteriser_;
    WindowLayout layout_;
};

}  // namespace rd
