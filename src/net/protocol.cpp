// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/protocol.h"

#include <algorithm>
#include <cmath>

namespace rd::net {

namespace {

// Turns the messages between guest and host into bytes and back. Each has a type byte, then fields
// in a fixed order that an encoder and its decoder must both keep. The encoders visit the variant
// with one lambda for each alternative, so a new alternative without one does not compile. The
// decoders check size first, then ranges before a number becomes an enum, and last that the bytes
// were used up exactly; a refusal is nullopt. Screens and the messages inside a bundle are carried
// as plain bytes, to be decoded separately.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduction guide: Overloaded{...} takes its base classes from the lambdas it is given.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void token(Writer& w, const Token& t) { w.bytes(t.bytes); }

// Stays a default Token when the bytes run short; the caller's ok() check at the end then refuses
// the message.
Token token(Reader& r) {
    Token t;
    const auto b = r.bytes(t.bytes.size());
    if (r.ok()) std::copy(b.begin(), b.end(), t.bytes.begin());
    return t;
}

bool finite(double v) { return std::isfinite(v); }

// A tones message tells its times to the microsecond from its first tone's
// start, and that start (a host time) within 0..2^40 ms, where a double
// still holds a microsecond to well within half of one.
constexpr double kMaxToneStartMs = 1099511627776.0;
// Caps one gap or one length at a little over nine and a half hours.
constexpr std::uint64_t kMaxToneMicros = (std::uint64_t{1} << 35) - 1;

// A time before the base becomes 0 instead of wrapping to a huge unsigned number. Otherwise it
// rounds to the nearest: 1.2346 ms gives 1235.
std::uint64_t micros(double ms) { return static_cast<std::uint64_t>(std::max<long long>(0, std::llround(ms * 1000.0))); }

}  // namespace

// An empty name is valid. Where char is signed, bytes from 0x80 up are negative and fail the first
// comparison; where it is unsigned, they fail the second.
bool validName(std::string_view name) {
    if (name.size() > kMaxNameLength) return false;
    for (const char c : name) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

const char* endText(EndReason reason) {
    switch (reason) {
        case EndReason::hostEnded: return "the host ended the game";
        case EndReason::wrongToken: return "wrong link";
        case EndReason::full: return "the game is full";
        case EndReason::takenOver: return "the seat was taken over";
        case EndReason::wrongVersion: return "wrong version";
        case EndReason::lockedOut: return "this address is locked out after wrong links";
    }
    return "";
}

// WebSocket close codes: 1001 (going away) and 1002 (protocol error) are standard ones, while 4000
// to 4999 are left to applications. The fallback, 1000, is a normal closure.
std::uint16_t endCloseCode(EndReason reason) {
    switch (reason) {
        case EndReason::hostEnded: return 1001;
        case EndReason::wrongToken: return 4001;
        case EndReason::full: return 4002;
        case EndReason::takenOver: return 4003;
        case EndReason::wrongVersion: return 1002;
        case EndReason::lockedOut: return 4004;
    }
    return 1000;
}

Bytes encode(const ClientMessage& message) {
    Bytes out;
    Writer w(out);
    std::visit(Overloaded{
                   [&](const Hello& m) {
                       w.u8(static_cast<unsigned>(MessageType::hello));
                       w.u8(m.version);
                       token(w, m.token);
                       token(w, m.resume);
                       w.shortText(m.name);
                   },
                   [&](const ControlChange& m) {
                       w.u8(static_cast<unsigned>(MessageType::control));
                       w.u8(static_cast<unsigned>(m.control));
                       w.u8(m.pressed ? 1 : 0);
                   },
                   [&](const Pong& m) {
                       w.u8(static_cast<unsigned>(MessageType::pong));
                       w.u32(m.sequence);
                   },
               },
               message);
    return out;
}

std::optional<ClientMessage> decodeClientMessage(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxClientMessage) return std::nullopt;
    Reader r(bytes);
    std::optional<ClientMessage> message;
    switch (static_cast<MessageType>(r.u8())) {
        case MessageType::hello: {
            Hello m;
            m.version = r.u8();
            m.token = token(r);
            m.resume = token(r);
            m.name = r.shortText();
            // The version is not compared here: a hello of another version still decodes if its
            // layout is the same.
            if (!validName(m.name)) return std::nullopt;
            message = std::move(m);
            break;
        }
        case MessageType::control: {
            const unsigned control = r.u8();
            const unsigned state = r.u8();
            if (control < 1 || control > 5 || state > 1) return std::nullopt;
            message = ControlChange{static_cast<Control>(control), state == 1};
            break;
        }
        case MessageType::pong: message = Pong{r.u32()}; break;
        default: return std::nullopt;
    }
    // One check for all the reads above: a pong is 5 bytes, so 4 fail ok() and 6 fail atEnd().
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return message;
}

// ScreenBytes already begin with their type byte, so they become the output whole; the other
// messages are written field by field.
Bytes encode(const HostMessage& message) {
    Bytes out;
    Writer w(out);
    std::visit(Overloaded{
                   [&](const Welcome& m) {
                       w.u8(static_cast<unsigned>(MessageType::welcome));
                       w.u8(m.version);
                       w.u8(static_cast<unsigned>(m.role));
                       w.u8(static_cast<unsigned>(m.seat));
                       w.u8(static_cast<unsigned>(m.reason));
                       token(w, m.resume);
                       w.f64(m.hostMs);
                   },
                   [&](const ScreenBytes& m) { out = m.bytes; },
                   [&](const Tones& m) {
                       w.u8(static_cast<unsigned>(MessageType::tones));
                       w.u8(static_cast<unsigned>(m.tones.size()));
                       const double base = m.tones.empty() ? 0.0 : m.tones.front().startMs;
                       w.f64(base);
                       std::uint64_t cursor = 0;  // the end of the tone before, in us from base
                       for (std::size_t k = 0; k < m.tones.size(); ++k) {
                           const Tone& t = m.tones[k];
                           // A start before the previous tone's end is moved up to that end, so
                           // the unsigned gap below cannot wrap.
                           const std::uint64_t start = k == 0 ? 0 : std::max(cursor, micros(t.startMs - base));
                           // At least 1 us, because the decoder refuses a length of 0. Tones at
                           // 1000-1050 and 1040-1100 ms go out with base 1000: length 50000, then
                           // gap 0 and length 50000, so the second now starts at 1050.
                           const std::uint64_t end = std::max(start + 1, micros(t.endMs - base));
                           // The first tone starts at the base itself and has no gap; the decoder
                           // skips it likewise.
                           if (k > 0) w.varint(std::min(start - cursor, kMaxToneMicros));
                           w.varint(std::min(end - start, kMaxToneMicros));
                           w.f32(t.freqHz);
                           cursor = end;
                       }
                   },
                   [&](const Seats& m) {
                       w.u8(static_cast<unsigned>(MessageType::seats));
                       for (const SeatInfo& s : m.seats) {
                           w.u8(static_cast<unsigned>(s.state));
                           // Cut to the length validName accepts, since one longer name would make
                           // the decoder refuse the whole message.
                           w.shortText(s.name.substr(0, kMaxNameLength));
                       }
                       w.u16(m.spectators);
                   },
                   [&](const Ping& m) {
                       w.u8(static_cast<unsigned>(MessageType::ping));
                       w.u32(m.sequence);
                       w.f64(m.hostMs);
                   },
                   [&](const End& m) {
                       w.u8(static_cast<unsigned>(MessageType::end));
                       w.u8(static_cast<unsigned>(m.reason));
                       w.i32(m.status);
                       w.shortText(m.text.substr(0, 255));
                   },
                   [&](const YourSeat& m) {
                       w.u8(static_cast<unsigned>(MessageType::yourSeat));
                       w.u8(static_cast<unsigned>(m.seat));
                       token(w, m.resume);
                       w.u32(m.holdMs);
                   },
                   [&](const Bundle& m) {
                       w.u8(static_cast<unsigned>(MessageType::bundle));
                       // The count and the loop share one limit, so they agree; messages beyond it
                       // are left out.
                       w.u8(static_cast<unsigned>(std::min(m.messages.size(), kMaxBundled)));
                       for (std::size_t i = 0; i < m.messages.size() && i < kMaxBundled; ++i) {
                           w.varint(m.messages[i].size());
                           w.bytes(m.messages[i]);
                       }
                   },
               },
               message);
    return out;
}

std::optional<HostMessage> decodeHostMessage(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxHostMessage) return std::nullopt;
    Reader r(bytes);
    std::optional<HostMessage> message;
    switch (static_cast<MessageType>(r.u8())) {
        case MessageType::welcome: {
            Welcome m;
            m.version = r.u8();
            const unsigned role = r.u8();
            m.seat = static_cast<int>(r.u8());
            const unsigned reason = r.u8();
            m.resume = token(r);
            m.hostMs = r.f64();
            if (role < 1 || role > 2 || reason > 2 || !finite(m.hostMs)) return std::nullopt;
            m.role = static_cast<Role>(role);
            m.reason = static_cast<WelcomeReason>(reason);
            // Refuses a player in seat 0 and a spectator in seat 3. A spectator in seat 1 or 5
            // passes this test and is caught by the next.
            if ((m.role == Role::player) != (m.seat >= 2 && m.seat <= 4)) return std::nullopt;
            if (m.role == Role::spectator && m.seat != 0) return std::nullopt;
            message = std::move(m);
            break;
        }
        case MessageType::screen:
            // Checked whole by applyScreen, which alone knows its layout.
            return ScreenBytes{Bytes(bytes.begin(), bytes.end())};
        case MessageType::tones: {
            Tones m;
            const unsigned count = r.u8();
            const double base = r.f64();
            // A count of 0 is refused, although encode would write one for an empty Tones, so
            // senders must have at least one tone.
            if (count == 0 || !r.ok() || !finite(base) || base < 0.0 || base > kMaxToneStartMs) return std::nullopt;
            m.tones.reserve(count);
            std::uint64_t cursor = 0;
            for (unsigned k = 0; k < count; ++k) {
                // Adds the gaps up in whole microseconds from the base, so that rounding does not
                // build up from tone to tone.
                const std::uint64_t start = cursor + (k == 0 ? 0 : r.varint());
                const std::uint64_t length = r.varint();
                Tone t;
                t.freqHz = r.f32();
                // Tested for each tone, so a short message that claims 255 tones ends at the first
                // one missing.
                if (!r.ok() || length == 0 || !std::isfinite(t.freqHz) || t.freqHz <= 0.0f || t.freqHz > 40000.0f) {
                    return std::nullopt;
                }
                // With base 1000, a start of 50000 and a length of 50000 give 1050 to 1100 ms.
                t.startMs = base + static_cast<double>(start) / 1000.0;
                t.endMs = base + static_cast<double>(start + length) / 1000.0;
                cursor = start + length;
                m.tones.push_back(t);
            }
            message = std::move(m);
            break;
        }
        case MessageType::seats: {
            Seats m;
            for (SeatInfo& s : m.seats) {
                const unsigned state = r.u8();
                s.name = r.shortText();
                // This relies on computer being the last SeatState: a state added after it would
                // be refused.
                if (state > static_cast<unsigned>(SeatState::computer) || !validName(s.name)) return std::nullopt;
                s.state = static_cast<SeatState>(state);
            }
            m.spectators = r.u16();
            message = std::move(m);
            break;
        }
        case MessageType::ping: {
            Ping m;
            m.sequence = r.u32();
            m.hostMs = r.f64();
            if (!finite(m.hostMs)) return std::nullopt;
            message = m;
            break;
        }
        case MessageType::end: {
            End m;
            const unsigned reason = r.u8();
            m.status = r.i32();
            m.text = r.shortText();
            // A new reason needs this bound raised, as well as its cases in endText and
            // endCloseCode.
            if (reason < 1 || reason > 6) return std::nullopt;
            m.reason = static_cast<EndReason>(reason);
            message = std::move(m);
            break;
        }
        case MessageType::yourSeat: {
            YourSeat m;
            m.seat = static_cast<int>(r.u8());
            m.resume = token(r);
            m.holdMs = r.u32();
            if (m.seat != 0 && (m.seat < 2 || m.seat > 4)) return std::nullopt;
            // A seat and its resume token come together or not at all: seat 0 with a token is
            // refused, and so is seat 2 without one.
            if ((m.seat == 0) != m.resume.isZero()) return std::nullopt;
            message = m;
            break;
        }
        case MessageType::bundle: {
            Bundle m;
            const unsigned count = r.u8();
            if (count == 0) return std::nullopt;
            m.messages.reserve(count);
            for (unsigned k = 0; k < count && r.ok(); ++k) {
                const std::uint64_t length = r.varint();
                // Limited before the cast, so a huge length is not truncated where size_t is
                // narrower. A length over the limit cannot be met by a buffer within it, so the
                // read fails and the bundle is refused.
                const auto inner = r.bytes(static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxHostMessage)));
                // Bundles do not nest, so unpacking one needs no recursion. The inner messages are
                // only cut out here; their contents are not checked.
                if (!r.ok() || length == 0 || inner.empty() || inner[0] == static_cast<std::uint8_t>(MessageType::bundle)) {
                    return std::nullopt;
                }
                m.messages.emplace_back(inner.begin(), inner.end());
            }
            message = std::move(m);
            break;
        }
        default: return std::nullopt;
    }
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return message;
}

}  // namespace rd::net
