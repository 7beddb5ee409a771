#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// One answer to a ranged GET, as far as the ZIP reader needs it.
struct RangeAnswer {
    int status = 0;
    // 206: the body as it came. 200 (the whole file): the body without its first `skipped`
    // bytes, which a transport may drop (and may stop reading after the range's end).
    QByteArray body;
    qint64 skipped = 0;
};

// Where the reader's byte ranges come from. The real one speaks HTTPS; tests and the fuzzer
// serve an archive from memory. Transport failures are raised (NetworkError); every HTTP
// status is returned, because the reader decides what each means.
class RangeTransport {
public:
    virtual ~RangeTransport() = default;
    // GET `url` with "Range: bytes=start-end" (both inclusive).
    [[nodiscard]] virtual QCoro::Task<RangeAnswer> get(QString url, qint64 start, qint64 end) = 0;
};
