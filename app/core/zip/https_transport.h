#pragma once

#include "zip/range_transport.h"

#include <memory>

// Ranged GETs over HTTPS on the transfer layer, which keeps connections to the archive's
// host alive between requests. Bodies are read as they arrive into one buffer of the
// requested length, or handed to the caller's sink; a server that ignores the range is read
// only up to the range's end and then cut off.
class HttpsTransport : public RangeTransport {
public:
    [[nodiscard]] QCoro::Task<RangeAnswer> get(QString url, qint64 start, qint64 end,
                                               RangeSink sink, RangeFlow* flow) override;
};

// The process's HTTPS transport.
[[nodiscard]] std::shared_ptr<RangeTransport> httpsTransport();

// The size of the file behind `url`: Content-Length of a HEAD, or else the total of the
// Content-Range of a one-byte ranged GET. Raises ZipException when neither tells.
[[nodiscard]] QCoro::Task<qint64> probeSize(QString url);
