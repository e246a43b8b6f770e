#include "window/presenter.h"

#include <stdexcept>
#include <string>

namespace rd {

namespace {
[[noreturn]] void sdlFailure(const char* what) { throw std::runtime_error(std::string(what) + ": " + SDL_GetError()); }
}  // namespace

Presenter::Presenter(SDL_Renderer* renderer) : renderer_(renderer) {
    image_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kVgaWidth, kVgaHeight);
    if (image_ == nullptr) sdlFailure("cannot create the screen texture");
    SDL_SetTextureScaleMode(image_, SDL_ScaleModeNearest);
}

Presenter::~Presenter() {
    if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
    SDL_DestroyTexture(image_);
}

void Presenter::drawImage() {
    const SDL_Rect target{layout_.x, layout_.y, layout_.w, layout_.h};
    if (layout_.direct()) {
        SDL_RenderCopy(renderer_, image_, nullptr, &target);
        return;
    }
    const int w = kVgaWidth * layout_.stepX;
    const int h = kVgaHeight * layout_.stepY;
    if (sharp_ == nullptr || sharpW_ != w || sharpH_ != h) {
        if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
        sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
        sharpW_ = w;
        sharpH_ = h;
        if (sharp_ == nullptr) {
            // No render targets here: nearest-neighbour alone stays crisp, if uneven.
            SDL_RenderCopy(renderer_, image_, nullptr, &target);
            return;
        }
        SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    }
    SDL_SetRenderTarget(renderer_, sharp_);
    SDL_RenderCopy(renderer_, image_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, sharp_, nullptr, &target);
}

void Presenter::present(const ScreenImage& screen) {
    const VgaRect changed = rasteriser_.update(screen);
    if (!changed.empty()) {
        const SDL_Rect rect{changed.x, changed.y, changed.w, changed.h};
        const VgaPixel* first = rasteriser_.pixels() + changed.y * kVgaWidth + changed.x;
        SDL_UpdateTexture(image_, &rect, first, kVgaWidth * static_cast<int>(sizeof(VgaPixel)));
    }
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    layout_ = layoutFor(width, height);
    const VgaPixel border = rasteriser_.border();
    SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(border >> 16), static_cast<Uint8>(border >> 8),
                           static_cast<Uint8>(border), 255);
    SDL_RenderClear(renderer_);
    drawImage();
    SDL_RenderPresent(renderer_);
}

}  // namespace rd
