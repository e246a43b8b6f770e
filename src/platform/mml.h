// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The subset of the PC Music Macro Language that the game's tunes use:
// O n, L n, T n, P [n], the notes A..G, dots, MN and ML; letters in either
// case, spaces ignored. Durations come out in exact speaker units.
#include <string_view>
#include <vector>

namespace rd {

struct MmlState {
    int octave = 4;
    int length = 4;
    int tempo = 120;
    bool legato = false;
    friend bool operator==(const MmlState&, const MmlState&) = default;
};

// One note or pause: a sounding part then a silent part (a pause sounds for 0
// units under legato and is two silent parts under normal articulation, so
// it keeps the same return point as a note).
struct MmlNote {
    double freqHz = 0.0;     // 0 for a pause
    int firstUnits = 0;      // the sounding part of a note; the first silent part of a pause
    int secondUnits = 0;     // the silent part
    int totalUnits() const { return firstUnits + secondUnits; }
    friend bool operator==(const MmlNote&, const MmlNote&) = default;
};

// W = floor(139825 / tempo), D = floor(W / n), dots add floor(D/2), floor(D/4)...
int mmlDurationUnits(int tempo, int length, int dots);
// 1193182 / floor(Dv / 2^octave); note is 0..11 from C.
double mmlPitchHz(int octave, int note);

// Parses one string, updating state as it goes. A command outside the subset
// or a value outside its range is a ProgrammingError naming the string and
// the position.
std::vector<MmlNote> parseMml(std::string_view mml, MmlState& state);

}  // namespace rd
