// SPDX-License-Identifier: GPL-2.0-or-later
#include "window_e2e/x_proxy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace rd::e2e {

namespace {

using Clock = std::chrono::steady_clock;

std::string socketPathOf(int display) { return "/tmp/.X11-unix/X" + std::to_string(display); }

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int connectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// A stream socket may take only part of a buffer, so this drops what was written and goes on until
// the view is empty. False means some bytes may already have gone out.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// One client's connection and the one to the server made for it.
struct Pair {
    // -1 means closed; a negative server end is also what marks the pair for removal in run().
    int client = -1, server = -1;
    bool delayed = false;
    std::deque<std::pair<Clock::time_point, std::string>> held;  // client -> server, not yet due
    bool clientDone = false;  // the client closed; what is held still goes out
};

}  // namespace

std::unique_ptr<XProxy> XProxy::start(const std::string& server, int delayed, std::chrono::milliseconds delay,
                                      std::string& why) {
    std::unique_ptr<XProxy> proxy(new XProxy);
    // Drops the colon: ":5" gives display 5 and the path /tmp/.X11-unix/X5.
    proxy->serverPath_ = socketPathOf(std::stoi(server.substr(1)));
    proxy->delayed_ = delayed;
    proxy->delay_ = delay;
    for (int n = 300; n < 1000 && proxy->listener_ < 0; ++n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        // O_EXCL makes the claim atomic: if the lock file already exists, open fails and the next
        // number is tried.
        const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (fd < 0) continue;
        char pid[16];
        std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
        writeAll(fd, pid);
        close(fd);
        const std::string path = socketPathOf(n);
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(listener, 8) == 0) {
            // A valid listener ends the loop. The paths are recorded only here, so the destructor
            // unlinks only files this proxy made.
            proxy->listener_ = listener;
            proxy->name_ = ":" + std::to_string(n);
            proxy->socketPath_ = path;
            proxy->lockPath_ = lock;
        } else {
            // The number could not be used, so its lock is given back before the next is tried.
            if (listener >= 0) close(listener);
            unlink(lock.c_str());
        }
    }
    if (proxy->listener_ < 0) {
        why = "no free display number for the proxy";
        return nullptr;
    }
    if (pipe2(proxy->stopPipe_, O_CLOEXEC) != 0) {
        why = "pipe failed";
        return nullptr;
    }
    // Started last, since run() reads the fields set above without a lock. The raw pointer stays
    // valid because the destructor joins the thread first.
    proxy->thread_ = std::thread([p = proxy.get()] { p->run(); });
    return proxy;
}

XProxy::~XProxy() {
    // Not joinable when start() gave up early; the cleanup below then handles whatever had been
    // set up.
    if (thread_.joinable()) {
        writeAll(stopPipe_[1], "x");
        thread_.join();
    }
    // Closed only after the join, because run() polls and accepts on these descriptors.
    for (int fd : {listener_, stopPipe_[0], stopPipe_[1]}) {
        if (fd >= 0) close(fd);
    }
    if (!socketPath_.empty()) unlink(socketPath_.c_str());
    if (!lockPath_.empty()) unlink(lockPath_.c_str());
}

void XProxy::run() {
    std::vector<Pair> pairs;
    auto closePair = [](Pair& p) {
        if (p.client >= 0) close(p.client);
        if (p.server >= 0) close(p.server);
        p.client = p.server = -1;
    };
    for (;;) {
        const auto now = Clock::now();
        int timeoutMs = -1;
        for (Pair& p : pairs) {
            // The delay is the same for each chunk, so the queue is in due order and checking the
            // front is enough.
            while (!p.held.empty() && p.held.front().first <= now) {
                if (!writeAll(p.server, p.held.front().second)) p.clientDone = true;
                p.held.pop_front();
            }
            if (p.clientDone && p.held.empty() && p.server >= 0) closePair(p);
            if (!p.held.empty()) {
                // The cast rounds down, so one is added: with 0.4 ms left poll waits 1 ms rather
                // than spinning on 0.
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(p.held.front().first - now).count() + 1;
                timeoutMs = timeoutMs < 0 ? static_cast<int>(ms) : std::min(timeoutMs, static_cast<int>(ms));
            }
        }
        std::erase_if(pairs, [](const Pair& p) { return p.server < 0; });

        std::vector<pollfd> fds{{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Pair& p : pairs) {
            // poll skips a negative descriptor, so a client at end of file no longer wakes the
            // loop, yet the slot stays and keeps the indexes below aligned.
            fds.push_back({p.clientDone ? -1 : p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        // After an interrupted poll the revents are still the zeros set above, so the round does
        // nothing and starts again.
        if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) {
            for (Pair& p : pairs) closePair(p);
            return;
        }
        // Pair i has its entries at 2 + 2i and 3 + 2i; a pair added below has none in fds yet.
        const std::size_t polled = pairs.size();  // a connection accepted now is read on the next round
        if ((fds[1].revents & POLLIN) != 0) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                Pair p;
                p.client = client;
                p.server = connectTo(serverPath_);
                // fetch_add returns the count before this connection, so with delayed_ at 1 the
                // second one accepted is held back.
                p.delayed = connections_.fetch_add(1) == delayed_;
                if (p.server < 0) {
                    close(client);
                } else {
                    pairs.push_back(std::move(p));
                }
            }
        }
        char buffer[65536];
        for (std::size_t i = 0; i < polled; ++i) {
            Pair& p = pairs[i];
            const pollfd& c = fds[2 + 2 * i];
            const pollfd& s = fds[3 + 2 * i];
            if (c.fd >= 0 && (c.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = read(p.client, buffer, sizeof buffer);
                if (n <= 0) {
                    p.clientDone = true;
                } else if (p.delayed) {
                    // The due time runs from the moment of reading, so the gaps between chunks are
                    // kept.
                    p.held.emplace_back(Clock::now() + delay_, std::string(buffer, static_cast<std::size_t>(n)));
                } else if (!writeAll(p.server, {buffer, static_cast<std::size_t>(n)})) {
                    closePair(p);
                    // Skips the server's half, whose revents were taken before the pair was
                    // closed.
                    continue;
                }
            }
            if ((s.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = read(p.server, buffer, sizeof buffer);
                // Replies go back at once, even on the delayed connection. When either end fails
                // here the pair is closed, and anything still held is dropped with it.
                if (n <= 0 || p.client < 0 || !writeAll(p.client, {buffer, static_cast<std::size_t>(n)})) closePair(p);
            }
        }
    }
}

}  // namespace rd::e2e
