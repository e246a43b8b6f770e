// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/tls.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <boost/asio/ip/address.hpp>

#include "net/client.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace rd::net {

namespace ssl = boost::asio::ssl;

namespace {

// A PEM file is a few kilobytes; anything past this is not one.
constexpr std::size_t kMaxPemBytes = 1 << 20;

bool readFile(const std::string& option, const std::string& path, std::string& text, std::string& error) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        text.assign(std::istreambuf_iterator<char>(in), {});
        if (!in.bad() && text.size() <= kMaxPemBytes) return true;
    }
    if (!in || in.bad()) {
        error = "cannot read " + option + " " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
    } else {
        error = option + " " + path + " is too large for a PEM file";
    }
    return false;
}

void wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

void useModernTls(TlsContext& context) {
    SSL_CTX* native = context.ssl.native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    context.ssl.set_options(ssl::context::default_workarounds | ssl::context::no_compression);
}

}  // namespace

std::shared_ptr<TlsContext> serverTls(const std::string& certFile, const std::string& keyFile, std::string& error) {
    auto context = std::make_shared<TlsContext>(ssl::context::tls_server);
    useModernTls(*context);

    std::string cert;
    if (!readFile("--tls-cert", certFile, cert, error)) return nullptr;
    boost::system::error_code ec;
    context->ssl.use_certificate_chain(boost::asio::buffer(cert), ec);
    if (ec) {
        error = "--tls-cert " + certFile + " holds no PEM certificate (-----BEGIN CERTIFICATE-----)";
        return nullptr;
    }

    std::string key;
    if (!readFile("--tls-key", keyFile, key, error)) return nullptr;
    const bool encrypted = key.find("ENCRYPTED") != std::string::npos;
    BIO* in = BIO_new_mem_buf(key.data(), static_cast<int>(key.size()));
    // A key behind a passphrase fails to load rather than ask for it on a
    // terminal that the game is about to take.
    EVP_PKEY* parsed = in != nullptr ? PEM_read_bio_PrivateKey(in, nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                                     : nullptr;
    BIO_free(in);
    wipe(key);
    const bool matches = parsed != nullptr && SSL_CTX_use_PrivateKey(context->ssl.native_handle(), parsed) == 1 &&
                         SSL_CTX_check_private_key(context->ssl.native_handle()) == 1;
    EVP_PKEY_free(parsed);
    ERR_clear_error();
    if (parsed == nullptr) {
        error = encrypted ? "--tls-key " + keyFile + " is locked with a passphrase; give the key without one"
                          : "--tls-key " + keyFile + " holds no PEM private key (-----BEGIN PRIVATE KEY-----)";
        return nullptr;
    }
    if (!matches) {
        error = "--tls-key " + keyFile + " is not the key of the certificate in --tls-cert " + certFile;
        return nullptr;
    }
    return context;
}

std::shared_ptr<TlsContext> clientTls(const std::string& caFile, std::string& error) {
    auto context = std::make_shared<TlsContext>(ssl::context::tls_client);
    useModernTls(*context);
    context->ssl.set_verify_mode(ssl::verify_peer);
    if (caFile.empty()) {
        boost::system::error_code ec;
        context->ssl.set_default_verify_paths(ec);
        if (ec) {
            error = "cannot open this machine's trust store: " + ec.message();
            return nullptr;
        }
        return context;
    }
    std::string pem;
    if (!readFile("--tls-ca", caFile, pem, error)) return nullptr;
    boost::system::error_code ec;
    context->ssl.add_certificate_authority(boost::asio::buffer(pem), ec);
    ERR_clear_error();
    if (ec) {
        error = "--tls-ca " + caFile + " holds no PEM certificate (-----BEGIN CERTIFICATE-----)";
        return nullptr;
    }
    return context;
}

bool expectPeer(SSL* ssl, const std::string& host) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    // An address is never a server name (RFC 6066): it is only checked.
    if (!ec) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1;
}

namespace {

std::string timeText(const ASN1_TIME* time) {
    BIO* out = BIO_new(BIO_s_mem());
    if (out == nullptr) return "";
    ASN1_TIME_print(out, time);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string text(data, static_cast<std::size_t>(size > 0 ? size : 0));
    BIO_free(out);
    return text;
}

}  // namespace

std::string certificateWarning(TlsContext& context, const std::string& address) {
    X509* cert = SSL_CTX_get0_certificate(context.ssl.native_handle());
    if (cert == nullptr) return "";
    const std::string refused = ": browsers and --join will refuse it (docs/remote-play.md says how to make one)";
    if (X509_cmp_current_time(X509_get0_notAfter(cert)) < 0) {
        return "the certificate in --tls-cert expired on " + timeText(X509_get0_notAfter(cert)) + refused;
    }
    if (X509_cmp_current_time(X509_get0_notBefore(cert)) > 0) {
        return "the certificate in --tls-cert is not valid before " + timeText(X509_get0_notBefore(cert)) + refused;
    }
    if (X509_check_ip_asc(cert, address.c_str(), 0) != 1) {
        return "the certificate in --tls-cert does not name " + address + ", the address in the links" + refused;
    }
    return "";
}

std::string handshakeFailure(SSL* ssl, const boost::system::error_code& ec) {
    const long verified = SSL_get_verify_result(ssl);
    if (verified == X509_V_OK) {
        return "the secure connection failed (" + ec.message() + "); if the host's link starts with http://, use that";
    }
    std::string why = X509_verify_cert_error_string(verified);
    if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        return "the host's certificate is not for the address in the link (" + why + ")";
    }
    // An expired certificate is no better for being trusted: only a new one helps.
    if (verified == X509_V_ERR_CERT_HAS_EXPIRED || verified == X509_V_ERR_CERT_NOT_YET_VALID) {
        return "the host's certificate is not trusted (" + why + "); the host needs a new one";
    }
    return "the host's certificate is not trusted (" + why +
           "); if it is the game's own, give it with --tls-ca FILE";
}

}  // namespace rd::net
