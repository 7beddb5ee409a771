#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>

// Which proxy a request goes through. With no proxy chosen in the app, every client follows the
// system's, as curl and desktop programs do (on Linux the environment's https_proxy,
// all_proxy and no_proxy); a proxy chosen explicitly wins. One rule for the REST clients, the
// byte-moving transfers, the media relay and the sign-in window, so that no path of the app
// goes direct behind a proxy that the others use.
namespace system_proxy {

struct Proxy {
    QString scheme = QStringLiteral("http"); // "http", "socks5" or "socks5h"
    QString host;
    quint16 port = 0;
    QString user;     // empty: none
    QString password; // never shown or logged

    // "http://host:port": what the user is shown, without the credentials.
    [[nodiscard]] QString display() const;
    // The address for libcurl, credentials included, percent-encoded.
    [[nodiscard]] QByteArray curlAddress() const;
    bool operator==(const Proxy&) const = default;
};

// Reads a proxy address as the environment holds it: "[scheme://][user[:password]@]host[:port]"
// (port 1080 for socks, else 3128). None for an empty, malformed or unsupported address.
[[nodiscard]] std::optional<Proxy> parse(const QString& address);

// Whether `host` is exempt by a no_proxy list: "*", a host name (which also covers its
// subdomains, with or without a leading "."), or an IP address; ports are ignored.
[[nodiscard]] bool bypassed(const QString& host, const QString& noProxy);

// The environment's proxy for `url`: https_proxy (or HTTPS_PROXY) for https, http_proxy for
// http, then all_proxy (or ALL_PROXY); none when no_proxy (or NO_PROXY) exempts the host.
[[nodiscard]] std::optional<Proxy> fromEnvironment(const QUrl& url, const QProcessEnvironment& env);

// The proxy for `url`: the one chosen in the app ("host:port", an HTTP proxy) when there is
// one, otherwise the system's.
[[nodiscard]] std::optional<Proxy> forUrl(const QUrl& url);

// Makes every QtNetwork request of the process that has no proxy of its own follow forUrl,
// and takes http_proxy out of the environment (see the definition). Called at start-up,
// before the first request.
void install();

} // namespace system_proxy
