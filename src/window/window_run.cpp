/*
 * Builds host, sound and machine in that order, plays, and takes them down in reverse. Exceptions
 * from play are only noted at first, so every ending passes through the same closing steps before
 * its exit status is chosen.
 */
#include "window/window_run.h"

#include <csignal>
#include <cstdio>
#include <exception>

#include "audio/audio_output.h"

namespace rd {

int runInWindow(const WindowRun& run, const std::function<void(Machine&, WindowHost&)>& play) {
    std::string error;
    std::unique_ptr<WindowHost> host = WindowHost::create(run.title, error);
    if (!host) {
        std::fprintf(stderr, "%s: %s\n", run.program.c_str(), error.c_str());
        return 1;
    }
    host->setCalm(run.calm);
    std::unique_ptr<AudioSink> audio = run.mute ? openAudio(true, nullptr)
                                                : openAudio(false, [h = host.get()] { return h->now(); });
    int endingSignal = 0;
    std::string failure;
    try {
        Machine machine(*host, audio.get());
        play(machine, *host);
    } catch (const WindowHost::Ended& ended) {
        // Signal 0 leaves endingSignal at 0, so such an ending returns 0 like a normal one.
        endingSignal = ended.signal;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The sound goes first because its clock callback holds a bare pointer to the host.
    audio.reset();
    host.reset();
    SDL_Quit();
    if (endingSignal != 0) {
        // Ends as the signal would have ended it, now that all is closed.
        std::signal(endingSignal, SIG_DFL);
        std::raise(endingSignal);
        // Reached only if raise did not end the process, as with a blocked signal; SIGINT (2) then
        // gives 130.
        return 128 + endingSignal;
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: internal error: %s\n", run.program.c_str(), failure.c_str());
        return 70;
    }
    return 0;
}

}  // namespace rd
