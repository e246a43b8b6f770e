// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Time on the imaginary PC is counted in ticks of the 8253 timer's input
// clock, 1193182 per second. Every other unit of the game is a whole
// multiple of it, so time never needs rounding:
//   a speaker unit (the MML duration quantum) is 2048 ticks, about 1.716 ms;
//   a clock tick (the time-of-day counter)    is 65536 ticks, about 54.9 ms.
#include <cstdint>

namespace rd {

using Pit = std::int64_t;

inline constexpr Pit kPitHz = 1193182;
inline constexpr Pit kPitPerUnit = 2048;
inline constexpr Pit kPitPerClockTick = 65536;
inline constexpr Pit kClockTicksPerDay = 0x1800B0;  // 1573040, the BIOS midnight wrap
inline constexpr Pit kPitPerDay = kClockTicksPerDay * kPitPerClockTick;

// Host time at which the PC's time-of-day counter next ticks after host
// time t, on a host whose time 0 fell midnightOffset ticks after midnight.
constexpr Pit nextClockTickAt(Pit midnightOffset, Pit t) {
    const Pit absolute = midnightOffset + t;
    return (absolute / kPitPerClockTick + 1) * kPitPerClockTick - midnightOffset;
}

constexpr Pit unitsToPit(std::int64_t units) { return units * kPitPerUnit; }
constexpr double pitToSeconds(Pit t) { return static_cast<double>(t) / static_cast<double>(kPitHz); }
// Exact conversions without overflow for any time of the next 290 years:
// split into whole seconds and the rest.
constexpr Pit nanosToPit(std::int64_t ns) {
    return (ns / 1000000000) * kPitHz + ((ns % 1000000000) * kPitHz) / 1000000000;
}
// Rounded up, so that a wait until the result never returns early.
constexpr std::int64_t pitToNanos(Pit t) {
    return (t / kPitHz) * 1000000000 + ((t % kPitHz) * 1000000000 + kPitHz - 1) / kPitHz;
}

}  // namespace rd
