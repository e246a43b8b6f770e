// SPDX-License-Identifier: GPL-2.0-or-later
// The guest page in Chromium across a faulty link (150 ms each way, 10 ms
// of jitter, 2% of the guest's packets lost both ways), Chromium in the
// guest's network namespace: the page takes seat 2, its key presses reach
// the host as player 2's keys, its screen is the host's once the host
// rests, and the host keeps its pace all along.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "net_faults/hosted_game.h"
#include "net_faults/two_hosts.h"

namespace rd::net::faults {
namespace {

bool inCI() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

std::string missingBrowser() {
    const char* chromium = std::getenv("RD_CHROMIUM");
    if (access(chromium != nullptr ? chromium : "/usr/bin/chromium", X_OK) != 0) {
        return "Debian's chromium is not installed (./scripts/install-deps --test installs it)";
    }
    if (std::system("command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1") != 0) {
        return "Node.js and npm are not installed (./scripts/install-deps --test installs them)";
    }
    return "";
}

// The page's run, its lines kept as they come.
class BrowserGuest {
  public:
    BrowserGuest(const std::string& ns, const std::string& link) {
        const std::string command = std::string(RD_BROWSER_GUEST) + " " + ns + " '" + link + "' 2>&1";
        pipe_ = popen(command.c_str(), "r");
        if (pipe_ == nullptr) return;
        reader_ = std::thread([this] {
            char line[4096];
            while (std::fgets(line, sizeof line, pipe_) != nullptr) {
                std::string text(line);
                if (!text.empty() && text.back() == '\n') text.pop_back();
                const std::lock_guard lock(mutex_);
                lines_.push_back(text);
            }
            const int status = pclose(pipe_);
            const std::lock_guard lock(mutex_);
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        });
    }
    ~BrowserGuest() {
        if (reader_.joinable()) reader_.join();
    }
    // The exit status once it ended, else -1.
    int status() {
        const std::lock_guard lock(mutex_);
        return status_;
    }
    // The first line that starts with `start`, or "".
    std::string line(const std::string& start) {
        const std::lock_guard lock(mutex_);
        for (const std::string& l : lines_) {
            if (l.rfind(start, 0) == 0) return l;
        }
        return "";
    }
    std::string all() {
        const std::lock_guard lock(mutex_);
        std::string text;
        for (const std::string& l : lines_) text += l + "\n";
        return text;
    }

  private:
    FILE* pipe_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    int status_ = -1;
};

std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The screen the page printed, or why it cannot be read.
ScreenImage pageScreen(BrowserGuest& page, std::string& problem) {
    ScreenImage s;
    s.width = std::atoi(page.line("width ").substr(6).c_str());
    const std::vector<std::uint8_t> palette = fromHex(page.line("palette ").substr(8));
    if ((s.width != 40 && s.width != 80) || palette.size() != s.palette.size()) {
        problem = "no screen";
        return s;
    }
    std::copy(palette.begin(), palette.end(), s.palette.begin());
    for (int row = 1; row <= kRows; ++row) {
        std::istringstream in(page.line("row " + std::to_string(row) + " ").substr(5 + std::to_string(row).size()));
        std::string chars, attrs;
        in >> chars >> attrs;
        const std::vector<std::uint8_t> c = fromHex(chars), a = fromHex(attrs);
        if (c.size() != static_cast<std::size_t>(s.width) || a.size() != c.size()) {
            problem = "row " + std::to_string(row) + " cut short";
            return s;
        }
        for (int col = 1; col <= s.width; ++col) {
            s.cells[static_cast<std::size_t>((row - 1) * kMaxCols + col - 1)] = {c[static_cast<std::size_t>(col - 1)],
                                                                             a[static_cast<std::size_t>(col - 1)]};
        }
    }
    return s;
}

TEST(BrowserGuest, TakesASeatAcrossAFaultyLinkAndMatchesTheHostWhileItKeepsItsPace) {
    if (const std::string why = TwoHosts::cannotRun(); !why.empty()) GTEST_SKIP() << why;
    if (const std::string why = missingBrowser(); !why.empty()) {
        if (inCI()) FAIL() << why << " (CI=true: the browser test must run)";
        GTEST_SKIP() << why;
    }
    TwoHosts net(Link{150, 10, 2});
    ASSERT_TRUE(net.ready()) << net.problem();
    HostedGame game(net);
    BrowserGuest page(net.guestNamespace(), game.server().playerLink());
    ASSERT_TRUE(waitFor([&] { return game.feed().seats().seats[1].state == SeatState::guest || page.status() >= 0; }, 60s))
        << page.all();
    if (page.status() == 77) GTEST_SKIP() << page.all();
    ASSERT_EQ(page.status(), -1) << page.all();
    game.play(12.0);
    ASSERT_TRUE(waitFor([&] { return page.status() >= 0; }, 60s)) << page.all();
    game.join();
    EXPECT_EQ(page.status(), 0) << page.all();
    EXPECT_EQ(page.line("seat "), "seat 2") << page.all();
    expectThePace(game);

    // Every press came as player 2's down, as bound in Options, and nothing else.
    int downs = 0, others = 0;
    for (const KeyString& k : game.keys()) (k == "X" ? downs : others)++;
    EXPECT_EQ(downs, 10);
    EXPECT_EQ(others, 0);

    std::string problem;
    const ScreenImage shown = pageScreen(page, problem);
    ASSERT_EQ(problem, "") << page.all();
    EXPECT_TRUE(sameShown(shown, game.finalScreen())) << page.all();
}

}  // namespace
}  // namespace rd::net::faults
