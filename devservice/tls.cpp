/*
 * Creates and reuses the certificate files for serving HTTPS, with OpenSSL. ensure() is the way
 * in: it asks usable() whether the files on disk still serve the host, and if not has issue() make
 * a new CA and server certificate and write them as PEM. Both are made together because no CA key
 * is kept that could sign a later certificate. Failures in issuing leave as exceptions, while a
 * certificate that cannot be read is just a reason to issue again.
 */
#include "tls.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/stat.h>

namespace tls {
namespace {

// The free function is a template argument, so OpenSSL objects are released also when fail()
// throws halfway through.
template <typename T, void (*F)(T*)> struct Deleter {
    void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("TLS set-up failed: " + what);
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) fail("key generation");
    return key;
}

// Values such as "hash" are worked out from the two certificates, so the subject needs its public
// key before this is called.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail(std::string("extension ") + value);
    // -1 appends. The certificate takes a copy, so the extension is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Issuer, extensions and signature are left to the caller, which has to sign last because the
// signature covers the rest.
CertPtr newCert(EVP_PKEY* key, const char* commonName, long days) {
    CertPtr cert(X509_new());
    // Versions count from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    BIGNUM* serial = BN_new();
    BN_rand(serial, 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
    BN_free(serial);
    // Valid from an hour ago, so that a client whose clock runs a little behind accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Pelloria devservice"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

// Writes the certificate if there is one, else the key. The rename swaps the finished file in, so
// a reader of `path` does not meet half-written PEM.
void writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    const auto tmp = path.string() + ".tmp";
    // Private keys are created readable by the owner only, before any byte is written.
    const mode_t old = umask(077);
    FILE* f = std::fopen(tmp.c_str(), "wb");
    umask(old);
    if (!f) fail("cannot write " + tmp);
    const bool ok = cert ? PEM_write_X509(f, cert) == 1
                         : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    if (!ok) fail("cannot write " + tmp);
    std::filesystem::rename(tmp, path);
    // The umask closed the certificate to other users too; only the key has to stay that way.
    if (cert) std::filesystem::permissions(path, std::filesystem::perms(0644));
}

CertPtr readCert(const std::filesystem::path& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    CertPtr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return cert;
}

bool usable(const Files& files, const std::string& host) {
    std::error_code ec;
    if (!std::filesystem::exists(files.serverKey, ec)) return false;
    CertPtr ca = readCert(files.caCert);
    CertPtr server = readCert(files.serverCert);
    if (!ca || !server) return false;
    time_t soon = std::time(nullptr) + 7 * 24 * 3600;
    // OpenSSL returns 0 for a time it cannot compare, so such a certificate counts as expiring.
    if (X509_cmp_time(X509_get0_notAfter(server.get()), &soon) <= 0) return false;
    EVP_PKEY* caKey = X509_get0_pubkey(ca.get());
    if (!caKey || X509_verify(server.get(), caKey) != 1) return false;
    if (host.empty()) return true;
    return X509_check_host(server.get(), host.c_str(), host.size(), 0, nullptr) == 1 ||
           X509_check_ip_asc(server.get(), host.c_str(), 0) == 1;
}

bool isIpAddress(const std::string& host) {
    return host.find_first_not_of("0123456789.") == std::string::npos ||
           host.find(':') != std::string::npos;
}

void issue(const Files& files, const std::string& host) {
    KeyPtr caKey = newKey();
    CertPtr ca = newCert(caKey.get(), "Pelloria devservice local CA", 3650);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server certificate's authority key identifier is copied from this one, so it has to
    // exist first.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) fail("signing the CA");

    KeyPtr key = newKey();
    // With the 7 days of margin in usable(), a certificate is replaced from about day 793 on.
    CertPtr cert = newCert(key.get(), "localhost", 800);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
    std::string san = "DNS:localhost,IP:127.0.0.1,IP:::1";
    if (!host.empty() && host != "localhost" && host != "127.0.0.1" && host != "::1" &&
        host != "0.0.0.0" && host != "::")
        san += (isIpAddress(host) ? ",IP:" : ",DNS:") + host;
    addExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    addExtension(cert.get(), ca.get(), NID_subject_alt_name, san.c_str());
    if (X509_sign(cert.get(), caKey.get(), EVP_sha256()) == 0) fail("signing the certificate");

    writePem(files.serverKey, nullptr, key.get());
    writePem(files.serverCert, cert.get(), nullptr);
    writePem(files.caCert, ca.get(), nullptr);
}

} // namespace

Files ensure(const std::filesystem::path& dir, const std::string& host) {
    std::filesystem::create_directories(dir);
    Files files{std::filesystem::absolute(dir / "ca.crt"),
                std::filesystem::absolute(dir / "server.crt"),
                std::filesystem::absolute(dir / "server.key")};
    const std::string checkHost = (host == "0.0.0.0" || host == "::") ? "127.0.0.1" : host;
    if (!usable(files, checkHost)) issue(files, host);
    return files;
}

} // namespace tls
