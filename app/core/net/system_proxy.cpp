/*
 * Finds the proxy for an address and makes QtNetwork use it. forUrl takes a text from the app's
 * setting, the Windows settings or the environment, and parse turns it into a Proxy, or into none,
 * which means a direct connection. Once install has registered Factory, Qt's own requests take the
 * same path. The choice is looked up again on each query, so a changed setting counts from the
 * next one.
 */
#include "net/system_proxy.h"

#include "net/config.h"

#include <QHostAddress>
#include <QNetworkProxyFactory>

#if defined(Q_OS_WIN)
#include "pelloria_win32.h"

#endif

using namespace Qt::StringLiterals;

namespace system_proxy {

QString Proxy::display() const {
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    return u"%1://%2:%3"_s.arg(scheme, h).arg(port);
}

QByteArray Proxy::curlAddress() const {
    QByteArray out = scheme.toLatin1() + "://";
    if (!user.isEmpty()) {
        // Encoded so that a ':' or '@' inside the credentials is not read as a separator: p@ss
        // becomes p%40ss.
        out += QUrl::toPercentEncoding(user);
        if (!password.isEmpty()) out += ':' + QUrl::toPercentEncoding(password);
        out += '@';
    }
    out += host.contains(u':') ? '[' + host.toLatin1() + ']' : QUrl::toAce(host);
    out += ':' + QByteArray::number(port);
    return out;
}

std::optional<Proxy> parse(const QString& address) {
    QString text = address.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Without a scheme, QUrl would read the name in proxy:3128 as one.
    if (!text.contains(u"://"_s)) text.prepend(u"http://"_s);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    Proxy p;
    p.scheme = url.scheme().toLower();
    if (p.scheme == QLatin1String("socks5h") || p.scheme == QLatin1String("socks5")) {
    } else if (p.scheme != QLatin1String("http")) {
        return std::nullopt; // an https or socks4 proxy: not one every client here can speak
    }
    const QString path = url.path();
    if (!path.isEmpty() && path != QLatin1String("/")) return std::nullopt;
    p.host = url.host();
    // The default applies only when the address names no port; an explicit 0 is refused below.
    const int port = url.port(p.scheme.startsWith(QLatin1String("socks")) ? 1080 : 3128);
    if (port < 1 || port > 65535) return std::nullopt;
    p.port = quint16(port);
    // Kept decoded: Factory passes them on as they are, and curlAddress encodes them again.
    p.user = url.userName(QUrl::FullyDecoded);
    p.password = url.password(QUrl::FullyDecoded);
    return p;
}

bool bypassed(const QString& host, const QString& noProxy) {
    if (host.isEmpty()) return false;
    const QString h = host.toLower();
    // Null for a host name, which picks the comparison below: addresses by value, names by suffix.
    const QHostAddress hostAddress(h);
    for (QString entry : noProxy.split(u',', Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (entry.isEmpty()) continue;
        if (entry == QLatin1String("*")) return true;
        // "[::1]:8080", "10.0.0.1:8080", "example.com:443": the port does not matter.
        if (entry.startsWith(u'[')) {
            const qsizetype close = entry.indexOf(u']');
            if (close > 0) entry = entry.mid(1, close - 1);
        } else if (entry.count(u':') == 1) {
            // One colon means host:port; more mean a bare IPv6 address, which stays whole.
            entry = entry.left(entry.indexOf(u':'));
        }
        if (!hostAddress.isNull()) {
            if (hostAddress.isEqual(QHostAddress(entry))) return true;
            continue;
        }
        while (entry.startsWith(u'.')) entry.remove(0, 1);
        if (entry.isEmpty()) continue;
        // The added dot keeps example.com from covering notexample.com, while api.example.com is
        // covered.
        if (h == entry || h.endsWith(u'.' + entry)) return true;
    }
    return false;
}

std::optional<Proxy> fromEnvironment(const QUrl& url, const QProcessEnvironment& env) {
    const auto value = [&](const char* lower, const char* upper) {
        QString v = env.value(QString::fromLatin1(lower));
        if (v.isEmpty() && upper) v = env.value(QString::fromLatin1(upper));
        return v;
    };
    QString noProxy = value("no_proxy", "NO_PROXY");
    if (bypassed(url.host(), noProxy)) return std::nullopt;
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // HTTP_PROXY in capitals is left alone, as curl does: a CGI server sets it from the
    // "Proxy:" header of a request.
    QString address = https ? value("https_proxy", "HTTPS_PROXY") : value("http_proxy", nullptr);
    if (address.isEmpty()) address = value("all_proxy", "ALL_PROXY");
    return parse(address);
}

std::optional<Proxy> forUrl(const QUrl& url) {
    // A chosen proxy wins outright: no_proxy is not consulted for it.
    if (const std::optional<QString> chosen = config::transferProxy()) return parse(*chosen);
#if defined(Q_OS_WIN)
    // The user's Windows proxy settings, as WinHTTP reads them.
    return parse(QString::fromStdString(pelloria::win32::systemProxyFor(url.toString().toStdWString())));
#else
    return fromEnvironment(url, QProcessEnvironment::systemEnvironment());
#endif
}

namespace {

class Factory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const std::optional<Proxy> p = forUrl(query.url());
        if (!p) return {QNetworkProxy(QNetworkProxy::NoProxy)};
        // parse admits only http and the two socks schemes, so anything else here is SOCKS5.
        const auto type = p->scheme == QLatin1String("http") ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy;
        return {QNetworkProxy(type, p->host, p->port, p->user, p->password)};
    }
};

} // namespace

void install() {
    // Every address the clients fetch is https, read above from https_proxy and all_proxy; the
    // one plain-http address of the process is the media relay on 127.0.0.1, and GStreamer's
    // HTTP source sends that to http_proxy whatever no_proxy says. So http_proxy goes.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    // A repeated call clears the variables again but registers no second factory; Qt owns the one
    // it was given.
    static bool done = false;
    if (done) return;
    done = true;
    QNetworkProxyFactory::setApplicationProxyFactory(new Factory);
}

} // namespace system_proxy
