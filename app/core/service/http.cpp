/*
 * Supplies the shared network manager and turns a finished reply into a status, an exception or
 * decoded text. finish waits for the reply and throws only for transport failures, so an HTTP
 * error such as 404 returns normally and the caller must check status itself. decodeBody works on
 * bytes already read and reports failure as nullopt.
 */
#include "service/http.h"

#include "errors.h"

#include <QNetworkAccessManager>
#include <QStringDecoder>
#include <QTimer>

#include <QCoroNetworkReply>

#include <array>

namespace http {

QNetworkAccessManager* manager(Role role) {
    static std::array<QNetworkAccessManager*, 1> managers{};
    // The role's number is the index, so the array needs a slot for each Role value.
    auto& slot = managers[static_cast<size_t>(role)];
    if (!slot) slot = new QNetworkAccessManager(); // process lifetime: replies may outlive callers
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
    const bool transport = err != QNetworkReply::NoError && (err < 200 || status(reply) == 0);
    if (!transport) return;
    if (err == QNetworkReply::TimeoutError)
        throw NetworkError(reply->errorString(), NetworkError::Kind::Timeout);
    throw NetworkError(reply->errorString());
}

QCoro::Task<void> finish(QNetworkReply* reply, std::optional<std::chrono::milliseconds> headerTimeout) {
    bool timedOut = false;
    QTimer limit;
    // A reply that has already finished gets no timer.
    if (headerTimeout && !reply->isFinished()) {
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer);
        QObject::connect(&limit, &QTimer::timeout, reply, [reply, &timedOut] {
            timedOut = true;
            reply->abort();
        });
        // The first headers stop the timer, so a long body may take any time after that.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &limit, &QTimer::stop);
        limit.start(*headerTimeout);
    }
    co_await reply;
    // This check comes first because abort() also leaves an error on the reply, which would
    // otherwise be reported as a plain cancelled request instead of a timeout.
    if (timedOut) {
        throw NetworkError(QStringLiteral("The service did not answer within %1 seconds")
                               .arg(headerTimeout->count() / 1000.0),
                           NetworkError::Kind::Timeout);
    }
    throwIfTransportError(reply);
}

std::optional<QString> decodeBody(const QByteArray& contentType, const QByteArray& body) {
    QByteArray mime;
    QByteArray charset;
    const QList<QByteArray> parts = contentType.split(';');
    if (!parts.isEmpty()) mime = parts.first().trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts.at(i).trimmed();
        const qsizetype eq = p.indexOf('=');
        // Other parameters are passed over: `text/html; Charset="UTF-8"` gives the type
        // "text/html" and, once the quotes are off, the charset "UTF-8".
        if (eq < 0 || p.left(eq).trimmed().toLower() != "charset") continue;
        charset = p.mid(eq + 1).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
    }
    if (charset.isEmpty()) {
        const bool json = mime == "application/json" || mime.endsWith("+json");
        charset = json ? QByteArrayLiteral("utf-8") : QByteArrayLiteral("iso-8859-1");
    }
    // Stateless makes a character cut off at the end of the body count as an error, so a truncated
    // text gives nullopt.
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) return std::nullopt;
    QString text = decoder.decode(body);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace http
