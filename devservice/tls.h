#pragma once

#include <filesystem>
#include <string>

// The service's own certificate authority and server certificate, so that clients can
// talk to it over HTTPS with verification on: they trust ca.crt and nothing else.
namespace tls {

struct Files {
    std::filesystem::path caCert;
    std::filesystem::path serverCert;
    std::filesystem::path serverKey;
};

// Makes sure `dir` holds a CA certificate and a server certificate for localhost,
// 127.0.0.1, ::1 and `host`, signed by that CA and valid for a while yet; creates them
// when missing, expiring or not covering `host`, and reuses them otherwise. The CA's
// private key exists only in memory while signing: a fresh CA replaces the old one when
// the server certificate has to be issued again. Throws on failure.
[[nodiscard]] Files ensure(const std::filesystem::path& dir, const std::string& host);

} // namespace tls
