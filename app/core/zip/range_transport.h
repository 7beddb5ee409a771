#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>

// One answer to a ranged GET, as far as the ZIP reader needs it.
struct RangeAnswer {
    int status = 0;
    // 206: the body as it came. 200 (the whole file): the body without its first `skipped`
    // bytes, which a transport may drop (and may stop reading after the range's end).
    QByteArray body;
    qint64 skipped = 0;
};

// Takes the bytes of a range as they arrive, in order; it may change them in place. An
// exception it raises ends the request and reaches the caller of `get`.
using RangeSink = std::function<void(char* data, qint64 length)>;

// Where the reader's byte ranges come from. The real one speaks HTTPS; tests and the fuzzer
// serve an archive from memory. Transport failures are raised (NetworkError); every HTTP
// status is returned, because the reader decides what each means.
class RangeTransport {
public:
    virtual ~RangeTransport() = default;
    // GET `url` with "Range: bytes=start-end" (both inclusive). With a `sink`, the bytes
    // from `start` to `end` of a 206 or 200 answer go to it instead of into `body`.
    [[nodiscard]] virtual QCoro::Task<RangeAnswer> get(QString url, qint64 start, qint64 end,
                                                       RangeSink sink = {}) = 0;
};
