#include "service/api.h"
#include "net/config.h"
#include "net/http.h"
#include "net/curl_client.h"
#include "service/session.h"
#include "transfers/upload_limit.h"
#include "transfers/upload_queue.h"
#include "transfers/upload_store.h"
#include "transfers/desktop_transfer.h"
#include "transfers/timing.h"
#include "task_util.h"
#include "transfers/transfer_errors.h"
#include "transfers/upload_answers.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

// The upload of one record: the upload address, one PUT for small files or the multipart
// protocol of the upload host for large ones, the retry ladder, the stall watch and the
// folder request after success.

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace {

constexpr qint64 kSingleRequestLimit = 20LL * 1024 * 1024;
constexpr qint64 kPartSize = 19LL * 1024 * 1024;
constexpr int kPartWorkers = 3;
constexpr int kFileAttempts = 5;
constexpr int kPartAttempts = 3;
// The file is read, throttled and handed to the connection in chunks of at most this size,
// straight into the connection's own send buffer.
constexpr qint64 kChunk = 1024 * 1024;
// Bodies from this size on are sent from a transfer thread; a small file's PUT is over before
// another core would pay for the handing over, and keeps its connection on the main loop.
constexpr qint64 kThreadedFrom = 1024 * 1024;

// The user cancelled this transfer: the upload ends quietly, leaving the record as it is.
struct UploadCancelled : std::exception {
    const char* what() const noexcept override { return "Upload cancelled"; }
};

struct ReplyDeleter {
    void operator()(QNetworkReply* r) const {
        if (!r->isFinished()) r->abort();
        r->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// A chunk is at most a quarter of a second's worth under the current limit, so that even
// a very low limit never leaves a request waiting long enough to look stalled.
qint64 chunkSize(qint64 limit) {
    if (limit <= 0) return kChunk;
    return std::clamp<qint64>(limit * 1024 / 4, 1024, kChunk);
}

int percentOf(qint64 sent, qint64 total) {
    if (total <= 0) return 0;
    return int(std::clamp<qint64>(sent * 100 / total, 0, 100));
}

// Final failures end the record without retries: refusals other than 408 and 429.
bool isFinal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.status < 500 && e.status != 429 && e.status != 408;
    } catch (...) {
        return false;
    }
}

bool isNetwork(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isCancel(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UploadCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Cancelled or paused: the upload stops at its next check. A paused one keeps what the host
// confirmed; which of the two it was is the queue's business.
bool stopped(const DesktopTransfer& record) {
    return record.cancelled || record.paused;
}

// What one multipart attempt shares between its part workers.
struct Multipart {
    QString base;
    QString uploadId;
    qint64 size = 0;
    qint64 parts = 0;
    QList<qint64> todo; // the part numbers to send, in order
    qsizetype nextIndex = 0;
    QMap<qint64, QString> tags; // by part number, so the completion list comes out sorted
    std::exception_ptr failure; // the first one, in time
};

QCoro::Task<void> partWorker(std::shared_ptr<DesktopTransfer> record,
                             std::shared_ptr<Multipart> mp) {
    const TransferTiming timing = TransferTiming::current();
    try {
        for (;;) {
            if (stopped(*record)) throw UploadCancelled();
            if (mp->nextIndex >= mp->todo.size()) co_return;
            const qint64 number = mp->todo.at(mp->nextIndex++);
            const qint64 offset = (number - 1) * kPartSize;
            const qint64 length = std::min(kPartSize, mp->size - offset);
            const QString address =
                mp->base + "/u/"_L1 + mp->uploadId + "/parts/"_L1 + QString::number(number);
            for (int attempt = 1;; ++attempt) {
                std::exception_ptr failure;
                try {
                    const QString text = co_await Desktop::_put(address, record, offset, length,
                                                                std::nullopt, mp->size);
                    const QString tag = upload_answers::partTag(text.toUtf8(), number);
                    mp->tags.insert(number, tag);
                    // Kept for a later run: a restart sends only what is not confirmed here.
                    if (record->multipart && record->multipart->uploadId == mp->uploadId) {
                        record->multipart->tags.insert(number, tag);
                        Desktop::_uploadStoreChanged();
                    }
                    break;
                } catch (...) {
                    failure = std::current_exception();
                }
                // Cancels and refusals end the worker at once; passing failures wait their
                // turn of the ladder, the last one included, before trying again or giving up.
                if (isCancel(failure) || isFinal(failure)) std::rethrow_exception(failure);
                co_await timing::sleep(timing.retryWait(attempt));
                if (attempt >= kPartAttempts) std::rethrow_exception(failure);
            }
        }
    } catch (...) {
        if (!mp->failure) mp->failure = std::current_exception();
    }
}

} // namespace

// ---------------------------------------------------------------- requests

namespace {

// The JSON client in use; replaced after a stall, see renewJsonClient().
QNetworkAccessManager*& jsonClientSlot() {
    static QNetworkAccessManager* client = nullptr;
    return client;
}

} // namespace

QNetworkAccessManager* Desktop::_jsonClient() {
    QNetworkAccessManager*& client = jsonClientSlot();
    if (!client) client = http::manager(http::Role::Transfers);
    return client;
}

namespace {

// Qt cannot be told to pass over the kept-alive connections of one host, and its cache of
// them cannot be cleared under running replies. After a stall, when those connections may
// all be dead, later JSON calls go through a new client with no connections yet, so that a
// completion or an address request does not wait its whole limit on a dead one. The old
// client goes once every reply it may still run has met its time limit; at most one new
// client a minute.
void renewJsonClient() {
    static QElapsedTimer lastRenewal;
    if (lastRenewal.isValid() && lastRenewal.elapsed() < 60'000) return;
    lastRenewal.start();
    QNetworkAccessManager* old = Desktop::_jsonClient();
    jsonClientSlot() = http::newManager();
    if (old != http::manager(http::Role::Transfers))
        QTimer::singleShot(TransferTiming::current().jsonResponse * 5, old, &QObject::deleteLater);
}

} // namespace

QList<std::pair<QByteArray, QByteArray>> Desktop::_auth() {
    return Api::_headers(cookie());
}

QString Desktop::_mime(const QString& name) {
    static const QHash<QString, QString> types{
        {u"jpg"_s, u"image/jpeg"_s},
        {u"jpeg"_s, u"image/jpeg"_s},
        {u"png"_s, u"image/png"_s},
        {u"gif"_s, u"image/gif"_s},
        {u"webp"_s, u"image/webp"_s},
        {u"heic"_s, u"image/heic"_s},
        {u"svg"_s, u"image/svg+xml"_s},
        {u"bmp"_s, u"image/bmp"_s},
        {u"mp4"_s, u"video/mp4"_s},
        {u"mov"_s, u"video/quicktime"_s},
        {u"mkv"_s, u"video/x-matroska"_s},
        {u"webm"_s, u"video/webm"_s},
        {u"avi"_s, u"video/x-msvideo"_s},
        {u"mp3"_s, u"audio/mpeg"_s},
        {u"wav"_s, u"audio/wav"_s},
        {u"ogg"_s, u"audio/ogg"_s},
        {u"opus"_s, u"audio/opus"_s},
        {u"flac"_s, u"audio/flac"_s},
        {u"m4a"_s, u"audio/mp4"_s},
        {u"pdf"_s, u"application/pdf"_s},
        {u"zip"_s, u"application/zip"_s},
        {u"rar"_s, u"application/vnd.rar"_s},
        {u"7z"_s, u"application/x-7z-compressed"_s},
        {u"txt"_s, u"text/plain"_s},
        {u"md"_s, u"text/markdown"_s},
        {u"csv"_s, u"text/csv"_s},
        {u"json"_s, u"application/json"_s},
        {u"html"_s, u"text/html"_s},
        {u"exe"_s, u"application/vnd.microsoft.portable-executable"_s},
        {u"apk"_s, u"application/vnd.android.package-archive"_s},
        {u"doc"_s, u"application/msword"_s},
        {u"docx"_s, u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s},
        {u"xls"_s, u"application/vnd.ms-excel"_s},
        {u"xlsx"_s, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s},
    };
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) return u"application/octet-stream"_s;
    return types.value(name.mid(dot + 1).toLower(), u"application/octet-stream"_s);
}

namespace {

// One JSON exchange: a POST of `body`, or a GET without one.
QCoro::Task<QJsonObject> jsonExchange(QString address, std::optional<QJsonObject> body, bool auth) {
    QNetworkRequest request{QUrl(address)};
    if (auth) {
        for (const auto& [name, value] : Desktop::_auth())
            request.setRawHeader(name, value);
    } else {
        request.setRawHeader("User-Agent", config::userAgent());
    }
    ReplyPtr reply;
    if (body) {
        request.setRawHeader("Content-Type", "application/json");
        const QByteArray payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        reply.reset(Desktop::_jsonClient()->post(request, payload));
    } else {
        reply.reset(Desktop::_jsonClient()->get(request));
    }

    try {
        co_await http::finish(reply.get(), TransferTiming::current().jsonResponse);
    } catch (const NetworkError& e) {
        // A refusal may come with the connection closed behind it: the status still counts.
        if (e.isTimeout()) renewJsonClient();
        if (e.isTimeout() || http::status(reply.get()) == 0) throw;
    }

    co_return upload_answers::exchange(http::status(reply.get()), reply->readAll());
}

// The parts the upload host holds of an unfinished multipart upload, as number -> (tag,
// length); none when the host no longer knows the upload (it refuses to list it).
QCoro::Task<std::optional<QHash<qint64, std::pair<QString, qint64>>>>
heldParts(QString base, QString uploadId) {
    QJsonObject listing;
    try {
        listing = co_await jsonExchange(base + "/u/"_L1 + uploadId + "/parts"_L1, std::nullopt,
                                        false);
    } catch (const ApiException&) {
        if (isFinal(std::current_exception())) co_return std::nullopt;
        throw;
    }
    co_return upload_answers::heldParts(listing);
}

} // namespace

QCoro::Task<QJsonObject> Desktop::_json(QString address, QJsonObject body, bool auth) {
    co_return co_await jsonExchange(std::move(address), std::move(body), auth);
}

QCoro::Task<QString> Desktop::_uploadUrl(QString key, QString contentType, qint64 size,
                                         std::optional<QString> owner) {
    QJsonObject body{{"key"_L1, key}, {"contentType"_L1, contentType}, {"size"_L1, size}};
    if (owner) body.insert("owner_id"_L1, *owner);
    const QString address = config::serviceOrigin() + "/api/files"_L1;
    const QJsonObject answer = co_await _json(address, body);
    co_return upload_answers::uploadAddress(answer);
}

QCoro::Task<void> Desktop::_ensureFolder(QString remotePath, std::optional<QString> owner) {
    const qsizetype slash = remotePath.lastIndexOf(u'/');
    if (slash < 1) co_return;
    QJsonObject body{{"path"_L1, remotePath.left(slash + 1)}};
    if (owner) body.insert("owner_id"_L1, *owner);
    try {
        const QString address = config::serviceOrigin() + "/api/folders"_L1;
        co_await _json(address, body);
    } catch (...) {
        // The file is stored; a folder the service could not create changes nothing for it.
    }
}

// ---------------------------------------------------------------- one PUT

QCoro::Task<QString> Desktop::_put(QString address, std::shared_ptr<DesktopTransfer> record,
                                   qint64 offset, qint64 length, std::optional<QString> contentType,
                                   qint64 total) {
    const TransferTiming timing = TransferTiming::current();
    qint64 added = 0; // what this request added to record->sent
    QElapsedTimer sinceProgress;
    sinceProgress.start();

    QFile file(record->file);
    // The body source may run on a transfer thread: what it shares with this one is atomic.
    std::atomic<qint64> handed = 0; // body bytes given to the connection
    qint64 prepaid = 0; // bytes already charged to the speed limit, held until their turn
    qint64 lastSent = 0;
    std::atomic<bool> asked = false; // the connection asked for the body: it is open
    std::atomic<bool> ours = false;  // the failure is this function's own (cancel, stall, limit, file)

    enum class Phase { Opening, Sending, Response, Reading };
    Phase phase = Phase::Opening;

    try {
        // Stopped while its address was asked for: a small body would be sent whole before
        // the first check below.
        if (stopped(*record)) throw UploadCancelled();
        if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
            throw FileSystemError(u"Can't read %1"_s.arg(record->name), record->file);

        CurlRequest request("PUT", address);
        // The source reads the file and the shared speed limit only.
        request.setAnyThread(length >= kThreadedFrom);
        request.setHeader("User-Agent", config::userAgent());
        if (contentType) request.setHeader("Content-Type", contentType->toUtf8());

        const QString name = record->name;
        const QString path = record->file;
        // The limit as this thread reads it, looked at again at every sign of progress: a
        // change in the settings holds from the next chunk on.
        std::atomic<int> limit = int(Desktop::uploadLimit());
        request.setBody(length, [&, name, path](char* buffer, qint64 max) -> qint64 {
            asked = true;
            if (handed >= length) return 0;
            const int kbps = limit;
            qint64 n = std::min({max, chunkSize(kbps), length - handed.load()});
            if (prepaid > 0) {
                n = std::min(n, prepaid);
                prepaid = 0;
            } else if (const qint64 wait = Desktop::_throttleCharge(n, kbps); wait > 0) {
                // Holds the sender while the speed limit says so: the connection pauses,
                // nothing sleeps.
                prepaid = n;
                request.resumeBodyAfter(std::chrono::microseconds(wait));
                return CurlRequest::kHold;
            }
            if (file.read(buffer, n) != n) {
                ours = true;
                throw FileSystemError(u"Can't read %1"_s.arg(name), path);
            }
            handed += n;
            return n;
        });
        // Progress counts what the host has received, not what waits in this side's buffers:
        // those may hold megabytes on a slow link, which a failure would take back again.
        const auto credit = [&](qint64 delivered) {
            delivered = std::min(delivered, handed.load());
            if (delivered <= added) return;
            record->sent += delivered - added;
            added = delivered;
            record->pct = percentOf(record->sent, total);
            record->meter.sample(record->sent);
        };

        const auto abortWith = [&](std::exception_ptr why) {
            if (request.isFinished()) return;
            ours = true;
            request.abort(std::move(why));
        };

        // One limit at a time: opening, then the response after the body, then its body.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &deadline, [&] {
            switch (phase) {
            case Phase::Opening:
            case Phase::Sending:
                abortWith(std::make_exception_ptr(
                    NetworkError(u"Could not reach the upload host within %1 seconds"_s.arg(
                                     timing.putOpen.count() / 1000.0),
                                 NetworkError::Kind::Timeout)));
                break;
            case Phase::Response:
                abortWith(std::make_exception_ptr(
                    NetworkError(u"The upload host did not answer within %1 seconds"_s.arg(
                                     timing.putResponse.count() / 1000.0),
                                 NetworkError::Kind::Timeout)));
                break;
            case Phase::Reading:
                abortWith(std::make_exception_ptr(
                    NetworkError(u"The upload host's answer took longer than %1 seconds"_s.arg(
                                     timing.putRead.count() / 1000.0),
                                 NetworkError::Kind::Timeout)));
                break;
            }
        });
        QObject::connect(&request, &CurlRequest::activity, &deadline, [&] {
            if (stopped(*record)) {
                abortWith(std::make_exception_ptr(UploadCancelled()));
                return;
            }
            limit = int(Desktop::uploadLimit());
            // Progress is what actually left, not what was queued for sending.
            if (request.bytesSent() > lastSent) {
                lastSent = request.bytesSent();
                sinceProgress.restart();
            }
            credit(request.bytesDelivered());
            if (phase == Phase::Opening && (asked || request.status() != 0)) {
                phase = Phase::Sending;
                deadline.stop();
            }
            if (phase == Phase::Sending && handed >= length) {
                // The whole body is handed over: now the response, then its body.
                phase = Phase::Response;
                sinceProgress.restart();
                deadline.start(timing.putResponse);
            }
            if (phase == Phase::Response && request.status() != 0) {
                phase = Phase::Reading;
                deadline.start(timing.putRead);
            }
        });

        QTimer stallWatch;
        stallWatch.setInterval(timing.stallTick);
        QObject::connect(&stallWatch, &QTimer::timeout, &stallWatch, [&] {
            if (!request.isFinished()) credit(request.bytesDelivered());
            // A quiet connection still lowers the speed shown.
            record->meter.sample(record->sent);
            if (stopped(*record)) {
                abortWith(std::make_exception_ptr(UploadCancelled()));
            } else if (sinceProgress.elapsed() > timing.stallLimit.count() &&
                       !request.isFinished()) {
                // The connection may be dead with others beside it: later requests to this
                // host, the JSON calls included, open fresh ones.
                CurlRequest::distrustConnections(QUrl(address).host());
                renewJsonClient();
                abortWith(std::make_exception_ptr(NetworkError(u"Upload stalled"_s)));
            }
        });
        stallWatch.start();
        deadline.start(timing.putOpen);

        co_await request.run();
        stallWatch.stop();
        deadline.stop();

        if (ours) request.rethrowFailure();
        // A refusal may arrive before the whole body was sent, with the connection closed
        // behind it: the status decides, not the transport error that follows.
        const int status = request.status();
        if (status >= 300) throw ApiException(status, u"Upload failed (%1)"_s.arg(status));
        request.rethrowFailure();
        if (status == 0) throw NetworkError(u"The upload host closed the connection"_s);
        // Counted by what the connection really sent, not by what was handed to it: a 2xx
        // that comes before the whole body left does not mean the file is stored.
        if (handed < length || request.bytesSent() < length)
            throw NetworkError(u"The upload host answered before the whole body was sent"_s);
        credit(length); // the host's answer confirms every byte
        co_return QString::fromUtf8(request.body());
    } catch (...) {
        record->sent -= added;
        record->pct = percentOf(record->sent, total);
        throw;
    }
}

// ---------------------------------------------------------------- whole uploads

QCoro::Task<void> Desktop::_chunked(std::shared_ptr<DesktopTransfer> record, QString contentType,
                                    qint64 size) {
    auto mp = std::make_shared<Multipart>();
    mp->size = size;
    mp->parts = (size + kPartSize - 1) / kPartSize;
    const qint64 modifiedMs = QFileInfo(record->file).lastModified().toMSecsSinceEpoch();
    const auto partLength = [&](qint64 n) { return std::min(kPartSize, size - (n - 1) * kPartSize); };

    // An upload of an earlier run continues only for the very same file and only with the
    // parts the host still holds under the tags it gave; anything else starts over.
    if (record->multipart) {
        const MultipartProgress prior = *record->multipart;
        if (prior.size == size && prior.modifiedMs == modifiedMs && prior.partSize == kPartSize) {
            const auto held = co_await heldParts(prior.base, prior.uploadId);
            if (held) {
                mp->base = prior.base;
                mp->uploadId = prior.uploadId;
                for (auto it = prior.tags.cbegin(); it != prior.tags.cend(); ++it) {
                    const auto part = held->value(it.key());
                    if (it.key() <= mp->parts && part.first == it.value() &&
                        part.second == partLength(it.key()))
                        mp->tags.insert(it.key(), it.value());
                }
                // A part the host stored whose answer never arrived here (the upload was
                // paused or cut off just then) is not sent a second time: the host keeps a
                // part only once its whole body arrived, under this upload of this file.
                for (auto it = held->cbegin(); it != held->cend(); ++it) {
                    const qint64 n = it.key();
                    if (n >= 1 && n <= mp->parts && !prior.tags.contains(n) &&
                        !it.value().first.isEmpty() && it.value().second == partLength(n))
                        mp->tags.insert(n, it.value().first);
                }
                record->multipart->tags = mp->tags;
                record->multipart->checked = true;
            }
        }
        if (mp->uploadId.isEmpty()) record->multipart.reset();
        _uploadStoreChanged();
    }

    if (mp->uploadId.isEmpty()) {
        const QString address =
            co_await _uploadUrl(record->remotePath, contentType, size, record->owner);
        const QUrl url(address);
        const qsizetype tokenAt = address.indexOf("/u/"_L1);
        if (!url.isValid() || url.scheme().isEmpty() || tokenAt < 0)
            throw PelloriaError(u"The service sent an upload address the client cannot use"_s);
        mp->base = url.scheme() + "://"_L1 + url.authority(QUrl::FullyEncoded);
        const QString token = address.mid(tokenAt + 3);

        const QString initAddress = mp->base + "/u/"_L1 + token + "/init"_L1;
        const QJsonObject initBody{{"parts"_L1, mp->parts}, {"content_type"_L1, contentType}};
        const QJsonObject init = co_await _json(initAddress, initBody, false);
        mp->uploadId = upload_answers::uploadId(init);
        record->multipart = MultipartProgress{mp->base,   mp->uploadId,
                                              size,       modifiedMs,
                                              kPartSize,  QDateTime::currentMSecsSinceEpoch(),
                                              {},         true};
        _uploadStoreChanged();
    }

    for (qint64 n = 1; n <= mp->parts; ++n) {
        if (mp->tags.contains(n))
            record->sent += partLength(n);
        else
            mp->todo << n;
    }
    record->pct = percentOf(record->sent, size);

    // Started together, awaited in turn: they run side by side on the event loop.
    std::vector<QCoro::Task<void>> workers;
    for (int i = 0; i < kPartWorkers; ++i)
        workers.push_back(partWorker(record, mp));
    for (auto& w : workers)
        co_await std::move(w);
    if (mp->failure) std::rethrow_exception(mp->failure);

    QJsonArray parts;
    for (auto it = mp->tags.cbegin(); it != mp->tags.cend(); ++it)
        parts << QJsonObject{{"part_number"_L1, it.key()}, {"etag"_L1, it.value()}};
    const QJsonObject completeBody{{"parts"_L1, parts}};
    const QString completeAddress = mp->base + "/u/"_L1 + mp->uploadId + "/complete"_L1;
    co_await _json(completeAddress, completeBody, false);
}

QCoro::Task<void> Desktop::_upload(std::shared_ptr<DesktopTransfer> record) {
    const TransferTiming timing = TransferTiming::current();
    bool stored = false;
    for (int attempt = 1; attempt <= kFileAttempts && !stored; ++attempt) {
        if (stopped(*record)) co_return;
        // Counted again from what this attempt confirms (a resumed multipart upload adds the
        // parts the host holds).
        record->sent = 0;
        std::exception_ptr failure;
        try {
            const QFileInfo info(record->file);
            if (!info.isFile())
                throw FileSystemError(u"Can't read %1"_s.arg(record->name), record->file);
            const qint64 size = info.size();
            record->size = size;
            const QDateTime modified = info.lastModified();
            const QString contentType = _mime(record->name);
            if (size > kSingleRequestLimit) {
                co_await _chunked(record, contentType, size);
            } else {
                const QString address =
                    co_await _uploadUrl(record->remotePath, contentType, size, record->owner);
                co_await _put(address, record, 0, size, contentType, size);
            }
            // A file written to while it was read went up cut off or mixed: not a success.
            // The next attempt sends it as it is then.
            const QFileInfo after(record->file);
            if (after.size() != size || after.lastModified() != modified)
                throw FileSystemError(u"%1 changed while it uploaded"_s.arg(record->name),
                                      record->file);
            stored = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (stored) break;
        if (isCancel(failure) || stopped(*record)) co_return;
        record->error = errorText(failure);
        record->networkFailure = isNetwork(failure);
        if (isFinal(failure)) {
            record->state = u"FAILED"_s;
            _uploadStoreChanged();
            co_return;
        }
        if (stopped(*record)) co_return;
        record->sent = 0;
        // The next attempt continues the same multipart upload: it asks the host which parts
        // it holds and sends only the others (a changed file or an upload the host no longer
        // knows starts over).
        co_await timing::sleep(timing.retryWait(attempt));
    }
    if (!stored) {
        if (stopped(*record)) co_return;
        {
            record->state = u"FAILED"_s;
            record->gaveUp = true;
        }
        _uploadStoreChanged();
        co_return;
    }
    co_await _ensureFolder(record->remotePath, record->owner);
    desktopUploadSucceeded(record);
}
