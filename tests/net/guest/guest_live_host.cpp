// SPDX-License-Identifier: GPL-2.0-or-later
// The guests' server as the game runs it, fed by a test instead of the
// game: the browser test plays the guest page against the real host with
// it, the page's files served from the program as the game serves them.
//
//   rd_guest_live_host [--tls-cert FILE --tls-key FILE]
// listens on a free loopback port (with https and wss only, given a certificate) and writes "player LINK" and
// "spectator LINK" on stdout; then reads commands on stdin, one a line:
//   screen NAME     shows that screen of guest_screens.h
//   tune N          queues N tones of 50 ms, 60 ms apart, from 200 ms on
//   stop STATUS     ends every guest with "the host ended the game"
// and writes each control the game would take as
// "control SEAT CONTROL pressed|released|all", and "stopped" at the end.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "net/game_feed.h"
#include "net/guest/guest_screens.h"
#include "net/server.h"
#include "net/tls.h"

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const auto hostMs = [start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    std::map<std::string, rd::ScreenImage> screens;
    for (auto& [name, image] : rd::guest_test::referenceScreens()) screens[name] = image;

    rd::net::GameFeed feed;
    rd::net::ServerOptions options;
    options.port = 0;
    options.hostMs = hostMs;
    std::string error;
    if (argc == 5 && std::string(argv[1]) == "--tls-cert" && std::string(argv[3]) == "--tls-key") {
        options.tls = rd::net::serverTls(argv[2], argv[4], error);
    } else if (argc != 1) {
        error = "usage: rd_guest_live_host [--tls-cert FILE --tls-key FILE]";
    }
    auto server = error.empty() ? rd::net::Server::start(options, feed, error) : nullptr;
    if (!server) {
        std::fprintf(stderr, "rd_guest_live_host: %s\n", error.c_str());
        return 1;
    }
    feed.publishScreen(screens.begin()->second, hostMs());
    std::printf("player %s\nspectator %s\n", server->playerLink().c_str(), server->spectatorLink().c_str());
    std::fflush(stdout);

    std::string pending;
    std::vector<rd::net::ControlEvent> controls;
    for (;;) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&in, 1, 5);
        feed.takeControls(controls);
        for (const auto& c : controls) {
            std::printf("control %d %d %s\n", c.seat, static_cast<int>(c.control),
                        c.releaseAll ? "all" : c.pressed ? "pressed" : "released");
        }
        controls.clear();
        std::fflush(stdout);
        if (ready <= 0) continue;
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) break;  // the test went away
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            std::istringstream line(pending.substr(0, eol));
            pending.erase(0, eol + 1);
            std::string command;
            line >> command;
            if (command == "screen") {
                std::string name;
                line >> name;
                const auto found = screens.find(name);
                if (found == screens.end()) {
                    std::fprintf(stderr, "rd_guest_live_host: no screen %s\n", name.c_str());
                    return 1;
                }
                feed.publishScreen(found->second, hostMs());
            } else if (command == "tune") {
                int count = 0;
                line >> count;
                const double t0 = hostMs() + 200;
                for (int i = 0; i < count; ++i) {
                    feed.publishTone({t0 + i * 60, t0 + i * 60 + 50, static_cast<float>(440 + 110 * i)});
                }
            } else if (command == "stop") {
                int status = 0;
                line >> status;
                server->stop(status);
                std::printf("stopped\n");
                std::fflush(stdout);
                return 0;
            }
        }
    }
    server->stop(0);
    return 0;
}
