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

// A consumer that may fall behind the network (a disk writer on its own thread): while it
// has no room, receiving pauses and the peer's bytes wait in the network instead of piling
// up here; it goes on once the consumer calls the function it was handed through onRoom().
class RangeFlow {
public:
    virtual ~RangeFlow() = default;
    [[nodiscard]] virtual bool hasRoom() = 0;
    // `resume` may be called from any thread; an empty function unhooks, and once that
    // returns the old one is not called again.
    virtual void onRoom(std::function<void()> resume) = 0;
};

// Where the reader's byte ranges come from. The real one speaks HTTPS; tests and the fuzzer
// serve an archive from memory. Transport failures are raised (NetworkError); every HTTP
// status is returned, because the reader decides what each means.
class RangeTransport {
public:
    virtual ~RangeTransport() = default;
    // GET `url` with "Range: bytes=start-end" (both inclusive). With a `sink`, the bytes
    // from `start` to `end` of a 206 or 200 answer go to it instead of into `body`, held back
    // whenever `flow` (if any) has no room.
    [[nodiscard]] virtual QCoro::Task<RangeAnswer> get(QString url, qint64 start, qint64 end,
                                                       RangeSink sink = {},
                                                       RangeFlow* flow = nullptr) = 0;
};
