// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A display of its own in front of the test's X server that passes every
// connection through, and holds back what the client sends on one chosen
// connection by a fixed delay. SDL opens two connections to the server, the
// second for the wake-up messages it sends to its own window; delaying that
// one shows whether anything the program does depends on the order in which
// the server takes the two.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace rd::e2e {

class XProxy {
  public:
    // A new display in front of `server` (":N"), on a number claimed with a
    // lock file as X servers claim theirs; nullptr with the reason in `why`.
    // Connection `delayed` (0 the first) has its requests held back by `delay`.
    static std::unique_ptr<XProxy> start(const std::string& server, int delayed, std::chrono::milliseconds delay,
                                         std::string& why);
    ~XProxy();
    XProxy(const XProxy&) = delete;
    XProxy& operator=(const XProxy&) = delete;

    const std::string& display() const { return name_; }  // ":N"
    int connections() const { return connections_.load(); }

  private:
    XProxy() = default;
    void run();

    std::string name_, socketPath_, lockPath_, serverPath_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    int delayed_ = 1;
    std::chrono::milliseconds delay_{0};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace rd::e2e
