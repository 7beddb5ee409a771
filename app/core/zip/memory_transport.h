#pragma once

#include "zip/range_transport.h"

#include <QList>
#include <deque>

// Serves an archive already held in memory as a download address would: 206 for a range
// inside it, 416 outside. Statuses queued in `script` answer the next requests instead
// (a 200 among them sends the whole file), and every request is recorded, so that the
// reader's exchanges can be checked without a network.
class MemoryTransport : public RangeTransport {
public:
    struct Request {
        QString url;
        qint64 start = 0;
        qint64 end = 0;
    };

    explicit MemoryTransport(QByteArray archive = {}) : archive(std::move(archive)) {}

    QByteArray archive;
    std::deque<int> script;
    bool ignoreRange = false; // answer every request with 200 and the whole file
    // Archive offsets at which a streamed piece ends and the next begins, to split the
    // framing of an entry across pieces; the usual fixed pieces when empty.
    QList<qint64> cuts;
    QList<Request> requests;

    [[nodiscard]] QCoro::Task<RangeAnswer> get(QString url, qint64 start, qint64 end,
                                               RangeSink sink, RangeFlow* /*flow*/) override {
        // Pieces are handed over at once: a consumer without room simply waits in its sink.
        requests.append({url, start, end});
        RangeAnswer a = answer(start, end);
        if (sink && (a.status == 200 || a.status == 206)) {
            QByteArray part = a.status == 200 ? a.body.mid(start, end - start + 1) : a.body;
            if (a.status == 200) a.skipped = start;
            a.body.clear();
            // Small pieces, as a network delivers them.
            qint64 p = 0;
            while (p < part.size()) {
                qint64 next = std::min(p + kPiece, part.size());
                for (const qint64 cut : cuts)
                    if (cut - start > p && cut - start < next) next = cut - start;
                sink(part.data() + p, next - p);
                p = next;
            }
        }
        co_return a;
    }

private:
    static constexpr qint64 kPiece = 1000;

    RangeAnswer answer(qint64 start, qint64 end) {
        int status = 206;
        if (!script.empty()) {
            status = script.front();
            script.pop_front();
        } else if (ignoreRange) {
            status = 200;
        }
        if (status == 200) return {200, archive, 0};
        if (status != 206) return {status, {}, 0};
        const qint64 size = archive.size();
        if (start < 0 || start >= size || end < start) return {416, {}, 0};
        return {206, archive.mid(start, std::min(end, size - 1) - start + 1), 0};
    }
};
