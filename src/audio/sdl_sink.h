// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The speaker on a real audio device, through SDL2's audio subsystem alone
// (no window, no event loop, no signal handlers of SDL's).
//
// The game thread hands segments over under a mutex that the audio thread
// holds only long enough to take them; the audio thread renders them with
// the square synth on the device's own clock, mapped onto host time by a
// DeviceClock. The game never waits for the device: a missing, slow or
// stalled device costs sound, never time.
//
// Mono 32-bit float at 48 kHz in buffers of 256 frames (5.3 ms). The
// device renders host time `lag` (one buffer plus a 5 ms margin, 10.3 ms)
// in the past, and SDL's own buffer adds one more, so a tone is heard about
// 16 ms after the game starts it, plus whatever the sound server adds.
//
// The request is a power of two because SDL rounds any other up to one for
// the drivers that want it (the dummy driver among them) without growing
// the buffer it allocated for the request: the callback would be told of
// 256 frames in a buffer of 240. Whatever SDL says it opened, the callback
// writes exactly the bytes it is handed and no more. (SDL's disk and dummy
// drivers sleep a buffer's length in whole milliseconds, 5 ms for 5.3: they
// ask some 4% fast, which the DeviceClock tracks.)
//
// A device that is open costs a wake-up of SDL's audio thread and a trip
// through the sound server every buffer, silence or not, and pausing it in
// SDL only makes SDL write the silence itself. So after kRestSeconds
// without a tone a keeper thread of the sink closes the device, and the
// next tone has it open it again (a few milliseconds on a sound server, on
// the keeper's thread; the device then renders `lag` behind as always, so
// the tone starts on time).
#include <condition_variable>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/device_clock.h"
#include "audio/square_synth.h"
#include "platform/audio_sink.h"
#include "platform/pit_time.h"

namespace rd {

class SdlSink : public AudioSink {
  public:
    static constexpr int kSampleRateHz = 48000;
    static constexpr int kBufferFrames = 256;
    // Segments kept while the device does not ask for any (it is stalled);
    // the oldest go first.
    static constexpr std::size_t kInboxLimit = 4096;

    // How long closing waits, at most, for the last tone to play out.
    static constexpr double kCloseWaitSeconds = 0.25;
    // What the output may hold after SDL's buffer (the sound server's share).
    static constexpr double kServerSeconds = 0.03;
    // Silence after which the device is closed until the next tone.
    static constexpr double kRestSeconds = 2.0;

    // Opens the default output and starts it; nullptr when there is none,
    // with SDL's reason in *whyNot when given. Neither SDL nor the sound
    // libraries below it print anything meanwhile. now is read on the audio
    // thread too.
    static std::unique_ptr<SdlSink> open(std::function<Pit()> now, std::string* whyNot = nullptr);
    // Lets the last tone play out before closing: cut off mid-wave it clicks.
    ~SdlSink() override;
    SdlSink(const SdlSink&) = delete;
    SdlSink& operator=(const SdlSink&) = delete;

    void schedule(const ToneSegment& segment) override;

    const std::string& driverName() const { return driver_; }
    std::size_t bufferFrames() const { return bufferFrames_; }
    // Host time between a segment's start and its first sample entering
    // SDL's buffer.
    double lagSeconds() const { return clock_.lagSeconds(); }
    // lag plus SDL's buffer: the latency asked of SDL, before the server's.
    double latencySeconds() const { return lagSeconds() + static_cast<double>(bufferFrames_) / kSampleRateHz; }
    // Jumps of the clock mapping after stalls (read on the game thread; a
    // rough figure for the tools).
    std::uint64_t resyncs() const { return resyncs_.load(); }

    // The device's request for `frames` samples (audio thread).
    void fill(float* out, std::size_t frames);
    // Requests the device has made so far, and the samples among them
    // that were not silent (any thread).
    std::uint64_t fills() const { return fills_.load(); }
    std::uint64_t soundingFrames() const { return soundingFrames_.load(); }
    // The device is closed for a rest; the next tone opens it again.
    bool resting() const { return resting_.load(); }

  private:
    explicit SdlSink(std::function<Pit()> now);
    // Opens the device and starts it, with a new mapping of its clock
    // (never while it is open); its buffer in frames, 0 when it failed.
    std::size_t openDevice(std::string* whyNot);
    void closeDevice();
    // The keeper thread: closes the device after kRestSeconds of silence,
    // opens it again for the next tone.
    void keep();

    std::function<Pit()> now_;
    std::uint32_t device_ = 0;  // the keeper's once the keeper runs
    std::size_t bufferFrames_ = kBufferFrames;  // as the first opening gave it
    std::string driver_;

    std::mutex inboxMutex_;
    std::vector<ToneSegment> inbox_;               // game thread -> audio thread
    std::atomic<Pit> lastToneEnd_{-kPitPerDay};    // written under inboxMutex_; long ago until a tone comes
    std::atomic<bool> resting_{false};             // written under inboxMutex_ and keeperMutex_
    std::atomic<Pit> renderedTo_{0};  // host time the device has been given, written by the audio thread

    std::mutex keeperMutex_;
    std::condition_variable keeperWake_;
    bool toneWhileResting_ = false;
    bool stopping_ = false;
    std::thread keeper_;

    // Audio thread only.
    std::vector<ToneSegment> taken_;
    SquareSynth synth_;
    DeviceClock clock_;
    std::atomic<std::uint64_t> resyncs_{0};
    std::atomic<std::uint64_t> fills_{0};
    std::atomic<std::uint64_t> soundingFrames_{0};
};

}  // namespace rd
