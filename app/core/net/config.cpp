/*
 * Keeps the process-wide service origin, extra CA file and transfer proxy, and fills the first two
 * from the start-up options. `parseStartupOptions` only collects values; `applyStartupOptions`
 * checks and stores them, then installs the system proxy. The values are unlocked function
 * statics, created on first use, so they should be set before requests run on other threads.
 */
#include "net/config.h"

#include "net/system_proxy.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

using namespace Qt::StringLiterals;

#ifndef PELLORIA_DEFAULT_ORIGIN
#define PELLORIA_DEFAULT_ORIGIN "https://pelloria.app"
#endif

namespace config {

namespace {
QString& originStorage() {
    static QString origin = QStringLiteral(PELLORIA_DEFAULT_ORIGIN);
    return origin;
}
QString& caStorage() {
    static QString ca;
    return ca;
}
QString normalised(QString origin) {
    origin = origin.trimmed();
    while (origin.endsWith(u'/')) origin.chop(1);
    return origin;
}
} // namespace

QString serviceOrigin() { return originStorage(); }

// Does not validate; `applyStartupOptions` calls `originError` first.
void setServiceOrigin(const QString& origin) { originStorage() = normalised(origin); }

// Certificates add up over several calls, but only the last path is remembered. A file without
// certificates changes nothing.
bool trustCaFile(const QString& path) {
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certs.isEmpty()) return false;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(certs);
    QSslConfiguration::setDefaultConfiguration(conf);
    caStorage() = path;
    return true;
}

QString trustedCaFile() { return caStorage(); }

namespace {
std::optional<QString>& proxyStorage() {
    static std::optional<QString> proxy;
    return proxy;
}
} // namespace

void setTransferProxy(const std::optional<QString>& proxy) { proxyStorage() = proxy; }
std::optional<QString> transferProxy() { return proxyStorage(); }

StartupOptions parseStartupOptions(const QStringList& args) {
    StartupOptions out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Advances `i` past a separate value: for "--origin", "X", "a" it takes "X" and the loop
        // goes on at "a". An option in last place without a value goes to `rest`. When an option
        // is repeated, the last one wins.
        auto takeValue = [&](QLatin1StringView name, QString& into) {
            if (a == name && i + 1 < args.size()) {
                into = args.at(++i);
                return true;
            }
            if (a.startsWith(name + u'=')) {
                into = a.mid(name.size() + 1);
                return true;
            }
            return false;
        };
        if (takeValue(QLatin1StringView("--origin"), out.origin)) continue;
        if (takeValue(QLatin1StringView("--ca-file"), out.caFile)) continue;
        out.rest << a;
    }
    // An empty value, as from "--origin=", also falls back to the environment.
    if (out.origin.isEmpty()) out.origin = qEnvironmentVariable("PELLORIA_SERVICE_ORIGIN");
    if (out.caFile.isEmpty()) out.caFile = qEnvironmentVariable("PELLORIA_CA_FILE");
    return out;
}

QString originError(const QString& text) {
    const QString origin = normalised(text);
    const QUrl url(origin, QUrl::StrictMode);
    // Every request path is appended to the origin as text, so anything beyond the
    // authority would silently change where requests go (or whom they authenticate as).
    const bool ok = origin.startsWith(QLatin1StringView("https://")) && url.isValid()
                 && url.scheme() == QLatin1StringView("https") && !url.host().isEmpty()
                 && url.userInfo().isEmpty() && !origin.contains(u'@') && url.path().isEmpty()
                 && !url.hasQuery() && !url.hasFragment();
    if (ok) return {};
    return u"The service origin must be https:// followed by a host and an optional "
                          "port, nothing else: %1"_s
        .arg(origin);
}

// A bad origin returns before anything is changed, but when the CA file fails the new origin is
// already set.
QString applyStartupOptions(const StartupOptions& options) {
    if (!options.origin.isEmpty()) {
        if (QString error = originError(options.origin); !error.isEmpty()) return error;
        setServiceOrigin(options.origin);
    }
    if (!options.caFile.isEmpty() && !trustCaFile(options.caFile))
        return u"No certificate could be read from %1"_s.arg(options.caFile);
    // From the first request on, the REST clients follow the system's proxy as the transfers do.
    system_proxy::install();
    return {};
}

QByteArray userAgent() { return QByteArrayLiteral("PelloriaApp/2.0"); }

} // namespace config
