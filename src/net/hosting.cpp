// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/hosting.h"

#include "net/lobby.h"
#include "net/tls.h"

namespace rd::net {

std::unique_ptr<Hosting> Hosting::start(const std::string& address, std::optional<unsigned> spectators,
                                        std::string& error, const std::string& tlsCert, const std::string& tlsKey) {
    ServerOptions options;
    if (!parseHostAddress(address, options, error)) return nullptr;
    if (spectators) options.spectators = *spectators;
    if (!tlsCert.empty()) {
        options.tls = serverTls(tlsCert, tlsKey, error);
        if (!options.tls) return nullptr;
    }
    std::unique_ptr<Hosting> hosting(new Hosting());
    Hosting* raw = hosting.get();
    // The lambda keeps the raw pointer because the object stays put while its unique_ptr moves to
    // the caller. Until wrap() sets clock_, and again after end(), it answers 0.
    options.hostMs = [raw] {
        Host* host = raw->clock_.load();
        return host != nullptr ? pitToMs(host->now()) : 0.0;
    };
    hosting->server_ = Server::start(options, hosting->feed_, error);
    if (!hosting->server_) return nullptr;
    if (options.tls) hosting->warning_ = certificateWarning(*options.tls, hosting->server_->linkAddress());
    return hosting;
}

Hosting::~Hosting() { end(0); }

// `real` must outlive stream_, since both the StreamHost and the title callback keep working on it
// by reference. The title follows each change of seats from here on.
Host& Hosting::wrap(Host& real) {
    clock_ = &real;
    stream_ = std::make_unique<StreamHost>(real, feed_);
    stream_->onSeats([&real](const Seats& seats) { real.setTitle(seatsTitle(seats)); });
    return *stream_;
}

AudioSink* Hosting::wrapSink(AudioSink* real) {
    sink_ = std::make_unique<StreamSink>(real, feed_);
    return sink_.get();
}

void Hosting::lobby(Machine& machine) { runLobby(machine, {server_->playerLink(), server_->spectatorLink()}, feed_); }

void Hosting::end(int status) {
    // server_ is null when Server::start failed, because the destructor then runs on a half-built
    // object. The clock goes last, so hostMs still has it while the server stops.
    if (server_) server_->stop(status);
    clock_ = nullptr;
}

}  // namespace rd::net
