// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/sdl_sink.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace rd {

namespace {

// The sound libraries under SDL (ALSA above all) write their complaints
// straight to file descriptor 2 when there is no device; on the game's
// terminal that would be garbage on the screen. While SDL opens or closes
// the device, descriptor 2 goes to /dev/null.
class QuietStderr {
  public:
    // Flushes first, so that text already buffered for standard error still reaches the real one.
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Redirects only when the original was saved, since the destructor could not put it back
        // otherwise.
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        // What stdio buffered meanwhile goes to /dev/null too, which is why this comes before the
        // restore.
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor a second time.
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

void SDLCALL discardLog(void*, int, SDL_LogPriority, const char*) {}

// Call it right after the SDL call that failed, since a later one may replace SDL's error text.
void keepReason(std::string* whyNot) {
    if (whyNot == nullptr) return;
    const char* reason = SDL_GetError();
    *whyNot = reason != nullptr && *reason != '\0' ? reason : "SDL gave no reason";
}

// The buffer is `len` bytes, whatever SDL said it opened.
void SDLCALL deviceCallback(void* sink, Uint8* stream, int len) {
    if (len <= 0) return;
    // SDL counts in bytes and fill() in mono float samples: 4096 bytes are 1024 frames.
    static_cast<SdlSink*>(sink)->fill(reinterpret_cast<float*>(stream),
                                      static_cast<std::size_t>(len) / sizeof(float));
}

}  // namespace

SdlSink::SdlSink(std::function<Pit()> now)
    : now_(std::move(now)), synth_(kSampleRateHz), clock_(kSampleRateHz, kBufferFrames) {
    // Both are reserved because fill() swaps them, so each takes its turn as the inbox.
    inbox_.reserve(256);
    taken_.reserve(256);
}

std::unique_ptr<SdlSink> SdlSink::open(std::function<Pit()> now, std::string* whyNot) {
    {
        QuietStderr quiet;
        SDL_LogSetOutputFunction(discardLog, nullptr);
        // The terminal host owns SIGINT and SIGTERM; SDL must not take them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "RATTLEDASH");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "PC speaker");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            keepReason(whyNot);
            return nullptr;
        }
    }
    std::unique_ptr<SdlSink> sink(new SdlSink(std::move(now)));
    sink->bufferFrames_ = sink->openDevice(whyNot);
    if (sink->bufferFrames_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    if (const char* driver = SDL_GetCurrentAudioDriver()) sink->driver_ = driver;
    // Started last, once the device is open and the fields are set. The raw pointer holds because
    // the destructor joins this thread before the members go.
    sink->keeper_ = std::thread([s = sink.get()] { s->keep(); });
    return sink;
}

// Returns the buffer size in frames, or 0 when no device opened. Used by open() first and by the
// keeper thread after each rest.
std::size_t SdlSink::openDevice(std::string* whyNot) {
    QuietStderr quiet;
    SDL_AudioSpec want{};
    want.freq = kSampleRateHz;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kBufferFrames;
    want.callback = deviceCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // SDL converts to whatever the device takes; only the buffer size may
    // differ from what is asked for.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) {
        keepReason(whyNot);
        return 0;
    }
    device_ = device;
    // SDL opens a device paused, so the callback is not yet running and the clock can be replaced
    // without a lock. The new clock is unplaced and takes its position from the first request.
    clock_ = DeviceClock(kSampleRateHz, have.samples);
    SDL_PauseAudioDevice(device, 0);
    // At least 1, because 0 means failure to the callers.
    return have.samples > 0 ? have.samples : 1;
}

void SdlSink::closeDevice() {
    QuietStderr quiet;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
}

// The keeper thread's loop. It closes the device once kRestSeconds have passed since the end of
// the last tone and opens it again when schedule() reports a new one. keeperMutex_ is held except
// while waiting and while the device opens or closes.
void SdlSink::keep() {
    const auto restPit = static_cast<Pit>(kRestSeconds * static_cast<double>(kPitHz));
    std::unique_lock<std::mutex> lock(keeperMutex_);
    while (!stopping_) {
        if (!resting_.load()) {
            const Pit now = now_();
            const Pit restAt = lastToneEnd_.load() + restPit;
            if (now < restAt) {
                // A new tone moves lastToneEnd_ on without waking this wait; the loop computes the
                // rest time afresh afterwards.
                keeperWake_.wait_for(lock, std::chrono::nanoseconds(pitToNanos(restAt - now)));
                continue;
            }
            {
                // A tone handed over meanwhile keeps the device open.
                const std::lock_guard<std::mutex> inbox(inboxMutex_);
                // Asked again under inboxMutex_, the lock under which schedule() moves
                // lastToneEnd_ and reads resting_. A tone is thus either seen here or finds
                // resting_ set and wakes the keeper; none falls between.
                if (now_() < lastToneEnd_.load() + restPit) continue;
                toneWhileResting_ = false;
                resting_.store(true);
            }
            // Released so that schedule() need not wait for a slow close. A tone arriving
            // meanwhile sets toneWhileResting_, which the next turn of the loop finds.
            lock.unlock();
            closeDevice();
            lock.lock();
        } else if (toneWhileResting_) {
            // Cleared before the attempt, so that a tone arriving during it sets the flag again
            // and a failed open is retried.
            toneWhileResting_ = false;
            lock.unlock();
            const bool opened = openDevice(nullptr) > 0;  // if the device is gone, the next tone tries again
            lock.lock();
            if (opened) {
                const std::lock_guard<std::mutex> inbox(inboxMutex_);
                resting_.store(false);
            }
        } else {
            // Needs no condition of its own: a spurious wake only goes round the loop, which tests
            // the flags again.
            keeperWake_.wait(lock);
        }
    }
}

SdlSink::~SdlSink() {
    {
        const std::lock_guard<std::mutex> lock(keeperMutex_);
        // Set under the lock, so that the keeper cannot test it, miss the change and then wait
        // past the notification.
        stopping_ = true;
    }
    keeperWake_.notify_all();
    if (keeper_.joinable()) keeper_.join();
    // With the keeper joined, no other thread opens or closes the device. If it is still open, the
    // last tone gets time to leave the device's buffer and the sound server before the close cuts
    // it off.
    if (device_ != 0 && !resting_.load()) {
        const double tailSeconds = static_cast<double>(bufferFrames_) / kSampleRateHz + kServerSeconds;
        const Pit heard = lastToneEnd_.load() + static_cast<Pit>(tailSeconds * static_cast<double>(kPitHz));
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCloseWaitSeconds);
        // The deadline ends the wait when the device has stopped asking for samples and
        // renderedTo_ no longer moves.
        while (renderedTo_.load() < heard && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        closeDevice();
    }
    QuietStderr quiet;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSink::schedule(const ToneSegment& segment) {
    if (segment.freqHz <= 0.0) return;  // silence is the synth's default
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(inboxMutex_);
        // The maximum, so that a segment ending earlier than a previous one does not bring the
        // rest forward.
        lastToneEnd_.store(std::max(lastToneEnd_.load(), segment.end));
        // Nothing empties the inbox while the device is closed or stalled, so at the limit the
        // older half is dropped and the newest segments stay.
        if (inbox_.size() >= kInboxLimit) inbox_.erase(inbox_.begin(), inbox_.begin() + kInboxLimit / 2);
        inbox_.push_back(segment);
        wake = resting_.load();
    }
    if (wake) {
        {
            // Taken only after inboxMutex_ is released: keep() locks keeperMutex_ first and
            // inboxMutex_ inside it, and nesting them the other way round here could deadlock.
            const std::lock_guard<std::mutex> lock(keeperMutex_);
            toneWhileResting_ = true;
        }
        keeperWake_.notify_one();
    }
}

// Runs on SDL's audio thread. The swap keeps the lock short, and synth_ is then fed and rendered
// outside it; the emptied vector keeps its capacity for the next swap.
void SdlSink::fill(float* out, std::size_t frames) {
    {
        const std::lock_guard<std::mutex> lock(inboxMutex_);
        taken_.swap(inbox_);
    }
    for (const ToneSegment& segment : taken_) synth_.schedule(segment);
    taken_.clear();
    const DeviceClock::Span span = clock_.next(now_(), frames);
    resyncs_.store(clock_.resyncs());
    synth_.render(out, frames, span.firstSampleAt, span.pitPerSample);
    // The host time reached by this buffer's end, which the destructor watches to learn when the
    // last tone is out.
    renderedTo_.store(static_cast<Pit>(span.firstSampleAt + static_cast<double>(frames) * span.pitPerSample));
    fills_.fetch_add(1);
    const auto sounding = std::count_if(out, out + frames, [](float sample) { return sample != 0.0F; });
    if (sounding > 0) soundingFrames_.fetch_add(static_cast<std::uint64_t>(sounding));
}

}  // namespace rd
