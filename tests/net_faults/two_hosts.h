// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Two machines for the network tests: network namespaces made by the test,
// a host at 10.77.0.1 and a guest at 10.77.0.2, joined through a virtual
// switch and a wire filter that delays each direction (with jitter), and
// nftables dropping a share of the guest's packets both ways. Needs root
// and the tools scripts/install-deps puts in place (ip, vde_switch,
// wirefilter, nft); without them the tests skip, saying why.
#include <functional>
#include <string>

namespace rd::net::faults {

struct Link {
    int delayMs = 0;
    int jitterMs = 0;
    int lossPercent = 0;
};

class TwoHosts {
  public:
    // Empty when this machine can make them; otherwise why not.
    static std::string cannotRun();

    explicit TwoHosts(const Link& link);
    ~TwoHosts();
    TwoHosts(const TwoHosts&) = delete;
    TwoHosts& operator=(const TwoHosts&) = delete;

    bool ready() const { return ready_; }
    const std::string& problem() const { return problem_; }
    std::string hostNamespace() const { return name_ + "h"; }
    std::string guestNamespace() const { return name_ + "g"; }
    static constexpr const char* kHostAddress = "10.77.0.1";
    static constexpr const char* kGuestAddress = "10.77.0.2";

    // Cuts the link both ways (every packet of the guest's side dropped),
    // or heals it; false when nft refused.
    bool partition(bool cut);

    // Runs f on a thread that lives in that namespace: sockets it opens,
    // and threads it starts, are on that side of the link.
    void onHost(const std::function<void()>& f) const;
    void onGuest(const std::function<void()>& f) const;

  private:
    bool run(const std::string& command);
    std::string name_;
    std::string dir_;
    int switchPid_ = 0;
    int filterPid_ = 0;
    int filterInput_ = -1;
    bool ready_ = false;
    std::string problem_;
};

}  // namespace rd::net::faults
