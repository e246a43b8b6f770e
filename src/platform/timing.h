// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Helpers that the screens share.
namespace rd {

class Clock;
class Keyboard;

// 1 when more than limit seconds have passed since the clock read t0,
// across midnight; otherwise 0. Single precision, as the clock is.
int secondsPassed(const Clock& clock, float limit, float t0);

// Throws away every waiting key; never waits for one.
void flushKeyboard(Keyboard& keyboard);

}  // namespace rd
