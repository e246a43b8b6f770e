// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/stream_host.h"

#include "platform/frame_pacer.h"
#include "platform/text_console.h"

namespace rd::net {

namespace {

PadButton buttonOf(Control control) {
    switch (control) {
        case Control::up: return PadButton::up;
        case Control::right: return PadButton::right;
        case Control::down: return PadButton::down;
        case Control::left: return PadButton::left;
        case Control::action: return PadButton::south;
    }
    return PadButton::up;
}

}  // namespace

double pitToMs(Pit t) { return pitToSeconds(t) * 1000.0; }

void StreamHost::attach(TextConsole& console, Keyboard& keyboard) {
    console_ = &console;
    keyboard_ = &keyboard;
    HostWrapper::attach(console, keyboard);
    if (FramePacer* pacer = inner().pacer()) {
        pacer->watchPresents([this, pacer](const ScreenImage& image, Pit at) {
            if (wholePicture(pacer->showingWholeTick())) feed_.publishScreen(image, pitToMs(at));
        });
        watched_ = true;
    }
}

void StreamHost::detach() {
    HostWrapper::detach();
    console_ = nullptr;
    keyboard_ = nullptr;
}

void StreamHost::publish() {
    if (watched_ || console_ == nullptr || console_->version() == published_ || !wholePicture(tickWhole_)) return;
    published_ = console_->version();
    tickWhole_ = false;
    feed_.publishScreen(console_->image(), pitToMs(inner().now()));
}

void StreamHost::guestKeys() {
    events_.clear();
    feed_.takeControls(events_);
    const Pit now = inner().now();
    for (const ControlEvent& e : events_) {
        if (e.seat < 2 || e.seat > 4) continue;
        GamepadKeys& pad = seats_[static_cast<std::size_t>(e.seat)];
        if (e.releaseAll) pad.releaseAll(e.seat);
        else if (e.pressed) pad.press(e.seat, buttonOf(e.control), now);
        else pad.release(e.seat, buttonOf(e.control));
    }
    for (int seat = 2; seat <= 4; ++seat) {
        keys_.clear();
        seats_[static_cast<std::size_t>(seat)].collect(now, keys_);
        for (const KeyString& key : keys_) {
            if (keyboard_->waitingFrom(seat) >= kMaxKeysWaitingPerGuest || !keyboard_->push(key, seat)) ++dropped_;
        }
    }
}

void StreamHost::seatsNews() {
    std::uint64_t version = 0;
    const Seats seats = feed_.seats(&version);
    if (version == seatsSeen_) return;
    seatsSeen_ = version;
    unsigned held = 0;
    for (int seat = 2; seat <= 4; ++seat) {
        const SeatState state = seats.seats[static_cast<std::size_t>(seat - 1)].state;
        // A seat away is kept for its guest, who may come back to it.
        if (state == SeatState::guest || state == SeatState::away) held |= 1u << seat;
    }
    HostWrapper::guestSeats(held);
    if (seatsChanged_) seatsChanged_(seats);
}

void StreamHost::tellComputerSeats() {
    // The last seats of the round's players, or of all four between rounds.
    const int players = inRound_ ? roundPlayers_ : 4;
    unsigned seats = 0;
    for (int seat = std::max(1, players - computer_.count + 1); seat <= players && computer_.count > 0; ++seat) {
        seats |= 1u << seat;
    }
    feed_.setComputerSeats(seats, computer_.level);
}

void StreamHost::computerSeats(ComputerSeats seats) {
    computer_ = seats;
    tellComputerSeats();
    HostWrapper::computerSeats(seats);
}

void StreamHost::waitStep(Pit t) {
    publish();
    HostWrapper::waitStep(t);
    guestKeys();
    seatsNews();
}

void StreamHost::idle() {
    struct Idling {
        bool& flag;
        explicit Idling(bool& f) : flag(f) { flag = true; }
        ~Idling() { flag = false; }
    } idling(idling_);
    publish();
    HostWrapper::idle();
    guestKeys();
    seatsNews();
}

void StreamHost::tickDrawn() {
    tickWhole_ = true;
    HostWrapper::tickDrawn();
}

void StreamHost::roundControls(const PlayerControls* controls, int players) {
    inRound_ = controls != nullptr;
    roundPlayers_ = players;
    tellComputerSeats();
    tickWhole_ = false;
    HostWrapper::roundControls(controls, players);
    for (GamepadKeys& pad : seats_) pad.setControls(controls);
}

void StreamSink::schedule(const ToneSegment& segment) {
    if (inner_ != nullptr) inner_->schedule(segment);
    // A frequency of 0 is a silence.
    if (segment.freqHz > 0) {
        feed_.publishTone(Tone{pitToMs(segment.start), pitToMs(segment.end), static_cast<float>(segment.freqHz)});
    }
}

}  // namespace rd::net
