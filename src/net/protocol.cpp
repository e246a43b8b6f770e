#include "net/protocol.h"

#include <cmath>

namespace rd::net {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void token(Writer& w, const Token& t) { w.bytes(t.bytes); }

Token token(Reader& r) {
    Token t;
    const auto b = r.bytes(t.bytes.size());
    if (r.ok()) std::copy(b.begin(), b.end(), t.bytes.begin());
    return t;
}

bool finite(double v) { return std::isfinite(v); }

}  // namespace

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
    }
    return "";
}

std::uint16_t endCloseCode(EndReason reason) {
    switch (reason) {
        case EndReason::hostEnded: return 1001;
        case EndReason::wrongToken: return 4001;
        case EndReason::full: return 4002;
        case EndReason::takenOver: return 4003;
        case EndReason::wrongVersion: return 1002;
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
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return message;
}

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
                       for (const Tone& t : m.tones) {
                           w.f64(t.startMs);
                           w.f64(t.endMs);
                           w.f32(t.freqHz);
                       }
                   },
                   [&](const Seats& m) {
                       w.u8(static_cast<unsigned>(MessageType::seats));
                       for (const SeatInfo& s : m.seats) {
                           w.u8(static_cast<unsigned>(s.state));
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
            if (count == 0 || r.left() != count * 20u) return std::nullopt;
            m.tones.reserve(count);
            for (unsigned i = 0; i < count; ++i) {
                Tone t;
                t.startMs = r.f64();
                t.endMs = r.f64();
                t.freqHz = r.f32();
                if (!finite(t.startMs) || !finite(t.endMs) || !std::isfinite(t.freqHz) || t.endMs <= t.startMs ||
                    t.freqHz <= 0.0f || t.freqHz > 40000.0f)
                    return std::nullopt;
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
                if (state > 3 || !validName(s.name)) return std::nullopt;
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
            if (reason < 1 || reason > 5) return std::nullopt;
            m.reason = static_cast<EndReason>(reason);
            message = std::move(m);
            break;
        }
        default: return std::nullopt;
    }
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return message;
}

}  // namespace rd::net
