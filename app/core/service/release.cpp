/*
 * Fetches the small JSON file that describes the latest release and returns its object, or nullopt
 * when the request or the parsing fails. One timer limits the whole download, and its state
 * afterwards tells whether the time ran out.
 */
#include "service/api.h"

#include "net/config.h"
#include "net/http.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
std::chrono::milliseconds g_releaseTimeout{15'000};
}

std::chrono::milliseconds Api::latestReleaseTimeout() { return g_releaseTimeout; }
// The limit is read when a request starts its timer, so a change affects later requests only.
void Api::setLatestReleaseTimeoutForTesting(std::chrono::milliseconds timeout) { g_releaseTimeout = timeout; }

QCoro::Task<std::optional<QJsonObject>> Api::latestRelease() {
    // The time in the query keeps caches on the way from answering with an old file.
    const QString address = config::serviceOrigin() + u"/downloads/version.json?t="_s +
                            QString::number(QDateTime::currentMSecsSinceEpoch());
    QNetworkRequest request{QUrl(address)};
    request.setRawHeader("User-Agent", config::userAgent());
    const std::shared_ptr<QNetworkAccessManager> client = _client();
    // The deleter runs on each way out of the coroutine. It uses deleteLater because the coroutine
    // may be resumed from one of the reply's own signals, where deleting it at once would crash.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(client->get(request), [](QNetworkReply* r) {
        if (!r->isFinished()) r->abort();
        r->deleteLater();
    });
    // The limit covers the whole answer, not only its start: a version file is small.
    QTimer limit;
    limit.setSingleShot(true);
    QNetworkReply* raw = reply.get();
    QObject::connect(&limit, &QTimer::timeout, raw, [raw] { raw->abort(); });
    limit.start(g_releaseTimeout);
    try {
        co_await http::finish(raw);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    // A single-shot timer is inactive once it has fired, so this catches an answer cut off after
    // its 200 status arrived.
    if (!limit.isActive() || http::status(raw) != 200 || raw->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(raw->readAll());
    if (!doc.isObject()) co_return std::nullopt;
    co_return doc.object();
}
