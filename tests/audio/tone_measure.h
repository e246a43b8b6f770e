// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reads notes back out of rendered samples, knowing nothing of the segments
// that made them: where each sound starts and ends, and the frequency of
// each note in it from its zero crossings.
#include <cmath>
#include <cstddef>
#include <vector>

namespace rd::test {

struct MeasuredNote {
    double startS = 0.0;
    double endS = 0.0;
    double freqHz = 0.0;
};

// A stretch of sound between exact silences.
struct SoundRun {
    std::size_t first = 0;  // first sample that is not 0
    std::size_t last = 0;   // last sample that is not 0
};

inline std::vector<SoundRun> soundRuns(const std::vector<float>& x, std::size_t minGap = 3) {
    std::vector<SoundRun> runs;
    std::size_t i = 0;
    while (i < x.size()) {
        while (i < x.size() && x[i] == 0.0f) ++i;
        if (i == x.size()) break;
        SoundRun run{i, i};
        std::size_t zeros = 0;
        for (; i < x.size() && zeros < minGap; ++i) {
            if (x[i] == 0.0f) {
                ++zeros;
            } else {
                zeros = 0;
                run.last = i;
            }
        }
        runs.push_back(run);
    }
    return runs;
}

// Zero crossings inside a run, in samples, linearly interpolated (exact on
// the straight edges of the synth's wave).
inline std::vector<double> crossings(const std::vector<float>& x, const SoundRun& run) {
    std::vector<double> at;
    for (std::size_t i = run.first; i < run.last; ++i) {
        const double a = x[i];
        const double b = x[i + 1];
        if (a != 0.0 && b != 0.0 && (a < 0.0) != (b < 0.0)) {
            at.push_back(static_cast<double>(i) + a / (a - b));
        } else if (b == 0.0 && i + 2 <= run.last && a != 0.0 && (a < 0.0) != (x[i + 2] < 0.0)) {
            at.push_back(static_cast<double>(i + 1));
        }
    }
    return at;
}

// Splits each run into notes where the spacing of the crossings changes
// (legato notes follow each other without silence) and dates each change
// from the two pitches, the wave's level going on across it.
inline std::vector<MeasuredNote> measureNotes(const std::vector<float>& x, double sampleRateHz) {
    std::vector<MeasuredNote> notes;
    for (const SoundRun& run : soundRuns(x)) {
        const std::vector<double> c = crossings(x, run);
        if (c.size() < 2) continue;
        // Runs of equal spacing: intervals [first, last] between c[k] and c[k+1].
        struct Spacing {
            std::size_t first, last;
            double halfPeriod;
        };
        std::vector<Spacing> spacings;
        for (std::size_t k = 0; k + 1 < c.size(); ++k) {
            const double d = c[k + 1] - c[k];
            if (!spacings.empty() && std::fabs(d - spacings.back().halfPeriod) < 1e-4 * d) {
                Spacing& s = spacings.back();
                s.last = k;
                s.halfPeriod = (c[k + 1] - c[s.first]) / static_cast<double>(k + 1 - s.first);
            } else {
                spacings.push_back({k, k, d});
            }
        }
        // A single odd spacing between two notes is the change of pitch.
        std::vector<Spacing> tones;
        for (const Spacing& s : spacings) {
            if (s.last > s.first || spacings.size() == 1) tones.push_back(s);
        }
        double start = static_cast<double>(run.first) - 0.5;
        for (std::size_t t = 0; t < tones.size(); ++t) {
            const double f = 0.5 / tones[t].halfPeriod;  // cycles per sample
            double end = static_cast<double>(run.last) + 0.5;
            if (t + 1 < tones.size()) {
                const double f2 = 0.5 / tones[t + 1].halfPeriod;
                const double last = c[tones[t].last + 1];
                const double next = c[tones[t].last + 2];
                // Half a cycle passes between the two crossings:
                // 0.5 = f (end - last) + f2 (next - end).
                end = (0.5 + f * last - f2 * next) / (f - f2);
            }
            notes.push_back({start / sampleRateHz, end / sampleRateHz, f * sampleRateHz});
            start = end;
        }
    }
    return notes;
}

}  // namespace rd::test
