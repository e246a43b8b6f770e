#include "net_live/test_certificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "net/client.h"

namespace rd::net::live {

namespace {

struct CertificateFolder : TestCertificates {
    CertificateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "rd-tls-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for the certificates");
        folder = pattern;
        loopback = make("loopback", "IP:127.0.0.1");
        stranger = make("stranger", "IP:127.0.0.1");
        elsewhere = make("elsewhere", "IP:10.0.0.9");
        twoHosts = make("two-hosts", "IP:10.77.0.1");
    }
    ~CertificateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Pair make(const std::string& name, const std::string& names) const {
        const Pair pair{folder + "/" + name + ".pem", folder + "/" + name + ".key"};
        const std::string log = folder + "/openssl.log";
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
    auto context = clientTls(pair.cert, error);
    if (!context) throw std::runtime_error(error);
    return context;
}

}  // namespace rd::net::live
