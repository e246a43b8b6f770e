#include "platform/keyboard.h"

#include "platform/host.h"

namespace rd {

namespace {
// An empty poll that follows this many others with no wait between them
// belongs to a loop that does nothing but poll: the host may then rest
// until something can change.
constexpr int kSpinningPolls = 4;
}  // namespace

KeyString extendedKey(unsigned char scanCode) {
    KeyString key(1, '\0');
    key += static_cast<char>(scanCode);
    return key;
}

KeyString Keyboard::poll() {
    host_.deliverInput();
    if (host_.waitCount() != seenWaits_) {
        seenWaits_ = host_.waitCount();
        emptyPolls_ = 0;
    }
    if (!buffer_.empty()) {
        emptyPolls_ = 0;
        return take();
    }
    if (++emptyPolls_ >= kSpinningPolls) host_.idle();
    return {};
}

bool Keyboard::push(const KeyString& key) {
    if (translate_ && !key.empty()) return pushUntranslated(translate_(key));
    return pushUntranslated(key);
}

bool Keyboard::pushUntranslated(const KeyString& key) {
    if (key.empty()) return true;
    if (buffer_.size() >= kKeyBufferSize) return false;
    buffer_.push_back(key);
    ++in_;
    if (arrived_) arrived_(key);
    return true;
}

void Keyboard::restart() {
    buffer_.clear();
    out_ = in_;
    seenWaits_ = host_.waitCount();
    emptyPolls_ = 0;
}

KeyString Keyboard::take() {
    if (buffer_.empty()) return {};
    KeyString key = std::move(buffer_.front());
    buffer_.pop_front();
    ++out_;
    return key;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto code = static_cast<unsigned char>(c);
        unsigned char to = code;
        if (code >= 'a' && code <= 'z') to = static_cast<unsigned char>(code - 'a' + 'A');
        switch (code) {
            case 132: to = 142; break;  // a diaeresis
            case 148: to = 153; break;  // o diaeresis
            case 129: to = 154; break;  // u diaeresis
            case 130: to = 144; break;  // e acute
            case 164: to = 165; break;  // n tilde
            case 134: to = 143; break;  // a ring
            case 135: to = 128; break;  // c cedilla
            default: break;
        }
        c = static_cast<char>(to);
    }
    return out;
}

}  // namespace rd
