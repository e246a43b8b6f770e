// SPDX-License-Identifier: GPL-2.0-or-later
#include "net_faults/two_hosts.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rd::net::faults {

namespace {

// Builds two network namespaces joined by a virtual switch and a wire filter, and runs test code
// inside either of them. The constructor works through shell commands that log to a directory of
// its own and returns at the first step that fails, so ready_ turns true only after the last one.
// The name, directory and process ids recorded on the way are what the destructor uses to take
// down even a half-built pair. Callbacks run on short-lived threads that move into a namespace, so
// the caller's thread stays where it was.
bool onPath(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// setns with CLONE_NEWNET moves only the calling thread, and the move outlasts the descriptor,
// which can be closed straight after.
void enter(const std::string& ns) {
    const std::string path = "/var/run/netns/" + ns;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) throw std::runtime_error("cannot enter " + path + ": " + std::strerror(errno));
    close(fd);
}

// An exception that left the thread function would end the process, so it is caught there, carried
// over in failure and thrown again after the join. The join also keeps ns and f alive for as long
// as the thread uses them.
void inNamespace(const std::string& ns, const std::function<void()>& f) {
    std::exception_ptr failure;
    std::thread([&] {
        try {
            enter(ns);
            f();
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure) std::rethrow_exception(failure);
}

// Up to five seconds on the steady clock.
bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool waitForPath(const std::string& path) {
    return waitFor([&] {
        struct stat st{};
        return stat(path.c_str(), &st) == 0;
    });
}

}  // namespace

std::string TwoHosts::cannotRun() {
    if (geteuid() != 0) return "network namespaces need root (CI runs the suite as root)";
    for (const char* tool : {"ip", "vde_switch", "wirefilter", "nft"}) {
        if (!onPath(tool)) return std::string(tool) + " is missing (scripts/install-deps --test installs it)";
    }
    return "";
}

bool TwoHosts::run(const std::string& command) {
    const std::string quiet = command + " >>" + dir_ + "/setup.log 2>&1";
    if (std::system(quiet.c_str()) == 0) return true;
    std::ifstream log(dir_ + "/setup.log");
    // The log is appended to by each command, so the text read back holds the output of the
    // earlier ones too. dir_ must be set before the first run().
    problem_ = "'" + command + "' failed: " + std::string(std::istreambuf_iterator<char>(log), {});
    return false;
}

TwoHosts::TwoHosts(const Link& link) {
    // The process id keeps test processes apart and the object's address keeps pairs within one
    // process apart: pid 1234 and an address ending in 5678 give "rdnet1234x5678", then "h" or "g"
    // for the side.
    name_ = "rdnet" + std::to_string(getpid()) + "x" + std::to_string(reinterpret_cast<std::uintptr_t>(this) % 10000);
    char pattern[] = "/tmp/rd-net-XXXXXX";
    dir_ = mkdtemp(pattern);
    const std::string h = hostNamespace(), g = guestNamespace();
    if (!run("ip netns add " + h) || !run("ip netns add " + g)) return;
    // A new network namespace starts with its loopback down, so that is raised too. The /24 puts
    // both addresses in one subnet, so neither side needs a route to the other.
    for (const auto& [ns, tap, address] : {std::tuple{h, "rdtap0", kHostAddress}, std::tuple{g, "rdtap1", kGuestAddress}}) {
        if (!run("ip -n " + ns + " link set lo up") || !run("ip -n " + ns + " tuntap add " + tap + " mode tap") ||
            !run("ip -n " + ns + " addr add " + address + "/24 dev " + tap) ||
            !run("ip -n " + ns + " link set " + tap + " up"))
            return;
    }
    // The host's tap on a switch, the guest's tap on the wire filter plugged into it.
    if (!run("ip netns exec " + h + " vde_switch --daemon --hub --tap rdtap0 --sock " + dir_ + "/switch --pidfile " + dir_ +
             "/switch.pid </dev/null"))
        return;
    // The pid file may be there a moment before the number is in it: a
    // switch whose pid was read as nothing would outlive the test.
    if (!waitFor([&] { return std::ifstream(dir_ + "/switch.pid") >> switchPid_ && switchPid_ > 0; }) ||
        !waitForPath(dir_ + "/switch/ctl")) {
        problem_ = "vde_switch did not start";
        return;
    }
    int input[2];
    // The parent keeps the write end open so that the filter's standard input does not come to its
    // end. Close-on-exec keeps stray copies out of the filter; dup2 clears that flag on the copies
    // it makes.
    if (pipe2(input, O_CLOEXEC) != 0) return;
    const std::string filter = std::to_string(link.delayMs) + "+" + std::to_string(link.jitterMs);
    const std::string logPath = dir_ + "/wirefilter.log";
    filterPid_ = fork();
    if (filterPid_ == 0) {
        dup2(input[0], 0);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(log, 1);
        dup2(log, 2);
        const std::string plugs = dir_ + "/switch:tap://rdtap1";
        // The tap is looked up in the guest's namespace, while the switch's socket is found by its
        // path in the file system, which both namespaces share.
        enter(g);
        // Jitter counts only beside a delay: 50 and 10 become "-d 50+10", but 0 and 10 leave the
        // option out.
        if (link.delayMs > 0) {
            execlp("wirefilter", "wirefilter", "-v", plugs.c_str(), "-d", filter.c_str(), static_cast<char*>(nullptr));
        } else {
            execlp("wirefilter", "wirefilter", "-v", plugs.c_str(), static_cast<char*>(nullptr));
        }
        // Reached only when execlp fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    close(input[0]);
    filterInput_ = input[1];
    if (link.lossPercent > 0) {
        // The random number runs from 0 to 99, so a loss of 5 drops on 0 to 4, five in a hundred.
        // Each direction draws for itself, so a round trip fails more often, about 9.75 times in a
        // hundred.
        const std::string p = std::to_string(link.lossPercent);
        if (!run("ip netns exec " + g + " nft add table inet rdloss") ||
            !run("ip netns exec " + g + " nft add chain inet rdloss in '{ type filter hook input priority 0; }'") ||
            !run("ip netns exec " + g + " nft add chain inet rdloss out '{ type filter hook output priority 0; }'") ||
            !run("ip netns exec " + g + " nft add rule inet rdloss in numgen random mod 100 '<' " + p + " drop") ||
            !run("ip netns exec " + g + " nft add rule inet rdloss out numgen random mod 100 '<' " + p + " drop"))
            return;
    }
    ready_ = true;
}

// Only ids above zero are signalled, because kill treats 0 and negative ids as groups of
// processes. The filter is a direct child and must be reaped; the switch runs as a daemon and is
// only signalled.
TwoHosts::~TwoHosts() {
    if (filterPid_ > 0) {
        kill(filterPid_, SIGTERM);
        waitpid(filterPid_, nullptr, 0);
    }
    if (filterInput_ >= 0) close(filterInput_);
    if (switchPid_ > 0) kill(switchPid_, SIGTERM);
    std::system(("ip netns del " + hostNamespace() + " >/dev/null 2>&1").c_str());
    std::system(("ip netns del " + guestNamespace() + " >/dev/null 2>&1").c_str());
    std::system(("rm -rf " + dir_).c_str());
}

// The cut has its own table, so healing it leaves the packet loss rules in place. Its chains hold
// no rules, so the drop policy takes every packet. Healing without a cut in place returns false,
// as nft finds no table to delete.
bool TwoHosts::partition(bool cut) {
    const std::string nft = "ip netns exec " + guestNamespace() + " nft ";
    if (!cut) return run(nft + "delete table inet rdcut");
    return run(nft + "add table inet rdcut") &&
           run(nft + "add chain inet rdcut in '{ type filter hook input priority -10; policy drop; }'") &&
           run(nft + "add chain inet rdcut out '{ type filter hook output priority -10; policy drop; }'");
}

void TwoHosts::onHost(const std::function<void()>& f) const { inNamespace(hostNamespace(), f); }
void TwoHosts::onGuest(const std::function<void()>& f) const { inNamespace(guestNamespace(), f); }

}  // namespace rd::net::faults
