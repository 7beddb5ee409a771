#include "zip/https_transport.h"

#include "errors.h"
#include "net/config.h"
#include "net/content_range.h"
#include "net/curl_client.h"
#include "zip/big_buffer.h"
#include "zip/range_window.h"
#include "zip/remote_zip.h"
#include "zip/zip_errors.h"

#include <QScopeGuard>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A ranged GET (or, with `end` < `start`, a HEAD) with the reader's headers.
std::unique_ptr<CurlRequest> rangeRequest(const QString& url, qint64 start, qint64 end) {
    auto request = std::make_unique<CurlRequest>(end < start ? "HEAD" : "GET", url);
    request->setHeader("User-Agent", config::userAgent());
    if (end >= start)
        request->setHeader("Range", QByteArray("bytes=") + QByteArray::number(start) + '-' +
                                        QByteArray::number(end));
    // Byte offsets only mean something in the file's own encoding.
    request->setHeader("Accept-Encoding", "identity");
    return request;
}

QString failed(int status) {
    return u"Download failed (error %1)"_s.arg(status);
}

} // namespace

QCoro::Task<RangeAnswer> HttpsTransport::get(QString url, qint64 start, qint64 end,
                                             RangeSink sink, RangeFlow* flow) {
    const std::unique_ptr<CurlRequest> request = rangeRequest(url, start, end);
    const qint64 wanted = end - start + 1;
    RangeAnswer answer;
    RangeWindow window(start, end);

    // Takes the next `length` body bytes: the part of them that belongs to the answer goes
    // to the sink or into the body. false once the range is complete, which ends the request.
    request->setSink([&](const char* data, qint64 length) -> bool {
        const int status = request->status();
        const RangeWindow::Piece piece =
            window.take(status, status == 206 ? request->header("Content-Range") : QByteArray(), length);
        if (piece.length > 0) {
            if (sink) {
                // The receive buffer is the request's own: the sink may decrypt in place.
                char* at = const_cast<char*>(data + piece.from);
                sink(at, piece.length);
            } else {
                if (answer.body.capacity() < wanted) {
                    answer.body.reserve(wanted);
                    preferHugePages(answer.body);
                }
                answer.body.append(data + piece.from, piece.length);
            }
        }
        return piece.more;
    });
    // Unhooked before the request goes, however this ends.
    const auto unhook = qScopeGuard([flow] {
        if (flow) flow->onRoom({});
    });
    if (flow) {
        // A consumer without room pauses receiving until it has made some.
        request->setReceiveGate([flow](qint64) { return flow->hasRoom(); });
        CurlRequest* const self = request.get();
        flow->onRoom([self] {
            QMetaObject::invokeMethod(self, [self] { self->resumeReceive(); }, Qt::QueuedConnection);
        });
    }
    co_await request->run();
    request->rethrowFailure(); // a range cut off on purpose is no failure
    answer.status = request->status();
    if (answer.status == 200) answer.skipped = std::min(start, window.received());
    co_return answer;
}

RemoteZip::RemoteZip(UrlSource urlSource) : RemoteZip(std::move(urlSource), httpsTransport()) {}

std::shared_ptr<RangeTransport> httpsTransport() {
    static const auto transport = std::make_shared<HttpsTransport>();
    return transport;
}

QCoro::Task<qint64> probeSize(QString url) {
    {
        const std::unique_ptr<CurlRequest> head = rangeRequest(url, 0, -1);
        co_await head->run();
        head->rethrowFailure();
        const std::optional<qint64> length = head->contentLength();
        if (head->status() == 200 && length) co_return *length;
    }
    // No usable HEAD: the total of a one-byte range tells the size too.
    const std::unique_ptr<CurlRequest> request = rangeRequest(url, 0, 0);
    // Never download a whole file to learn its size: the body is not read at all.
    request->setSink([](const char*, qint64) { return false; });
    co_await request->run();
    const int status = request->status();
    if (status == 0) request->rethrowFailure();
    qint64 total = -1;
    if (status == 206) {
        if (const auto range = parseContentRange(request->header("Content-Range")))
            total = range->total.value_or(-1);
    } else if (status == 200) {
        total = request->contentLength().value_or(-1);
    }
    if (status != 200 && status != 206) throw ZipException(failed(status));
    if (total < 0)
        throw ZipException(u"The server did not tell the size of the file"_s);
    co_return total;
}
