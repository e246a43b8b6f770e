// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/game_feed.h"

#include <algorithm>
#include <chrono>

namespace rd::net {

// The callback is copied under the lock and called after it is released, so it may call back into
// the feed (screenIfNewer, say) without deadlocking on the non-recursive mutex.
void GameFeed::publishScreen(const ScreenImage& screen, double hostMs) {
    std::function<void()> notify;
    {
        const std::lock_guard lock(mutex_);
        screen_ = screen;
        screenMs_ = hostMs;
        ++screenVersion_;
        notify = notify_;
    }
    if (notify) notify();
}

void GameFeed::publishTone(const Tone& tone) {
    std::function<void()> notify;
    {
        const std::lock_guard lock(mutex_);
        // The slot is the tone's sequence number modulo 1024, so tone 1030 overwrites tone 6.
        // tonesFrom() reads only the newest 256, which are still in place.
        tones_[toneEnd_ % kToneRing] = tone;
        ++toneEnd_;
        notify = notify_;
    }
    if (notify) notify();
}

void GameFeed::takeControls(std::vector<ControlEvent>& out) {
    const std::lock_guard lock(mutex_);
    out.insert(out.end(), controls_.begin(), controls_.end());
    controls_.clear();
    // The counts describe controls_, so they go to zero under the same lock; left standing, they
    // would make pushControl() refuse a seat whose queue is empty.
    waitingBySeat_.fill(0);
}

std::size_t GameFeed::controlsWaiting() const {
    const std::lock_guard lock(mutex_);
    return controls_.size();
}

Seats GameFeed::seats(std::uint64_t* version) const {
    const std::lock_guard lock(mutex_);
    if (version != nullptr) *version = seatsVersion_;
    return seats_;
}

void GameFeed::onPublish(std::function<void()> notify) {
    const std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

std::uint64_t GameFeed::screenVersion() const {
    const std::lock_guard lock(mutex_);
    return screenVersion_;
}

bool GameFeed::screenIfNewer(std::uint64_t& version, ScreenImage& screen, double& hostMs) const {
    const std::lock_guard lock(mutex_);
    if (screenVersion_ == version || screenVersion_ == 0) return false;
    version = screenVersion_;
    screen = screen_;
    hostMs = screenMs_;
    return true;
}

std::uint64_t GameFeed::toneEnd() const {
    const std::lock_guard lock(mutex_);
    return toneEnd_;
}

void GameFeed::tonesFrom(std::uint64_t& cursor, std::size_t max, std::vector<Tone>& out) const {
    const std::lock_guard lock(mutex_);
    // With cursor 100 and toneEnd_ 500 the gap of 400 exceeds 256, so reading resumes at 244.
    // std::min keeps the unsigned difference at zero for a cursor beyond the end.
    if (toneEnd_ - std::min(cursor, toneEnd_) > kMaxTonesBehind) cursor = toneEnd_ - kMaxTonesBehind;
    while (cursor < toneEnd_ && max > 0) {
        out.push_back(tones_[cursor % kToneRing]);
        ++cursor;
        --max;
    }
}

bool GameFeed::pushControl(const ControlEvent& event) {
    if (event.seat < 2 || event.seat > kGuestSeats + 1) return false;
    // Taken before the lock, so any wait for the mutex is part of the measured time.
    const auto arrived = std::chrono::steady_clock::now().time_since_epoch();
    const std::lock_guard lock(mutex_);
    std::size_t& waiting = waitingBySeat_[static_cast<std::size_t>(event.seat)];
    // With 32 controls waiting a press is refused while a release still fits, until 37 wait. A
    // releaseAll passes even then, but is counted too.
    const std::size_t room = event.pressed ? kMaxPressesWaitingPerSeat : kMaxControlsWaitingPerSeat;
    if (waiting >= room && !event.releaseAll) return false;
    ++waiting;
    controls_.push_back(event);
    controls_.back().arrivedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(arrived).count();
    return true;
}

void GameFeed::setSeats(const Seats& seats) {
    const std::lock_guard lock(mutex_);
    seats_ = seats;
    ++seatsVersion_;
}

void GameFeed::setComputerSeats(unsigned seats, int level) {
    const std::lock_guard lock(mutex_);
    computer_ = {seats, level};
}

GameFeed::ComputerSeats GameFeed::computerSeats() const {
    const std::lock_guard lock(mutex_);
    return computer_;
}

}  // namespace rd::net
