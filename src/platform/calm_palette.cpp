// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/calm_palette.h"

namespace rd {

namespace {
bool samePalette(const ScreenImage& image, const Palette& palette, std::uint8_t border) {
    return image.palette == palette && image.border == border;
}
}  // namespace

const ScreenImage& CalmPalette::shown(const ScreenImage& image, Pit now) {
    if (!started_) {
        palette_ = image.palette;
        border_ = image.border;
        changedAt_ = now;
        started_ = true;
    }
    // The first colours to differ from those shown are the next to show, so
    // a flash shorter than a hold is shown late and longer, never left out.
    if (!pending_ && !samePalette(image, palette_, border_)) pending_ = Pending{image.palette, image.border};
    if (pending_ && now - changedAt_ >= kHold) {
        palette_ = pending_->palette;
        border_ = pending_->border;
        changedAt_ = now;
        pending_.reset();
        if (!samePalette(image, palette_, border_)) pending_ = Pending{image.palette, image.border};
    }
    shown_ = image;
    shown_.palette = palette_;
    shown_.border = border_;
    return shown_;
}

std::optional<Pit> CalmPalette::due() const {
    if (!pending_) return std::nullopt;
    return changedAt_ + kHold;
}

}  // namespace rd
