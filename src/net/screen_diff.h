#pragma once
// The screen message: what changed between the screen a client was last
// sent and the screen now, as runs of cells, with the width, palette and
// border when they changed. A whole screen is the same message with all of
// them and every cell. The host keeps one ScreenImage per client (what it
// sent), never a queue: however many frames a slow client missed, one
// difference brings it up to date.
#include <cstdint>
#include <span>

#include "net/wire.h"
#include "platform/text_console.h"

namespace rd::net {

inline constexpr std::uint8_t kScreenWhole = 1;
inline constexpr std::uint8_t kScreenWidth = 2;
inline constexpr std::uint8_t kScreenPalette = 4;
inline constexpr std::uint8_t kScreenBorder = 8;

// A whole screen at 80 columns: the largest screen message.
inline constexpr std::size_t kMaxScreenMessage = 1 + 1 + 4 + 8 + 1 + 16 + 1 + 2 + 4 + 2 * kRows * kMaxCols;

// Appends to `out` the message that turns `sent` into `now`; `sent` null
// (or another width) gives a whole screen. Gives false, appending
// nothing, when nothing changed and no whole screen was asked.
bool encodeScreen(const ScreenImage* sent, const ScreenImage& now, std::uint32_t sequence, double hostMs, Bytes& out);

// What a screen message said besides its cells.
struct ScreenHeader {
    std::uint8_t flags = 0;
    std::uint32_t sequence = 0;
    double hostMs = 0;
};

// Applies a screen message to `screen`; false (and `screen` unchanged)
// when the message is not a well-formed screen message for it: a first
// message that is not whole, a width change that is not whole, runs out of
// order, overlapping or past the end, a colour beyond 63, bytes left over.
bool applyScreen(std::span<const std::uint8_t> message, ScreenImage& screen, bool haveScreen, ScreenHeader* header = nullptr);

}  // namespace rd::net
