// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Throwaway self-signed certificates for the https tests, and the
// contexts of both ends made from them.
#include <memory>
#include <string>

#include "net/tls.h"

namespace rd::net::live {

// Throwaway self-signed certificates with their keys, made once a run by
// the openssl command in a folder of their own (removed at the end).
struct TestCertificates {
    struct Pair {
        std::string cert, key;
    };
    Pair loopback;   // for 127.0.0.1
    Pair stranger;   // also for 127.0.0.1, but nobody trusts it
    Pair elsewhere;  // for 10.0.0.9 only
    Pair twoHosts;   // for 10.77.0.1, the host of the network tests between namespaces
    Pair expired;    // for 127.0.0.1, valid until yesterday
    std::string folder;
    // Throws with openssl's complaint when it cannot make them.
    static const TestCertificates& get();
    // The server's side of a pair; a guest's trust in one certificate.
    static std::shared_ptr<TlsContext> serving(const Pair& pair);
    static std::shared_ptr<TlsContext> trusting(const Pair& pair);
};

}  // namespace rd::net::live
