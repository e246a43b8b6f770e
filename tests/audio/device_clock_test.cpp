// SPDX-License-Identifier: GPL-2.0-or-later
// The device's sample clock against host time, on simulated devices whose
// crystals run fast or slow and whose requests come early or late.
#include "audio/device_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>

#include "audio/square_synth.h"
#include "audio/tone_measure.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"

namespace rd {
namespace {

constexpr int kRate = 48000;
constexpr std::size_t kFrames = 256;

// A device that plays kRate x (1 + drift) samples a second of host time and
// asks for each buffer `ahead` seconds before playing it, give or take
// `jitter`.
struct SimulatedDevice {
    double drift = 0.0;
    double jitterS = 0.0;
    double aheadS = 0.010;
    std::mt19937 random{7};

    double playsAtS(std::uint64_t sample) const { return 1.0 + static_cast<double>(sample) / (kRate * (1.0 + drift)); }
    Pit requestAt(std::uint64_t sample) {
        std::uniform_real_distribution<double> noise(-jitterS, jitterS);
        return static_cast<Pit>((playsAtS(sample) - aheadS + noise(random)) * kPitHz);
    }
};

struct DriftCase {
    const char* name;
    double drift;
    double jitterS;
};

TEST(DeviceClock, StaysInPlaceForTenMinutesWhateverTheCrystal) {
    const DriftCase cases[] = {
        {"exact", 0.0, 0.0},
        {"fast crystal, jittery requests", 200e-6, 0.002},
        {"slow crystal, jittery requests", -200e-6, 0.002},
        {"SDL's disk driver, 1% slow", -0.01, 0.001},
    };
    for (const DriftCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDevice device{c.drift, c.jitterS};
        DeviceClock clock(kRate, kFrames);
        double worstLateS = 0.0, worstLatencyS = 0.0, bestLatencyS = 1e9, correctionSum = 0.0;
        std::uint64_t counted = 0;
        const std::uint64_t buffers = 10ull * 60 * kRate / kFrames;
        for (std::uint64_t b = 0; b < buffers; ++b) {
            const std::uint64_t sample = b * kFrames;
            const Pit now = device.requestAt(sample);
            const DeviceClock::Span span = clock.next(now, kFrames);
            if (b < 5 * kRate / kFrames) continue;  // settling
            // Everything the buffer renders must be host time that has passed,
            // or a segment could arrive after its samples were made.
            const double lastSampleAt = span.firstSampleAt + (kFrames - 1) * span.pitPerSample;
            worstLateS = std::max(worstLateS, (lastSampleAt - static_cast<double>(now)) / kPitHz);
            const double latencyS = device.playsAtS(sample) - span.firstSampleAt / kPitHz;
            worstLatencyS = std::max(worstLatencyS, latencyS);
            bestLatencyS = std::min(bestLatencyS, latencyS);
            correctionSum += clock.correction();
            ++counted;
        }
        EXPECT_EQ(clock.resyncs(), 0u);
        EXPECT_LE(worstLateS, 0.0);
        // A crystal that runs fast plays each sample for less host time.
        EXPECT_NEAR(correctionSum / static_cast<double>(counted), 1.0 / (1.0 + c.drift) - 1.0, 1e-5);
        // The latency is steady: no drift over the ten minutes.
        EXPECT_LT(worstLatencyS - bestLatencyS, 0.0015);
        // The mapping trails by drift x 0.5 s: nothing for a real crystal,
        // 5 ms for the disk driver's sleeps.
        if (std::fabs(c.drift) < 1e-3) {
            EXPECT_LE(worstLatencyS, 0.025);
        }
    }
}

TEST(DeviceClock, JumpsBackIntoPlaceAfterAStallOnly) {
    SimulatedDevice device{0.0, 0.0};
    DeviceClock clock(kRate, kFrames);
    std::uint64_t sample = 0;
    for (int b = 0; b < 1000; ++b, sample += kFrames) clock.next(device.requestAt(sample), kFrames);
    EXPECT_EQ(clock.resyncs(), 0u);
    // The device stops asking for 200 ms, then goes on from where it was.
    const Pit late = static_cast<Pit>(0.2 * kPitHz);
    const DeviceClock::Span span = clock.next(device.requestAt(sample) + late, kFrames);
    EXPECT_EQ(clock.resyncs(), 1u);
    EXPECT_NEAR(static_cast<double>(device.requestAt(sample) + late) - span.firstSampleAt, clock.lagSeconds() * kPitHz, 1.0);
    // A burst of requests at one instant (a device filling its buffer)
    // would render the future: the mapping is put back.
    const Pit now = device.requestAt(sample += kFrames) + late;
    for (int b = 0; b < 8; ++b) clock.next(now, kFrames);
    EXPECT_EQ(clock.resyncs(), 2u);
}

TEST(DeviceClock, LagIsOneBufferAndTheMargin) {
    const DeviceClock clock(kRate, kFrames, 0.005);
    EXPECT_NEAR(clock.lagSeconds(), 256.0 / 48000 + 0.005, 1e-9);
}

// The whole path of the device without the device: the game's tick loop with
// captures, rendered buffer by buffer on a drifting, jittery device clock for
// a minute; every note is heard at its pitch and for its length.
TEST(DeviceClock, AMinuteOfTicksOnADriftingDeviceKeepsEveryNote) {
    struct Sink : AudioSink {
        std::vector<ToneSegment> tones;
        void schedule(const ToneSegment& s) override {
            if (s.freqHz > 0.0) tones.push_back(s);
        }
    } sink;
    VirtualHost host;
    Machine m(host, &sink);
    const Pit lastAt = 60 * kPitHz;
    for (int tick = 0; host.now() < lastAt; ++tick) {
        if (tick % 7 == 0) {
            m.speaker.play("t240l64o3c");
            m.speaker.play("gt120");
        }
        host.advance(unitsToPit(5));  // the tick's own work
        m.speaker.play("p64");
    }

    SimulatedDevice device{150e-6, 0.002};
    DeviceClock clock(kRate, kFrames);
    SquareSynth synth(kRate);
    std::vector<float> x;
    std::size_t next = 0;
    for (std::uint64_t sample = 0; device.playsAtS(sample) < 62.0; sample += kFrames) {
        const Pit now = device.requestAt(sample) - kPitHz;  // the device starts a second before the game
        while (next < sink.tones.size() && sink.tones[next].start <= now) synth.schedule(sink.tones[next++]);
        const DeviceClock::Span span = clock.next(now, kFrames);
        x.resize(sample + kFrames);
        synth.render(x.data() + sample, kFrames, span.firstSampleAt, span.pitPerSample);
    }
    EXPECT_EQ(clock.resyncs(), 0u);

    const double deviceRate = kRate * (1.0 + device.drift);
    const std::vector<test::MeasuredNote> heard = test::measureNotes(x, deviceRate);
    ASSERT_EQ(heard.size(), sink.tones.size());
    double worstPitch = 0.0, worstLengthMs = 0.0, minLatency = 1e9, maxLatency = 0.0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const ToneSegment& t = sink.tones[i];
        worstPitch = std::max(worstPitch, std::fabs(heard[i].freqHz / t.freqHz - 1.0));
        worstLengthMs = std::max(worstLengthMs, 1e3 * std::fabs((heard[i].endS - heard[i].startS) - pitToSeconds(t.end - t.start)));
        const double latency = heard[i].startS - pitToSeconds(t.start);
        minLatency = std::min(minLatency, latency);
        maxLatency = std::max(maxLatency, latency);
    }
    // Pitches follow the device's crystal, 150 ppm fast here, as a
    // speaker's follow its timer's crystal.
    EXPECT_LT(worstPitch, 0.005);
    EXPECT_LT(worstLengthMs, 1.0);
    EXPECT_LT(maxLatency - minLatency, 0.002);
    std::cout << heard.size() << " notes: worst pitch error " << worstPitch * 1e6 << " ppm, worst length error "
              << worstLengthMs << " ms, latency " << minLatency * 1e3 << ".." << maxLatency * 1e3 << " ms\n";
}

}  // namespace
}  // namespace rd
