// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The screen message: what changed between the screen a client was last
// sent and the screen now, the cells range-coded against what the client
// holds, with the width, palette and border when they changed. A whole
// screen is the same message with all of them, its cells told against a
// blank screen. The host keeps one ScreenImage per client (what it sent),
// never a queue: however many frames a slow client missed, one difference
// brings it up to date. A message depends on nothing but the two screens,
// so clients that hold the same screen can be sent the same bytes.
#include <cstdint>
#include <span>

#include "net/wire.h"
#include "platform/text_console.h"

namespace rd::net {

inline constexpr std::uint8_t kScreenWhole = 1;
inline constexpr std::uint8_t kScreenWidth = 2;
inline constexpr std::uint8_t kScreenPalette = 4;
inline constexpr std::uint8_t kScreenBorder = 8;

// The largest screen message: every host message fits in it. (A whole
// screen of 80 columns of noise codes to some 4.2 KB.)
inline constexpr std::size_t kMaxScreenMessage = 8192;

// What a screen message says besides its cells: a screen's number and time.
struct ScreenHeader {
    std::uint8_t flags = 0;
    std::uint32_t sequence = 0;
    double hostMs = 0;
};

// A difference tells its time as a step on the host's microsecond timeline.
std::int64_t hostMicros(double hostMs);

// Appends to `out` the message that turns `sent` (which came with
// `sentHeader`) into `now`, the screen `sequence` of host time `hostMs`;
// `sent` null (or another width) gives a whole screen. Gives false,
// appending nothing, when nothing changed and no whole screen was asked.
bool encodeScreen(const ScreenImage* sent, const ScreenHeader& sentHeader, const ScreenImage& now, std::uint32_t sequence,
                  double hostMs, Bytes& out);

// Applies a screen message to `screen`, whose own header is `header` (a
// difference counts from it), and gives the message's header there; false
// (`screen` and `header` unchanged) when the message is not a well-formed
// screen message for it: a first message that is not whole, a width change
// that is not whole, a colour beyond 63, a step of no screens, a cell said
// to change into what it was, bytes left over.
bool applyScreen(std::span<const std::uint8_t> message, ScreenImage& screen, bool haveScreen, ScreenHeader& header);

}  // namespace rd::net
