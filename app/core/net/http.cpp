#include "net/http.h"

#include "net/system_proxy.h"

#include "errors.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QStringDecoder>
#include <QTimer>

#include <QCoroNetworkReply>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace http {

namespace {
// Takes no cookie and offers none.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};
} // namespace

QNetworkAccessManager* newManager(QObject* parent) {
    auto* m = new QNetworkAccessManager(parent);
    m->setCookieJar(new NoCookies(m));
    return m;
}

QNetworkAccessManager* manager(Role role) {
    static std::array<QNetworkAccessManager*, 1> managers{};
    auto& slot = managers[static_cast<size_t>(role)];
    if (!slot) slot = newManager(); // process lifetime: replies may outlive callers
    return slot;
}

int status(const QNetworkReply* reply) {
    const QVariant v = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return v.isValid() ? v.toInt() : 0;
}

void throwIfTransportError(const QNetworkReply* reply) {
    const auto err = reply->error();
    // Errors below 200 are the network and proxy layers; from 200 on Qt merely mirrors an
    // HTTP status, which the caller reads itself.
    // A redirect the request's policy did not follow is the service's answer: its status
    // goes to the caller like any other.
    if (err == QNetworkReply::InsecureRedirectError && status(reply) >= 300) return;
    const bool transport = err != QNetworkReply::NoError && (err < 200 || status(reply) == 0);
    if (!transport) return;
    if (err == QNetworkReply::TimeoutError)
        throw NetworkError(reply->errorString(), NetworkError::Kind::Timeout);
    // Behind a proxy, Qt's texts do not say which one ("Proxy connection refused", reported
    // as an unknown network error): the user needs it to act. Never its credentials.
    if (const std::optional<system_proxy::Proxy> proxy = system_proxy::forUrl(reply->url()))
        throw NetworkError(u"%1 (%2 through the proxy %3)"_s
                               .arg(reply->errorString(), reply->url().host(), proxy->display()),
                           err == QNetworkReply::ProxyTimeoutError ? NetworkError::Kind::Timeout
                                                                   : NetworkError::Kind::Transport);
    throw NetworkError(reply->errorString());
}

QCoro::Task<void> finish(QNetworkReply* reply, std::optional<std::chrono::milliseconds> headerTimeout) {
    bool timedOut = false;
    QTimer limit;
    if (headerTimeout && !reply->isFinished()) {
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer);
        QObject::connect(&limit, &QTimer::timeout, reply, [reply, &timedOut] {
            timedOut = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &limit, &QTimer::stop);
        limit.start(*headerTimeout);
    }
    co_await reply;
    if (timedOut) {
        throw NetworkError(u"The service did not answer within %1 seconds"_s
                               .arg(headerTimeout->count() / 1000.0),
                           NetworkError::Kind::Timeout);
    }
    throwIfTransportError(reply);
}

namespace {

// 0x80..0x9F of windows-1252; the five bytes it leaves open map to the same code point, as
// browsers read them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeCp1252(const QByteArray& body) {
    QString text(body.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < body.size(); ++i) {
        const auto b = static_cast<unsigned char>(body[i]);
        out[i] = b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return text;
}

QString decodeLatin9(const QByteArray& body) {
    QString text = QString::fromLatin1(body);
    for (QChar& c : text) {
        switch (c.unicode()) {
        case 0xA4: c = QChar(0x20AC); break;
        case 0xA6: c = QChar(0x0160); break;
        case 0xA8: c = QChar(0x0161); break;
        case 0xB4: c = QChar(0x017D); break;
        case 0xB8: c = QChar(0x017E); break;
        case 0xBC: c = QChar(0x0152); break;
        case 0xBD: c = QChar(0x0153); break;
        case 0xBE: c = QChar(0x0178); break;
        default: break;
        }
    }
    return text;
}

} // namespace

QByteArray charsetOf(const QByteArray& contentType) {
    QByteArray mime;
    QByteArray charset;
    const QList<QByteArray> parts = contentType.split(';');
    if (!parts.isEmpty()) mime = parts.first().trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts.at(i).trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0 || p.left(eq).trimmed().toLower() != "charset") continue;
        charset = p.mid(eq + 1).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
    }
    if (charset.isEmpty()) {
        const bool json = mime == "application/json" || mime.endsWith("+json");
        charset = json ? QByteArrayLiteral("utf-8") : QByteArrayLiteral("iso-8859-1");
    }
    return charset;
}

std::optional<QString> decodeBody(const QByteArray& contentType, const QByteArray& body) {
    const QByteArray charset = charsetOf(contentType);
    // The single-byte charsets servers commonly name are read here, so that their text
    // survives where the platform's converters know only the Unicode forms and Latin-1.
    // US-ASCII labels are read as windows-1252, as browsers do: servers that say ASCII
    // often send more.
    const QByteArray label = charset.toLower();
    if (label == "us-ascii" || label == "ascii" || label == "ansi_x3.4-1968" || label == "windows-1252"
        || label == "cp1252" || label == "x-cp1252")
        return decodeCp1252(body);
    if (label == "iso-8859-15" || label == "iso8859-15" || label == "latin-9" || label == "latin9")
        return decodeLatin9(body);
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) return std::nullopt;
    QString text = decoder.decode(body);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QByteArray readBody(QIODevice* device) {
    // What a JSON parser may read past the last byte (simdjson's padding).
    constexpr qsizetype kRoom = 64;
    QByteArray body;
    for (qint64 available; (available = device->bytesAvailable()) > 0;) {
        const qsizetype size = body.size();
        const qsizetype end = size + qsizetype(available);
        // A finished reply holds its whole body: one allocation, read once.
        if (body.capacity() < end + kRoom) body.reserve(std::max(end, 2 * size) + kRoom);
        body.resize(end);
        const qint64 got = device->read(body.data() + size, available);
        body.resize(size + qsizetype(std::max<qint64>(got, 0)));
        if (got <= 0) break;
    }
    return body;
}

} // namespace http
