#include "zip/https_transport.h"

#include "zip/big_buffer.h"
#include "service/config.h"
#include "errors.h"
#include "service/http.h"
#include "zip/remote_zip.h"
#include "zip/zip_errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <memory>

namespace {

struct ReplyDelete {
    void operator()(QNetworkReply* r) const {
        r->disconnect();
        if (r->isRunning()) r->abort();
        r->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDelete>;

QNetworkRequest rangeRequest(const QString& url, qint64 start, qint64 end) {
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", config::userAgent());
    request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(start) + '-' +
                                      QByteArray::number(end));
    // Byte offsets only mean something in the file's own encoding.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

QString failed(int status) {
    return QStringLiteral("Download failed (error %1)").arg(status);
}

} // namespace

QCoro::Task<RangeAnswer> HttpsTransport::get(QString url, qint64 start, qint64 end,
                                             RangeSink sink) {
    const ReplyPtr reply(http::manager(http::Role::Ranges)->get(rangeRequest(url, start, end)));
    QNetworkReply* r = reply.get();
    // A sink consumes as the bytes arrive (inflating as it goes); a bounded read buffer makes
    // the network wait for it instead of piling the rest of a large entry up in memory.
    if (sink) r->setReadBufferSize(4 * 1024 * 1024);
    const qint64 wanted = end - start + 1;
    RangeAnswer answer;
    qint64 received = 0;  // body bytes seen, kept or not
    qint64 kept = 0;      // of them, the bytes of the range
    bool stopped = false; // the reply was cut off on purpose: enough bytes, or the sink failed
    std::exception_ptr sinkFailure;
    QByteArray scratch;

    // Hands `n` bytes of the reply to the sink, or appends them to the body.
    const auto take = [&](qint64 n) {
        if (!sink) {
            if (answer.body.capacity() < wanted) {
                answer.body.reserve(wanted);
                preferHugePages(answer.body);
            }
            const qint64 old = answer.body.size();
            answer.body.resize(old + n);
            const qint64 got = std::max<qint64>(r->read(answer.body.data() + old, n), 0);
            answer.body.resize(old + got);
            return got;
        }
        if (scratch.isEmpty()) scratch.resize(256 * 1024);
        qint64 done = 0;
        while (done < n) {
            const qint64 got = r->read(scratch.data(), std::min(n - done, scratch.size()));
            if (got <= 0) break;
            sink(scratch.data(), got);
            done += got;
        }
        return done;
    };

    // Cutting the reply off finishes it at once, which would resume this coroutine (and end
    // it) inside the handler that is still reading; so the abort is posted instead.
    const auto stop = [&] {
        stopped = true;
        QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
    };

    const auto drain = [&] {
        const int status = http::status(r);
        while (!stopped) {
            const qint64 available = r->bytesAvailable();
            if (available <= 0) return;
            // Of the next `available` bytes, [keepFrom, keepFrom + keep) belong to the answer:
            // a 206 up to the length asked for, a 200 from `start` to `end`, nothing else.
            qint64 keepFrom = 0;
            qint64 keep = 0;
            if (status == 206) {
                keep = std::clamp(wanted - kept, qint64(0), available);
            } else if (status == 200) {
                keepFrom = std::clamp(start - received, qint64(0), available);
                keep = std::clamp(end + 1 - (received + keepFrom), qint64(0), available - keepFrom);
            }
            if (keepFrom > 0) received += r->skip(keepFrom);
            if (keep > 0) {
                qint64 got = 0;
                try {
                    got = take(keep);
                } catch (...) {
                    // Exceptions must not cross Qt's event loop: keep it for the caller.
                    sinkFailure = std::current_exception();
                    stop();
                    return;
                }
                kept += got;
                received += got;
            }
            if (const qint64 rest = available - keepFrom - keep; rest > 0)
                received += r->skip(rest);
            if (status == 200 && received > end) stop();
        }
    };
    QObject::connect(r, &QNetworkReply::readyRead, r, drain);
    try {
        co_await http::finish(r);
    } catch (const NetworkError&) {
        if (!stopped) throw;
    }
    if (sinkFailure) std::rethrow_exception(sinkFailure);
    if (!stopped) drain();
    if (sinkFailure) std::rethrow_exception(sinkFailure);
    answer.status = http::status(r);
    if (answer.status == 200) answer.skipped = std::min(start, received);
    co_return answer;
}

RemoteZip::RemoteZip(UrlSource urlSource) : RemoteZip(std::move(urlSource), httpsTransport()) {}

std::shared_ptr<RangeTransport> httpsTransport() {
    static const auto transport = std::make_shared<HttpsTransport>();
    return transport;
}

QCoro::Task<qint64> probeSize(QString url) {
    QNetworkRequest head{QUrl(url)};
    head.setRawHeader("User-Agent", config::userAgent());
    head.setRawHeader("Accept-Encoding", "identity");
    {
        const ReplyPtr reply(http::manager(http::Role::Ranges)->head(head));
        co_await http::finish(reply.get());
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (http::status(reply.get()) == 200 && length.isValid() && length.toLongLong() >= 0)
            co_return length.toLongLong();
    }
    // No usable HEAD: the total of a one-byte range tells the size too.
    const ReplyPtr reply(http::manager(http::Role::Ranges)->get(rangeRequest(url, 0, 0)));
    QNetworkReply* r = reply.get();
    qint64 total = -1;
    int status = 0;
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&] {
        status = http::status(r);
        if (status == 206) {
            static const QRegularExpression range(QStringLiteral(R"(^bytes \d+-\d+/(\d+)$)"));
            const auto m =
                range.match(QString::fromLatin1(r->rawHeader("Content-Range")).trimmed());
            if (m.hasMatch()) total = m.captured(1).toLongLong();
        } else if (status == 200) {
            const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid()) total = length.toLongLong();
        }
        // Never download a whole file to learn its size; posted, as aborting finishes the reply.
        if (status != 206)
            QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    try {
        co_await http::finish(r);
    } catch (const NetworkError&) {
        if (status == 0) throw;
    }
    if (status != 200 && status != 206) throw ZipException(failed(status));
    if (total < 0)
        throw ZipException(QStringLiteral("The server did not tell the size of the file"));
    co_return total;
}
