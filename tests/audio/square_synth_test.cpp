// SPDX-License-Identifier: GPL-2.0-or-later
// The rendered sound of the game's own tunes, played through the Speaker on
// the virtual host and rendered by the synth that the audio device uses,
// then read back from the samples alone.
#include "audio/square_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "audio/tone_measure.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"

namespace rd {
namespace {

constexpr int kRate = 48000;

// 1193182 / floor(Dv / 2^octave), from the PC's divisor table; written out
// here so that the test does not lean on the code it checks.
double pcPitchHz(const std::string& note) {
    static const std::array<std::pair<const char*, int>, 7> divisors = {
        {{"C", 18078}, {"D", 16070}, {"E", 14463}, {"F", 13559}, {"G", 12052}, {"A", 10847}, {"B", 9642}}};
    const int octave = note.back() - '0';
    for (const auto& [name, dv] : divisors) {
        if (note.substr(0, note.size() - 1) == name) return 1193182.0 / std::floor(dv / std::pow(2.0, octave));
    }
    ADD_FAILURE() << "no such note " << note;
    return 0.0;
}

// Feeds the synth and keeps the segments, as the device's sink would.
struct SynthSink : AudioSink {
    SquareSynth synth{kRate};
    RecordingSink record;
    void schedule(const ToneSegment& s) override {
        synth.schedule(s);
        record.schedule(s);
    }
};

struct Rendered {
    std::vector<float> samples;
    std::vector<ToneSegment> tones;
    const SquareSynth* synth = nullptr;
};

// Plays on a fresh machine, then renders from host time 0 to a little past
// the last note in buffers of the device's size.
Rendered playAndRender(const std::function<void(Speaker&)>& play, SynthSink& sink) {
    VirtualHost host;
    Machine m(host, &sink);
    play(m.speaker);
    const double endAt = static_cast<double>(m.speaker.queueEnd()) + 0.01 * kPitHz;
    const double step = sink.synth.nominalPitPerSample();
    Rendered out;
    out.samples.resize(static_cast<std::size_t>(endAt / step));
    for (std::size_t k = 0; k < out.samples.size(); k += 256) {
        const std::size_t n = std::min<std::size_t>(256, out.samples.size() - k);
        sink.synth.render(out.samples.data() + k, n, static_cast<double>(k) * step);
    }
    // A tone that goes on at the same pitch without a gap is one sound.
    for (const ToneSegment& t : sink.record.tones()) {
        if (!out.tones.empty() && out.tones.back().end == t.start && out.tones.back().freqHz == t.freqHz) {
            out.tones.back().end = t.end;
        } else {
            out.tones.push_back(t);
        }
    }
    out.synth = &sink.synth;
    return out;
}

struct TuneCase {
    const char* name;
    std::function<void(Speaker&)> play;
    std::vector<std::string> notes;  // or frequencies in Hz for sound()
    std::vector<double> soundHz = {};
};

const std::vector<TuneCase>& tuneCases() {
    static const std::vector<TuneCase> cases = {
        {"confirm", [](Speaker& s) { s.play("o4l16mncl8e.p64"); }, {"C4", "E4"}},
        {"mouse capture", [](Speaker& s) { s.play("t240l64o3c"); s.play("gt120"); }, {"C3", "G3"}},
        {"cat eats", [](Speaker& s) { s.play("t240l64o2g"); s.play("ct120"); }, {"G2", "C2"}},
        {"menu, legato", [](Speaker& s) { s.play("o2mll64g"); s.play("cdo1bagfdc"); },
         {"G2", "C2", "D2", "B1", "A1", "G1", "F1", "D1", "C1"}},
        {"menu, lowest octave", [](Speaker& s) { s.play("o1mll64g"); s.play("cdo0bagfdc"); },
         {"G1", "C1", "D1", "B0", "A0", "G0", "F0", "D0", "C0"}},
        // The legato G runs straight into the next one: one long G.
        {"countdown", [](Speaker& s) { s.play("o3l4c"); s.play("o3l4mlg."); s.play("o3l8mng"); }, {"C3", "G3"}},
        {"stage select", [](Speaker& s) { s.play("t120o3ml"); s.play("l64def"); }, {"D3", "E3", "F3"}},
        {"splash jingle", [](Speaker& s) { s.play("t200"); s.play("p64"); s.play("t120l16o4cl4g"); }, {"C4", "G4"}},
        {"round end", [](Speaker& s) { s.play("l16o3bagl4fp64"); s.play("l16o3fgal4bp64"); },
         {"B3", "A3", "G3", "F3", "F3", "G3", "A3", "B3"}},
        {"rain", [](Speaker& s) {
             for (int frame : {1, 2, 11, 30, 60}) {
                 s.sound(100.0 * frame - 36.0, 0.5);
                 s.play("p64");
             }
         },
         {}, {64.0, 164.0, 1064.0, 2964.0, 5964.0}},
    };
    return cases;
}

TEST(SquareSynth, GameTunesSoundAtThePcPitchesForTheirLengths) {
    double worstPitch = 0.0, worstStartMs = 0.0, worstLengthMs = 0.0;
    for (const TuneCase& c : tuneCases()) {
        SCOPED_TRACE(c.name);
        SynthSink sink;
        const Rendered r = playAndRender(c.play, sink);
        std::vector<double> expectHz;
        for (const std::string& n : c.notes) expectHz.push_back(pcPitchHz(n));
        expectHz.insert(expectHz.end(), c.soundHz.begin(), c.soundHz.end());

        const std::vector<test::MeasuredNote> heard = test::measureNotes(r.samples, kRate);
        ASSERT_EQ(heard.size(), expectHz.size());
        ASSERT_EQ(r.tones.size(), expectHz.size());
        for (std::size_t i = 0; i < heard.size(); ++i) {
            SCOPED_TRACE(i);
            const double pitchError = std::fabs(heard[i].freqHz / expectHz[i] - 1.0);
            const double startMs = 1e3 * (heard[i].startS - pitToSeconds(r.tones[i].start));
            const double lengthMs =
                1e3 * ((heard[i].endS - heard[i].startS) - pitToSeconds(r.tones[i].end - r.tones[i].start));
            EXPECT_LT(pitchError, 0.005) << heard[i].freqHz << " Hz, expected " << expectHz[i];
            EXPECT_LT(std::fabs(startMs), 1.0);
            EXPECT_LT(std::fabs(lengthMs), 1.0);
            worstPitch = std::max(worstPitch, pitchError);
            worstStartMs = std::max(worstStartMs, std::fabs(startMs));
            worstLengthMs = std::max(worstLengthMs, std::fabs(lengthMs));
        }
    }
    RecordProperty("worst_pitch_error_ppm", std::to_string(worstPitch * 1e6));
    RecordProperty("worst_start_error_ms", std::to_string(worstStartMs));
    RecordProperty("worst_length_error_ms", std::to_string(worstLengthMs));
    std::cout << "worst pitch error " << worstPitch * 1e6 << " ppm, start " << worstStartMs << " ms, length "
              << worstLengthMs << " ms\n";
}

// The largest step between neighbouring samples in [from, to).
double largestStep(const std::vector<float>& x, std::ptrdiff_t from, std::ptrdiff_t to) {
    from = std::max<std::ptrdiff_t>(from, 1);
    to = std::min<std::ptrdiff_t>(to, static_cast<std::ptrdiff_t>(x.size()));
    double step = 0.0;
    for (std::ptrdiff_t i = from; i < to; ++i) step = std::max(step, std::fabs(double(x[i]) - double(x[i - 1])));
    return step;
}

TEST(SquareSynth, NoteEdgesStepNoMoreThanTheWavesOwnEdges) {
    const std::ptrdiff_t window = 16;  // samples either side of an edge, past the 7-sample ramp
    for (const TuneCase& c : tuneCases()) {
        SCOPED_TRACE(c.name);
        SynthSink sink;
        const Rendered r = playAndRender(c.play, sink);
        const double perSample = kPitHz / static_cast<double>(kRate);
        for (std::size_t i = 0; i < r.tones.size(); ++i) {
            SCOPED_TRACE(i);
            const auto start = static_cast<std::ptrdiff_t>(static_cast<double>(r.tones[i].start) / perSample);
            const auto end = static_cast<std::ptrdiff_t>(static_cast<double>(r.tones[i].end) / perSample);
            const double inside = largestStep(r.samples, start + window, end - window);
            // The wave's edges are the steepest thing in it, at the synth's slope.
            EXPECT_NEAR(inside, r.synth->edgeStep(r.tones[i].freqHz), 1e-3 * inside);
            // A legato neighbour may be the steeper one.
            double allowed = inside;
            if (i > 0 && r.tones[i - 1].end == r.tones[i].start) allowed = std::max(allowed, r.synth->edgeStep(r.tones[i - 1].freqHz));
            if (i + 1 < r.tones.size() && r.tones[i + 1].start == r.tones[i].end) {
                allowed = std::max(allowed, r.synth->edgeStep(r.tones[i + 1].freqHz));
            }
            EXPECT_LE(largestStep(r.samples, start - window, start + window), allowed * (1 + 1e-6));
            EXPECT_LE(largestStep(r.samples, end - window, end + window), allowed * (1 + 1e-6));
        }
    }
}

TEST(SquareSynth, SilenceIsExactlyZero) {
    for (const TuneCase& c : tuneCases()) {
        SCOPED_TRACE(c.name);
        SynthSink sink;
        const Rendered r = playAndRender(c.play, sink);
        const double perSample = kPitHz / static_cast<double>(kRate);
        // A sound may begin one sample early (its rising ramp starts between
        // samples) and slides out over half an edge after its end.
        std::vector<bool> near(r.samples.size(), false);
        for (const ToneSegment& t : r.tones) {
            const auto from = static_cast<std::size_t>(static_cast<double>(t.start) / perSample);
            const auto to = std::min(r.samples.size(), static_cast<std::size_t>(static_cast<double>(t.end) / perSample +
                                                                                  SquareSynth::kEdgeSeconds * kRate + 2));
            std::fill(near.begin() + static_cast<std::ptrdiff_t>(from), near.begin() + static_cast<std::ptrdiff_t>(to), true);
        }
        std::size_t silent = 0;
        for (std::size_t i = 0; i < r.samples.size(); ++i) {
            if (near[i]) continue;
            ++silent;
            ASSERT_EQ(r.samples[i], 0.0f) << "sample " << i;
        }
        EXPECT_GT(silent, 0u);
    }
}

TEST(SquareSynth, ASteadyToneIsSquareAtMinus12DbfsWithoutDc) {
    SquareSynth synth(kRate);
    const double hz = 1193182.0 / 2259;  // C of octave 3
    synth.schedule({hz, 0, kPitHz});
    std::vector<float> x(kRate);
    synth.render(x.data(), x.size(), 0.0);
    const double peak = *std::max_element(x.begin(), x.end());
    EXPECT_NEAR(20.0 * std::log10(peak), -12.0, 0.1);
    EXPECT_FLOAT_EQ(*std::min_element(x.begin(), x.end()), -peak);
    // Whole periods only: from the first rising crossing to the last.
    const test::SoundRun run{0, x.size() - 1};
    const std::vector<double> c = test::crossings(x, run);
    const std::size_t periods = (c.size() - 1) / 2;
    double sum = 0.0;
    const auto from = static_cast<std::size_t>(std::ceil(c.front()));
    const auto to = static_cast<std::size_t>(std::ceil(c[2 * periods]));
    for (std::size_t i = from; i < to; ++i) sum += x[i];
    EXPECT_LT(std::fabs(sum / static_cast<double>(to - from)), 1e-3 * peak);
    // Flat tops: most samples sit at the full level.
    const auto flat = std::count_if(x.begin(), x.end(), [&](float v) { return std::fabs(v) == static_cast<float>(peak); });
    EXPECT_GT(flat, static_cast<std::ptrdiff_t>(x.size() * 8 / 10));
}

// The device renders in buffers of whatever size it asks for while the game
// schedules segments just before they begin: the sound must not depend on
// either.
TEST(SquareSynth, StreamingGivesTheSameSamplesAsOneRender) {
    SynthSink whole;
    const Rendered reference = playAndRender([](Speaker& s) { s.play("o2mll64g"); s.play("cdo1bagfdc"); s.play("mnl16o3bagl4fp64"); }, whole);

    SquareSynth synth(kRate);
    std::vector<float> x(reference.samples.size());
    const double step = synth.nominalPitPerSample();
    std::size_t next = 0;
    const std::size_t sizes[] = {1, 7, 256, 1000, 3};
    for (std::size_t k = 0, i = 0; k < x.size(); ++i) {
        const std::size_t n = std::min(sizes[i % 5], x.size() - k);
        const double endAt = static_cast<double>(k + n) * step;
        while (next < reference.tones.size() && static_cast<double>(reference.tones[next].start) < endAt) {
            synth.schedule(reference.tones[next++]);
        }
        synth.render(x.data() + k, n, static_cast<double>(k) * step);
        k += n;
    }
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], reference.samples[i], 1e-5) << "sample " << i;
}

TEST(SquareSynth, ALateToneStartsWhereRenderingIsWithoutAClick) {
    SquareSynth synth(kRate);
    const double step = synth.nominalPitPerSample();
    std::vector<float> x(2000);
    synth.render(x.data(), 1000, 0.0);
    const double hz = 440.0;
    synth.schedule({hz, 10000, 60000});  // began at sample 402, before it arrived
    synth.render(x.data() + 1000, 1000, 1000 * step);
    EXPECT_EQ(x[999], 0.0f);
    EXPECT_LE(largestStep(x, 990, 1020), synth.edgeStep(hz) * (1 + 1e-6));
    EXPECT_NE(x[1001], 0.0f);
}

TEST(SquareSynth, TonesThatEndedBeforeTheyArrivedAreDropped) {
    SquareSynth synth(kRate);
    std::vector<float> x(1000);
    synth.render(x.data(), 500, 0.0);
    synth.schedule({440.0, 100, 5000});
    synth.render(x.data() + 500, 500, 500 * synth.nominalPitPerSample());
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(synth.queued(), 0u);
}

TEST(SquareSynth, SteppingBackInTimeHoldsTheLevelInsteadOfJumping) {
    SquareSynth synth(kRate);
    const double step = synth.nominalPitPerSample();
    const double hz = 300.0;
    synth.schedule({hz, 0, kPitHz});
    std::vector<float> x(3000);
    synth.render(x.data(), 1000, 0.0);
    synth.render(x.data() + 1000, 2000, 700 * step);  // 300 samples back
    EXPECT_LE(largestStep(x, 1, 3000), synth.edgeStep(hz) * (1 + 1e-6));
    EXPECT_EQ(x[1000], x[999]);
}

}  // namespace
}  // namespace rd
