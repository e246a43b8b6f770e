// SPDX-License-Identifier: GPL-2.0-or-later
// rd_beep: the game's sounds on the real audio device, for a person to hear
// and for measuring the sound path by hand (no part of the tests).
//
//   rd_beep              plays them on the default output, in real time
//   rd_beep --disk FILE  the same through SDL's disk driver, which writes the
//                        device's samples (32-bit float, mono, 48 kHz) to FILE
//   rd_beep --wav FILE   renders them offline with the same synth to a
//                        16-bit WAV, in no time
//
// With --disk or --wav it lists every tone (start s, length s, Hz) on
// stdout, so the samples can be checked against the timeline, e.g. with sox.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "audio/sdl_sink.h"
#include "audio/square_synth.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "platform/headless_host.h"

namespace {

using rd::Pit;

struct Sound {
    const char* name;
    std::function<void(rd::Speaker&, rd::Host&)> play;
};

// Every kind of sound the game makes, in the order a round meets them.
const std::vector<Sound>& sounds() {
    static const std::vector<Sound> list = {
        {"confirm", [](rd::Speaker& s, rd::Host&) { s.play("o4l16mncl8e.p64"); }},
        {"stage select", [](rd::Speaker& s, rd::Host&) {
             s.play("t120o3ml");
             for (int i = 0; i < 4; ++i) s.play("l64def");
             s.play("mn");
         }},
        {"countdown", [](rd::Speaker& s, rd::Host&) {
             for (int i = 0; i < 3; ++i) s.play("o3l4c");
             s.play("o3l4mlg.");
             s.play("o3l8mng");
         }},
        {"ticks with mice captured and the cat eating", [](rd::Speaker& s, rd::Host&) {
             for (int tick = 0; tick < 160; ++tick) {
                 if (tick % 5 == 0) {
                     s.play("t240l64o3c");
                     s.play("gt120");
                 }
                 if (tick % 40 == 17) {
                     s.play("t240l64o2g");
                     s.play("ct120");
                 }
                 s.play("p64");
             }
         }},
        {"curtain", [](rd::Speaker& s, rd::Host&) {
             for (int i = 0; i < 40; ++i) s.play("t200p64t120");
         }},
        {"round end", [](rd::Speaker& s, rd::Host&) {
             s.play("l16o3bagl4fp64");
             s.play("l16o3fgal4bp64");
         }},
        {"menu", [](rd::Speaker& s, rd::Host&) {
             s.play("o2mll64g");
             s.play("cdo1bagfdc");
             s.play("o1mll64g");
             s.play("cdo0bagfdc");
             s.play("mn");
         }},
        {"rain", [](rd::Speaker& s, rd::Host&) {
             for (int frame = 1; frame <= 60; ++frame) {
                 s.sound(100.0 * frame - 36.0, 0.5);
                 s.play("p64");
             }
         }},
        {"splash jingle", [](rd::Speaker& s, rd::Host&) {
             s.play("t200");
             for (int i = 0; i < 20; ++i) s.play("p64");
             s.play("t120l16o4cl4g");
         }},
    };
    return list;
}

// Passes the segments on and keeps the tones for the listing.
struct Listing : rd::AudioSink {
    rd::AudioSink* next = nullptr;
    std::vector<rd::ToneSegment> tones;
    void schedule(const rd::ToneSegment& s) override {
        if (s.freqHz > 0.0) tones.push_back(s);
        if (next != nullptr) next->schedule(s);
    }
};

void playAll(rd::Machine& m, bool tell) {
    for (const Sound& sound : sounds()) {
        if (tell) std::fprintf(stderr, "%s\n", sound.name);
        sound.play(m.speaker, m.host);
        m.speaker.play("p8");  // a breath between them
    }
    m.speaker.waitUntilSilent();
}

void list(const std::vector<rd::ToneSegment>& tones, double offsetS) {
    for (const rd::ToneSegment& t : tones) {
        std::printf("%.6f %.6f %.4f\n", rd::pitToSeconds(t.start) + offsetS, rd::pitToSeconds(t.end - t.start), t.freqHz);
    }
}

void put16(std::ofstream& out, std::uint16_t v) { out.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8)); }
void put32(std::ofstream& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

int renderWav(const std::string& path) {
    constexpr int rate = rd::SdlSink::kSampleRateHz;
    rd::SquareSynth synth(rate);
    struct ToSynth : rd::AudioSink {
        rd::SquareSynth* synth;
        void schedule(const rd::ToneSegment& s) override { synth->schedule(s); }
    } toSynth;
    toSynth.synth = &synth;
    Listing listing;
    listing.next = &toSynth;
    rd::VirtualHost host;
    rd::Machine m(host, &listing);
    playAll(m, false);

    const auto frames = static_cast<std::size_t>((rd::pitToSeconds(m.speaker.queueEnd()) + 0.05) * rate);
    std::vector<float> samples(frames);
    for (std::size_t k = 0; k < frames; k += rd::SdlSink::kBufferFrames) {
        const std::size_t n = std::min<std::size_t>(rd::SdlSink::kBufferFrames, frames - k);
        synth.render(samples.data() + k, n, static_cast<double>(k) * synth.nominalPitPerSample());
    }
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        std::fprintf(stderr, "rd_beep: cannot write %s\n", path.c_str());
        return 1;
    }
    const auto bytes = static_cast<std::uint32_t>(frames * 2);
    out.write("RIFF", 4);
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, bytes);
    for (float v : samples) put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0f))));
    list(listing.tones, 0.0);
    return out ? 0 : 1;
}

int playLive(const char* diskFile) {
    if (diskFile != nullptr) {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", diskFile, 1);
    }
    rd::HeadlessHost host;
    std::unique_ptr<rd::AudioSink> audio = rd::openAudio(false, [&host] { return host.now(); });
    auto* device = dynamic_cast<rd::SdlSink*>(audio.get());
    if (device == nullptr) {
        std::fprintf(stderr, "rd_beep: no audio device (the game would play in silence)\n");
        return 1;
    }
    std::fprintf(stderr, "driver %s, %zu frames a buffer, lag %.1f ms, latency %.1f ms before the server's\n",
                 device->driverName().c_str(), device->bufferFrames(), device->lagSeconds() * 1e3,
                 device->latencySeconds() * 1e3);
    Listing listing;
    listing.next = audio.get();
    rd::Machine m(host, &listing);
    // Let the device settle on its clock before the first note.
    host.waitUntil(host.now() + rd::kPitHz / 2);
    const Pit begin = host.now();
    playAll(m, true);
    host.waitUntil(host.now() + rd::kPitHz / 5);  // the last note through the device
    std::fprintf(stderr, "%.1f s played, %llu clock jumps\n", rd::pitToSeconds(host.now() - begin),
                 static_cast<unsigned long long>(device->resyncs()));
    if (diskFile != nullptr) list(listing.tones, 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string option = argc > 1 ? argv[1] : "";
    if (option == "--wav" && argc == 3) return renderWav(argv[2]);
    if (option == "--disk" && argc == 3) return playLive(argv[2]);
    if (argc == 1) return playLive(nullptr);
    std::fprintf(stderr, "usage: rd_beep [--wav FILE | --disk FILE]\n");
    return 2;
}
