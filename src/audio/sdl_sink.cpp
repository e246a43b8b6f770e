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
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

void SDLCALL discardLog(void*, int, SDL_LogPriority, const char*) {}

void keepReason(std::string* whyNot) {
    if (whyNot == nullptr) return;
    const char* reason = SDL_GetError();
    *whyNot = reason != nullptr && *reason != '\0' ? reason : "SDL gave no reason";
}

// The buffer is `len` bytes, whatever the opened spec said.
void SDLCALL deviceCallback(void* sink, Uint8* stream, int len) {
    if (len <= 0) return;
    static_cast<SdlSink*>(sink)->fill(reinterpret_cast<float*>(stream),
                                      static_cast<std::size_t>(len) / sizeof(float));
}

}  // namespace

SdlSink::SdlSink(std::function<Pit()> now)
    : now_(std::move(now)), synth_(kSampleRateHz), clock_(kSampleRateHz, kBufferFrames) {
    inbox_.reserve(256);
    taken_.reserve(256);
}

std::unique_ptr<SdlSink> SdlSink::open(std::function<Pit()> now, std::string* whyNot) {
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

    std::unique_ptr<SdlSink> sink(new SdlSink(std::move(now)));
    SDL_AudioSpec want{};
    want.freq = kSampleRateHz;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kBufferFrames;
    want.callback = deviceCallback;
    want.userdata = sink.get();
    SDL_AudioSpec have{};
    // SDL converts to whatever the device takes; only the buffer size may
    // differ from what we ask.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) {
        keepReason(whyNot);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    sink->device_ = device;
    sink->bufferFrames_ = have.samples;
    sink->clock_ = DeviceClock(kSampleRateHz, have.samples);
    if (const char* driver = SDL_GetCurrentAudioDriver()) sink->driver_ = driver;
    SDL_PauseAudioDevice(device, 0);
    return sink;
}

SdlSink::~SdlSink() {
    const double tailSeconds = static_cast<double>(bufferFrames_) / kSampleRateHz + kServerSeconds;
    const Pit heard = lastToneEnd_ + static_cast<Pit>(tailSeconds * static_cast<double>(kPitHz));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCloseWaitSeconds);
    while (renderedTo_.load() < heard && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QuietStderr quiet;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSink::schedule(const ToneSegment& segment) {
    if (segment.freqHz <= 0.0) return;  // silence is the synth's default
    lastToneEnd_ = std::max(lastToneEnd_, segment.end);
    const std::lock_guard<std::mutex> lock(inboxMutex_);
    if (inbox_.size() >= kInboxLimit) inbox_.erase(inbox_.begin(), inbox_.begin() + kInboxLimit / 2);
    inbox_.push_back(segment);
}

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
    renderedTo_.store(static_cast<Pit>(span.firstSampleAt + static_cast<double>(frames) * span.pitPerSample));
    fills_.fetch_add(1);
}

}  // namespace rd
