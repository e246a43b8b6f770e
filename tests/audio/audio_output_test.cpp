// SPDX-License-Identifier: GPL-2.0-or-later
// Opening the sound output: a device when SDL has one, silence otherwise,
// and never a word on the terminal either way. Opening, handing over and
// closing are checked, and the device's requests on the drivers that
// headless machines use (under the sanitizer build, any write past SDL's
// buffer fails here).
#include "audio/audio_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "audio/sdl_sink.h"
#include "audio/silent_sink.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"

namespace rd {
namespace {

// What the code under test writes to file descriptor 2 (where the sound
// libraries below SDL write, bypassing stdio).
class CapturedStderr {
  public:
    CapturedStderr() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 2);
    }
    std::string text() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
        std::rewind(file_);
        std::string out;
        for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
        return out;
    }
    ~CapturedStderr() {
        if (saved_ >= 0) text();
        std::fclose(file_);
    }

  private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

class ScopedDriver {
  public:
    ScopedDriver(const char* driver, const char* file = nullptr) {
        ::setenv("SDL_AUDIODRIVER", driver, 1);
        if (file != nullptr) ::setenv("SDL_DISKAUDIOFILE", file, 1);
    }
    ~ScopedDriver() {
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
    }
};

Pit zero() { return 0; }

// Host time from now on, on the monotonic clock, as a real host keeps it.
std::function<Pit()> hostTimeFromNow() {
    const auto start = std::chrono::steady_clock::now();
    return [start] {
        return static_cast<Pit>(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() *
                                static_cast<double>(kPitHz));
    };
}

// Waits (20 s at most) for what the device's own thread does.
bool waitFor(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

TEST(OpenAudio, MuteGivesTheSilentSinkWithoutTouchingSdl) {
    const ScopedDriver driver("disk", "/nonexistent/dir/never-written.raw");
    CapturedStderr err;
    const auto sink = openAudio(true, zero);
    EXPECT_NE(dynamic_cast<SilentSink*>(sink.get()), nullptr);
    EXPECT_EQ(err.text(), "");
}

TEST(OpenAudio, FallsBackToSilenceQuietlyWhenThereIsNoDevice) {
    // A driver that does not exist, and ALSA, which on a machine without a
    // sound card fails with a page of complaints on stderr (and on one with
    // a card opens it: the output must stay quiet all the same).
    for (const char* name : {"no-such-driver", "alsa"}) {
        SCOPED_TRACE(name);
        const ScopedDriver driver(name);
        CapturedStderr err;
        {
            const auto sink = openAudio(false, zero);
            ASSERT_NE(sink, nullptr);
            if (std::string(name) == "no-such-driver") {
                EXPECT_NE(dynamic_cast<SilentSink*>(sink.get()), nullptr);
            }
            sink->schedule({440.0, -2000, -1000});  // long over: closing need not wait for it
        }
        EXPECT_EQ(err.text(), "");
    }
}

// Why there is no sound, in SDL's words, for the program to tell once the
// terminal is back; nothing when sound was not wanted or a device opened.
TEST(OpenAudio, SaysWhyThereIsNoDeviceOnlyWhenSoundWasWanted) {
    const std::string path = ::testing::TempDir() + "rd_audio_reason.raw";
    struct Case {
        const char* driver;
        bool mute;
        bool reason;
    };
    for (const Case c : {Case{"rd-no-such-driver", false, true}, Case{"rd-no-such-driver", true, false},
                         Case{"disk", false, false}}) {
        SCOPED_TRACE(std::string(c.driver) + (c.mute ? " muted" : ""));
        const ScopedDriver driver(c.driver, path.c_str());
        std::string why;
        const auto sink = openAudio(c.mute, zero, &why);
        ASSERT_NE(sink, nullptr);
        if (c.reason) {
            EXPECT_NE(why.find("rd-no-such-driver"), std::string::npos) << why;
        } else {
            EXPECT_EQ(why, "");
        }
    }
    std::remove(path.c_str());
}

TEST(OpenAudio, OpensSdlsDiskDriverWithTheConfiguredLatencyAndNoNoise) {
    const std::string path = ::testing::TempDir() + "rd_audio_disk.raw";
    const ScopedDriver driver("disk", path.c_str());
    CapturedStderr err;
    {
        const auto sink = openAudio(false, zero);
        auto* device = dynamic_cast<SdlSink*>(sink.get());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->driverName(), "disk");
        EXPECT_EQ(device->bufferFrames(), static_cast<std::size_t>(SdlSink::kBufferFrames));
        EXPECT_LE(device->latencySeconds(), 0.025);
        // Handing over never waits for the device (tones long over, so that
        // closing need not wait for them either).
        for (int i = 0; i < 10000; ++i) device->schedule({440.0, i * 100 - kPitHz, i * 100 + 50 - kPitHz});
    }
    EXPECT_EQ(err.text(), "");
    std::remove(path.c_str());
}

// SDL's dummy driver (headless machines, many CI set-ups) and its disk
// driver each have their own idea of the buffer; the sink asks for a power
// of two, which both keep, and renders into whatever buffer it is handed,
// tones and silence alike.
TEST(OpenAudio, TheDeviceIsFedOnTheDriversOfHeadlessMachines) {
    const std::string path = ::testing::TempDir() + "rd_audio_fed.raw";
    for (const char* name : {"dummy", "disk"}) {
        SCOPED_TRACE(name);
        const ScopedDriver driver(name, path.c_str());
        const auto now = hostTimeFromNow();
        const auto sink = openAudio(false, now);
        auto* device = dynamic_cast<SdlSink*>(sink.get());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->driverName(), name);
        const std::size_t frames = device->bufferFrames();
        EXPECT_EQ(frames, static_cast<std::size_t>(SdlSink::kBufferFrames));
        EXPECT_EQ(frames & (frames - 1), 0u) << frames << " frames: a power of two";
        // A tone over the next half second, then silence.
        device->schedule({440.0, now(), now() + kPitHz / 2});
        EXPECT_TRUE(waitFor([&] { return device->fills() >= 100; })) << "the device asks for a buffer every few milliseconds";
    }
    std::remove(path.c_str());
}

// Nothing sounding for a while, the device is closed (an open one costs a
// request every buffer, silence or not); the next tone opens it again and
// is heard whole, from its start.
TEST(OpenAudio, TheDeviceRestsInSilenceAndTheNextToneStartsOnTime) {
    const ScopedDriver driver("dummy");
    const auto now = hostTimeFromNow();
    const auto sink = openAudio(false, now);
    auto* device = dynamic_cast<SdlSink*>(sink.get());
    ASSERT_NE(device, nullptr);
    const Pit toneEnd = now() + kPitHz / 10;
    device->schedule({440.0, now(), toneEnd});
    ASSERT_TRUE(waitFor([&] { return device->soundingFrames() > 0; })) << "the first tone sounds";
    ASSERT_TRUE(waitFor([&] { return device->resting(); })) << "the device rests";
    EXPECT_GE(pitToSeconds(now() - toneEnd), SdlSink::kRestSeconds) << "not before its time";

    // A 200 ms tone from 30 ms on: all of it is rendered, once the device is back.
    const std::uint64_t before = device->soundingFrames();
    const Pit second = now() + kPitHz * 3 / 100;
    device->schedule({440.0, second, second + kPitHz / 5});
    ASSERT_TRUE(waitFor([&] { return !device->resting() && pitToSeconds(now() - second) > 0.3; }));
    const double heard = static_cast<double>(device->soundingFrames() - before) / SdlSink::kSampleRateHz;
    // The drivers' own clocks run some 4% fast, and the mapping follows them.
    EXPECT_NEAR(heard, 0.2, 0.02) << "seconds of the tone rendered";
}

TEST(OpenAudio, SdlLeavesTheSignalsToTheGame) {
    const std::string path = ::testing::TempDir() + "rd_audio_signals.raw";
    const ScopedDriver driver("disk", path.c_str());
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    const auto sink = openAudio(false, zero);
    struct sigaction during {};
    ::sigaction(SIGINT, nullptr, &during);
    EXPECT_EQ(during.sa_handler, before.sa_handler);
    std::remove(path.c_str());
}

// The timing lives in the Speaker: the same tunes take the same host time
// whatever sink listens, or none.
TEST(OpenAudio, TheSinkNeverChangesTheGamesTiming) {
    auto run = [](AudioSink* sink) {
        VirtualHost host;
        Machine m(host, sink);
        std::vector<Pit> returns;
        for (int frame = 1; frame <= 60; ++frame) {
            m.speaker.sound(100.0 * frame - 36.0, 0.5);
            m.speaker.play("p64");
            returns.push_back(host.now());
        }
        m.speaker.play("t240l64o3c");
        m.speaker.play("gt120");
        returns.push_back(host.now());
        return returns;
    };
    SilentSink silent;
    RecordingSink recording;
    const auto reference = run(nullptr);
    EXPECT_EQ(run(&silent), reference);
    EXPECT_EQ(run(&recording), reference);
}

}  // namespace
}  // namespace rd
