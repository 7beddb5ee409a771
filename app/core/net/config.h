#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where the client talks to, and which extra certificate authority it trusts.
// The shipped origin is a build setting; development runs override it once at start-up,
// before any request, from the command line or the environment.
namespace config {

// Scheme and host of the service, without a trailing slash.
[[nodiscard]] QString serviceOrigin();
void setServiceOrigin(const QString& origin);

// Adds the certificates of a PEM file to the trust of every QtNetwork request of the
// process (TLS verification stays on). Returns false when the file holds no certificate.
[[nodiscard]] bool trustCaFile(const QString& path);
[[nodiscard]] QString trustedCaFile();

// The proxy ("host:port") of the byte-moving requests (uploads, downloads, ranges); none
// means a direct connection. Set together with the REST client's proxy.
void setTransferProxy(const std::optional<QString>& proxy);
[[nodiscard]] std::optional<QString> transferProxy();

struct StartupOptions {
    QString origin;   // empty: keep the current one
    QString caFile;   // empty: none
    QStringList rest; // the arguments that were not ours
};

// Reads "--origin URL", "--ca-file FILE" (and their "=" forms) out of `args`, then the
// environment variables PELLORIA_SERVICE_ORIGIN and PELLORIA_CA_FILE for what the
// arguments did not give. The command line wins over the environment.
[[nodiscard]] StartupOptions parseStartupOptions(const QStringList& args);

// Why `origin` cannot be the service origin ("https://", a host and an optional port, and
// nothing else: no user, path, query or fragment), or an empty text when it can. A trailing
// slash is allowed and dropped.
[[nodiscard]] QString originError(const QString& origin);

// Applies the options: sets the origin and trusts the CA file. Returns an error text, or
// an empty text when all went well.
[[nodiscard]] QString applyStartupOptions(const StartupOptions& options);

// The user agent every request of the client carries.
[[nodiscard]] QByteArray userAgent();

} // namespace config
