#include "web/web_host.h"

#include <algorithm>
#include <cmath>

#include "web/web_page.h"

namespace rd {

namespace {

// The PC's text mode refreshed at 70 Hz; the canvas is not redrawn more often.
constexpr Pit kFrameInterval = kPitHz / 70;
// A loop that only polls is looked at this often, so that one that keeps
// redrawing shows its in-between states the way the CRT's beam caught them.
constexpr Pit kIdleLook = kPitHz * 16 / 1000;
// One tick of a round: the "P64" pause, 18 speaker units.
constexpr Pit kTickPit = unitsToPit(18);

double pitToMs(Pit t) { return static_cast<double>(t) * 1000.0 / static_cast<double>(kPitHz); }

}  // namespace

WebHost::WebHost()
    : rgba_(static_cast<std::size_t>(kVgaWidth) * kVgaHeight * 4, 0),
      beam_(static_cast<std::minstd_rand::result_type>(rd_web_seconds_today() * 1000.0)) {
    // Host time 0 is now, and the time of day belongs to it.
    const double seconds = rd_web_seconds_today() - rd_web_now_ms() / 1000.0;
    midnight_ = static_cast<Pit>(std::floor(seconds * static_cast<double>(kPitHz))) % kPitPerDay;
    if (midnight_ < 0) midnight_ += kPitPerDay;
    for (std::size_t i = 3; i < rgba_.size(); i += 4) rgba_[i] = 0xFF;
}

Pit WebHost::now() {
    const double ms = rd_web_now_ms();
    return static_cast<Pit>(std::floor(ms * static_cast<double>(kPitHz) / 1000.0));
}

void WebHost::attach(TextConsole& console, Keyboard& keyboard) {
    console_ = &console;
    keyboard_ = &keyboard;
}

void WebHost::detach() {
    if (console_ == nullptr) return;
    finalImage_ = console_->image();
    console_ = nullptr;
    keyboard_ = nullptr;
}

Pit WebHost::nextClockTick(Pit t) const {
    const Pit absolute = midnight_ + t;
    return (absolute / kPitPerClockTick + 1) * kPitPerClockTick - midnight_;
}

void WebHost::roundControls(const PlayerControls* controls, int players) {
    pads_.setControls(controls);
    controls_ = controls;
    rd_web_round(controls != nullptr ? players : 0);
}

void WebHost::prompt(Prompt kind) {
    pads_.setPrompt(kind);
    prompt_ = kind;
    rd_web_prompt(static_cast<int>(kind));
}

bool WebHost::functionKeyIsTheGames(const KeyString& key) const {
    if (prompt_ == Prompt::anyKey) return true;
    if (controls_ == nullptr) return false;
    const KeyString asBound = upper(key);  // the round keeps its keys upper-cased
    for (const auto& player : *controls_)
        for (const KeyString& bound : player)
            if (bound == asBound) return true;
    return false;
}

bool WebHost::keyDown(PhysicalKey key, KeyMods mods, std::string_view text) {
    const KeyString pcKey = keyStringFor(key, mods);
    const bool functionKey = key >= PhysicalKey::f1 && key <= PhysicalKey::f12;
    if (functionKey && !functionKeyIsTheGames(pcKey)) return false;
    if (!pcKey.empty()) {
        arrived_.push_back(pcKey);
        return true;
    }
    // Ctrl and Alt combinations are the browser's (Ctrl+R, Ctrl+W...).
    if (mods.ctrl || mods.alt) return false;
    const std::vector<KeyString> typed = keyStringsForText(text);
    for (const KeyString& k : typed) arrived_.push_back(k);
    return !typed.empty();
}

void WebHost::deliverInput() {
    if (keyboard_ == nullptr) return;
    rd_web_poll_pads();
    padKeys_.clear();
    pads_.collect(now(), padKeys_);
    for (const KeyString& key : padKeys_) arrived_.push_back(key);
    // A full buffer drops the key, as the imaginary PC's keyboard does.
    while (!arrived_.empty()) {
        keyboard_->push(arrived_.front());
        arrived_.pop_front();
    }
}

bool WebHost::screenChanged() const {
    return !presentedOnce_ || !presentedLive_ || console_->version() != presentedVersion_ || (calmOn_ && calm_.behind());
}

void WebHost::present(const ScreenImage& image, bool live) {
    const VgaRect rect = raster_.update(calmOn_ ? calm_.shown(image, now()) : image);
    if (!rect.empty()) {
        const VgaPixel* pixels = raster_.pixels();
        for (int y = rect.y; y < rect.y + rect.h; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * kVgaWidth;
            for (int x = rect.x; x < rect.x + rect.w; ++x) {
                const VgaPixel p = pixels[row + static_cast<std::size_t>(x)];
                std::uint8_t* out = &rgba_[(row + static_cast<std::size_t>(x)) * 4];
                out[0] = static_cast<std::uint8_t>(p >> 16);
                out[1] = static_cast<std::uint8_t>(p >> 8);
                out[2] = static_cast<std::uint8_t>(p);
            }
        }
        rd_web_blit(rgba_.data(), rect.x, rect.y, rect.w, rect.h);
    }
    if (raster_.border() != shownBorder_) {
        shownBorder_ = raster_.border();
        rd_web_border(static_cast<int>(shownBorder_));
    }
    presentedOnce_ = true;
    presentedLive_ = live;
    presentedVersion_ = console_ != nullptr ? console_->version() : 0;
    lastPresent_ = now();
}

void WebHost::sleepUntil(Pit wake) {
    const double ms = pitToMs(wake - now());
    rd_web_sleep(std::max(0.0, ms));
}

void WebHost::waitUntil(Pit t) {
    countWait();
    for (;;) {
        deliverInput();
        Pit current = now();
        if (screenChanged() && current >= lastPresent_ + kFrameInterval) {
            present(console_->image(), true);
            console_->armSnapshot(0);
            writesAtPresent_ = console_->writeCount();
            current = now();
        }
        if (current >= t) break;
        Pit wake = t;
        if (screenChanged()) wake = std::min(wake, lastPresent_ + kFrameInterval);
        if (const auto due = calmOn_ ? calm_.due() : std::nullopt) wake = std::min(wake, std::max(*due, current));
        if (const auto due = pads_.nextDue()) wake = std::min(wake, std::max(*due, current));
        sleepUntil(wake);
    }

    // Counters for the page: a wait that ends one tick after the one before
    // is a round's quiet tick (no note played in between).
    const double returnMs = rd_web_now_ms();
    if (t - previousDeadline_ == kTickPit) {
        quietTicks_ += 1.0;
        quietMs_ += returnMs - previousReturnMs_;
    }
    previousDeadline_ = t;
    previousReturnMs_ = returnMs;
    rd_web_stats(static_cast<double>(waitCount()), quietTicks_, quietMs_);
}

void WebHost::idle() {
    deliverInput();
    // The beam: show the screen as it was after a random one of the writes
    // since the last look, so a loop that keeps redrawing is seen in its
    // in-between states, as a flicker; a screen at rest is shown as it is.
    // Calm, only the screen as it stands is shown.
    if (!calmOn_ && console_->snapshotTaken()) present(console_->snapshot(), false);
    else if (screenChanged()) present(console_->image(), true);
    const std::uint64_t writes = console_->writeCount() - writesAtPresent_;
    writesAtPresent_ = console_->writeCount();
    console_->armSnapshot(writes == 0 || calmOn_ ? 0 : 1 + beam_() % writes);
    if (keyboard_->waiting() > 0) return;

    // Nothing can change before the next clock tick, a key or a
    // controller's repeat; a loop that draws is looked at again sooner.
    const Pit current = now();
    Pit wake = nextClockTick(current);
    if (writes > 0) wake = std::min(wake, current + kIdleLook);
    if (const auto due = calmOn_ ? calm_.due() : std::nullopt) wake = std::min(wake, std::max(*due, current));
    if (const auto due = pads_.nextDue()) wake = std::min(wake, std::max(*due, current));
    sleepUntil(wake);
    deliverInput();
}

void WebHost::showFinalScreen() {
    raster_.update(finalImage_);
    presentedOnce_ = false;
    shownBorder_ = 0xFFFFFFFF;
    // The whole image once more: the goodbye stays on the canvas.
    const VgaPixel* pixels = raster_.pixels();
    for (std::size_t i = 0; i < static_cast<std::size_t>(kVgaWidth) * kVgaHeight; ++i) {
        rgba_[i * 4] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgba_[i * 4 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgba_[i * 4 + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    rd_web_blit(rgba_.data(), 0, 0, kVgaWidth, kVgaHeight);
    rd_web_border(static_cast<int>(raster_.border()));
}

}  // namespace rd
