// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/native_run.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>

#include <unistd.h>

#include "audio/audio_output.h"
#include "audio/message_wrap.h"
#include "platform/frame_pacer.h"

namespace rd {

namespace {

// A message on standard error, broken at spaces to the terminal's width.
void say(const std::string& text) { std::fprintf(stderr, "%s\n", wrapForTerminal(text, STDERR_FILENO).c_str()); }

}  // namespace

int runNativeHost(const NativeRun& run, const std::function<std::unique_ptr<Host>(std::string& error)>& open,
                  const std::function<void(Machine&, Host&)>& play) {
    return runNativeSession(run, open, [&play](Host& host, AudioSink* audio) {
        Machine machine(host, audio);
        play(machine, host);
    });
}

int runNativeSession(const NativeRun& run, const std::function<std::unique_ptr<Host>(std::string& error)>& open,
                     const std::function<void(Host&, AudioSink*)>& session) {
    // Started from a desktop, the program may have no standard error at
    // all; then a connection the host opens may take descriptor 2, and
    // nothing must be written there. Asked before anything is opened.
    const bool hasStderr = ::fcntl(STDERR_FILENO, F_GETFD) != -1;
    std::string error;
    std::unique_ptr<Host> host = open(error);
    if (!host) {
        say(run.program + ": " + error);
        return 1;
    }
    std::string noSound;  // why there is no sound, when it was wanted
    std::unique_ptr<AudioSink> audio =
        run.mute ? openAudio(true, nullptr) : openAudio(false, [h = host.get()] { return h->now(); }, &noSound);
    // Softened flashes, whole ticks only (--calm).
    if (FramePacer* pacer = host->pacer(); pacer != nullptr && run.calm) pacer->setCalm(true);
    host->setPlayerColours(run.playerColours);
    if (run.started) run.started();

    int endingSignal = 0;
    std::string failure;
    std::string lost;
    try {
        session(*host, audio.get());
        host->farewell();
    } catch (const HostEnded& ended) {
        endingSignal = ended.signal;
    } catch (const HostLost& gone) {
        lost = gone.reason;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    audio.reset();
    host.reset();  // the terminal or the desktop is the user's again
    if (lost.empty()) SDL_Quit();  // a lost display's connections are past closing
    if (hasStderr && !noSound.empty()) {
        say(run.program + ": no audio device was found, so the game ran silent (" + noSound + ")");
    }
    if (endingSignal != 0) {
        // Ends as the signal would have ended it, now that all is closed.
        std::signal(endingSignal, SIG_DFL);
        std::raise(endingSignal);
        return 128 + endingSignal;
    }
    if (!lost.empty()) {
        if (hasStderr) say(run.program + ": " + lost);
        return 1;
    }
    if (!failure.empty()) {
        say(run.program + ": internal error: " + failure);
        return 70;
    }
    return 0;
}

}  // namespace rd
