// SPDX-License-Identifier: GPL-2.0-or-later
#include "net_live/test_certificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "net/client.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace rd::net::live {

namespace {

// Makes a temporary folder of self-signed certificates and turns them into TLS contexts. The
// constructor makes the folder first, since every pair's paths start with it, then gets four pairs
// from the openssl command and the expired one from the library. The first call of get() runs all
// this, and later calls share the result until the destructor removes the folder at exit. Serving
// and trusting then load a pair's files, so they must run before that. Any failure on the way ends
// in an exception.
struct CertificateFolder : TestCertificates {
    CertificateFolder() {
        // The six X's are mkdtemp's template: it overwrites them in place, so pattern holds the
        // real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "rd-tls-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for the certificates");
        folder = pattern;
        loopback = make("loopback", "IP:127.0.0.1");
        stranger = make("stranger", "IP:127.0.0.1");
        elsewhere = make("elsewhere", "IP:10.0.0.9");
        twoHosts = make("two-hosts", "IP:10.77.0.1");
        expired = makeExpired("expired");
    }
    ~CertificateFolder() {
        // With an error code remove_all reports a failure instead of throwing, which in a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The openssl command gives no certificate whose time is over: this
    // one is made with the library, valid from two days ago to yesterday.
    Pair makeExpired(const std::string& name) const {
        const Pair pair{folder + "/" + name + ".pem", folder + "/" + name + ".key"};
        EVP_PKEY* key = EVP_EC_gen("prime256v1");
        X509* cert = X509_new();
        bool made = key != nullptr && cert != nullptr;
        if (made) {
            // Versions count from zero, so 2 means X.509 v3, the version that allows extensions
            // such as the alternative name below.
            X509_set_version(cert, 2);
            ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
            X509_gmtime_adj(X509_getm_notBefore(cert), -2L * 24 * 3600);
            X509_gmtime_adj(X509_getm_notAfter(cert), -1L * 24 * 3600);
            X509_set_pubkey(cert, key);
            X509_NAME* subject = X509_get_subject_name(cert);
            X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("rattledash-expired"), -1, -1, 0);
            // Issuer and subject are the same name, and the certificate's own key signs it:
            // self-signed.
            X509_set_issuer_name(cert, subject);
            X509V3_CTX context;
            X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
            X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
            // Signing comes last because the signature covers everything set before; X509_sign
            // returns the signature's size, or 0 on failure.
            made = names != nullptr && X509_add_ext(cert, names, -1) == 1 && X509_sign(cert, key, EVP_sha256()) > 0;
            // X509_add_ext stores a copy, so this one is still ours to free.
            X509_EXTENSION_free(names);
        }
        if (made) {
            FILE* certOut = std::fopen(pair.cert.c_str(), "w");
            FILE* keyOut = std::fopen(pair.key.c_str(), "w");
            made = certOut != nullptr && keyOut != nullptr && PEM_write_X509(certOut, cert) == 1 &&
                   PEM_write_PrivateKey(keyOut, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
            // Each file is closed on its own, as one may have opened when the other did not.
            if (certOut != nullptr) std::fclose(certOut);
            if (keyOut != nullptr) std::fclose(keyOut);
        }
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!made) throw std::runtime_error("cannot make the expired test certificate");
        return pair;
    }
    Pair make(const std::string& name, const std::string& names) const {
        const Pair pair{folder + "/" + name + ".pem", folder + "/" + name + ".key"};
        const std::string log = folder + "/openssl.log";
        // Both arguments reach the shell unquoted, so they must hold no spaces or shell
        // characters.
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                    " -subj /CN=rattledash-" + name + " -addext subjectAltName=" + names +
                                    " -keyout " + pair.key + " -out " + pair.cert + " >" + log + " 2>&1";
        if (std::system(command.c_str()) != 0) {
            std::ifstream in(log);
            std::stringstream said;
            said << in.rdbuf();
            throw std::runtime_error("openssl (scripts/install-deps --test installs it) could not make a certificate: " +
                                     said.str());
        }
        return pair;
    }
};

}  // namespace

const TestCertificates& TestCertificates::get() {
    // If the constructor throws, the static stays unmade and the next call tries again.
    static const CertificateFolder certificates;
    return certificates;
}

std::shared_ptr<TlsContext> TestCertificates::serving(const Pair& pair) {
    std::string error;
    auto context = serverTls(pair.cert, pair.key, error);
    if (!context) throw std::runtime_error(error);
    return context;
}

std::shared_ptr<TlsContext> TestCertificates::trusting(const Pair& pair) {
    std::string error;
    // No key is needed here: a self-signed certificate is its own issuer, so it can be the root
    // that a guest trusts.
    auto context = clientTls(pair.cert, error);
    if (!context) throw std::runtime_error(error);
    return context;
}

}  // namespace rd::net::live
