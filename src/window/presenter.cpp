// SPDX-License-Identifier: GPL-2.0-or-later
#include "window/presenter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace rd {

namespace {

// Call it straight after the SDL call that failed, since another one could replace the text
// SDL_GetError returns.
[[noreturn]] void sdlFailure(const char* what) { throw std::runtime_error(std::string(what) + ": " + SDL_GetError()); }

// Both formats hold 32 bits a pixel with red, green and blue in the same places and differ only in
// the top byte, so presentOnSurface can write its pixels as plain 32-bit numbers.
bool xrgbSurface(const SDL_Surface* surface) {
    return surface != nullptr && (surface->format->format == SDL_PIXELFORMAT_RGB888 || surface->format->format == SDL_PIXELFORMAT_ARGB8888);
}

}  // namespace

bool drawsOnGpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) return false;
    if ((info.flags & SDL_RENDERER_ACCELERATED) == 0 || std::strcmp(info.name, "software") == 0) return false;
    // Six letters are compared so that "opengles2" passes as well as "opengl". Other accelerated
    // drivers are taken at their word.
    if (std::strncmp(info.name, "opengl", 6) == 0) {
        // The renderer's context is current: ask OpenGL who draws.
        using GetString = const unsigned char* (*)(unsigned int);
        const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        constexpr unsigned int kGlRenderer = 0x1F01;
        // If OpenGL gives no function or no name, nothing speaks for software and the answer stays
        // true.
        const unsigned char* name = getString != nullptr ? getString(kGlRenderer) : nullptr;
        if (name != nullptr) {
            const std::string who(reinterpret_cast<const char*>(name));
            for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
                if (who.find(software) != std::string::npos) return false;
            }
        }
    }
    return true;
}

Presenter::Presenter(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {
    if (renderer_ == nullptr) {
        // The surface's format is tried now, so that a window that cannot be drawn in fails at
        // construction and not at the first present.
        if (!xrgbSurface(SDL_GetWindowSurface(window_))) sdlFailure("cannot draw in the window");
        return;
    }
    image_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kVgaWidth, kVgaHeight);
    if (image_ == nullptr) sdlFailure("cannot create the screen texture");
    SDL_SetTextureScaleMode(image_, SDL_ScaleModeNearest);
}

// Only the textures belong to the presenter. SDL destroys a renderer's textures along with it, so
// the presenter must go first, or abandon() must have cleared both pointers.
Presenter::~Presenter() {
    if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
    if (image_ != nullptr) SDL_DestroyTexture(image_);
}

void Presenter::drawImage() {
    const SDL_Rect target{layout_.x, layout_.y, layout_.w, layout_.h};
    if (layout_.direct()) {
        SDL_RenderCopy(renderer_, image_, nullptr, &target);
        return;
    }
    // Steps of 2 and 3 make a texture of 1440 x 1200. It is kept from frame to frame and made anew
    // only when the steps change.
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
    // The target must be the window again before sharp_ is drawn, as a texture cannot be copied
    // onto itself.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, sharp_, nullptr, &target);
}

// Only the changed pixels are uploaded, but the whole frame is drawn each time: SDL does not
// promise that the back buffer keeps its content after SDL_RenderPresent.
void Presenter::presentWithRenderer(const VgaRect& changed) {
    if (!changed.empty()) {
        const SDL_Rect rect{changed.x, changed.y, changed.w, changed.h};
        // The first changed pixel within the full image: x = 8, y = 16 is pixel 16 * 720 + 8 =
        // 11528. The pitch passed below is therefore a full image row, not the width of the
        // rectangle.
        const VgaPixel* first = rasteriser_.pixels() + changed.y * kVgaWidth + changed.x;
        SDL_UpdateTexture(image_, &rect, first, kVgaWidth * static_cast<int>(sizeof(VgaPixel)));
    }
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    layout_ = layoutFor(width, height);
    const VgaPixel border = rasteriser_.border();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(border >> 16), static_cast<Uint8>(border >> 8),
                           static_cast<Uint8>(border), 255);
    const SDL_Rect band{layout_.bandX, layout_.bandY, layout_.bandW, layout_.bandH};
    SDL_RenderFillRect(renderer_, &band);
    drawImage();
    SDL_RenderPresent(renderer_);
}

void Presenter::presentOnSurface(const VgaRect& changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
    if (!xrgbSurface(surface)) return;
    // The fitted size can only narrow the surface: 1280 asked for on a surface 1920 wide gives
    // 1280, and 0 leaves 1920.
    const int width = fitW_ > 0 ? std::min(fitW_, surface->w) : surface->w;
    const int height = fitH_ > 0 ? std::min(fitH_, surface->h) : surface->h;
    const WindowLayout layout = layoutFor(width, height);
    const VgaPixel border = rasteriser_.border();
    // Drawing only a part relies on the rest of the surface still being right. A lost window, a
    // picture moved or resized, or a new border colour breaks that, so each of them forces a full
    // draw.
    const bool whole = whole_ || !scale_ || layout.w != layout_.w || layout.h != layout_.h || layout.x != layout_.x ||
                       layout.y != layout_.y || border != drawnBorder_;
    layout_ = layout;
    if (!scale_ || scale_->layout().w != layout.w || scale_->layout().h != layout.h) scale_.emplace(layout);
    // part is counted from the picture's top left corner, not the window's. The layout's offset is
    // added for origin and again for the update rectangle: part.x = 16 with layout.x = 40 is
    // window column 56.
    const VgaRect part = whole ? VgaRect{0, 0, layout.w, layout.h} : scale_->outputOf(changed);
    if (part.empty()) return;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (whole) {
        SDL_FillRect(surface, nullptr, 0);
        const SDL_Rect band{layout.bandX, layout.bandY, layout.bandW, layout.bandH};
        SDL_FillRect(surface, &band, border);
    }
    // SDL gives the pitch in bytes, and it may be more than the width needs; 7680 bytes are 1920
    // pixels.
    const int pitch = surface->pitch / 4;
    auto* origin = static_cast<std::uint32_t*>(surface->pixels) + layout.y * pitch + layout.x;
    scale_->draw(rasteriser_.pixels(), part, origin, pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(window_);
    } else {
        const SDL_Rect rect{layout.x + part.x, layout.y + part.y, part.w, part.h};
        SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    }
    // Cleared only once the picture has been drawn: the early returns above leave a request from
    // invalidate() standing for the next present.
    whole_ = false;
    drawnBorder_ = border;
}

void Presenter::present(const ScreenImage& screen) {
    const VgaRect changed = rasteriser_.update(screen);
    if (renderer_ != nullptr) presentWithRenderer(changed);
    else presentOnSurface(changed);
}

}  // namespace rd
