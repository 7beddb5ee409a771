#pragma once

#include <QtGlobal>

// The budget arithmetic of the upload speed limit, apart from any clock or timer so that
// it can be checked exactly. One instance is shared by every upload of the process: each
// chunk is charged before it is sent, so callers that arrive while others wait see the
// larger debt and wait longer, and the sum of all uploads converges to the limit.
class Throttle {
public:
    // Charges `bytes` at `nowMicros` (a monotonic clock) under `limitKbps` (1 KB = 1024
    // bytes; 0 or less is no limit) and returns how many microseconds the caller must wait
    // before sending them.
    [[nodiscard]] qint64 charge(qint64 bytes, int limitKbps, qint64 nowMicros);

    [[nodiscard]] double budget() const { return m_budget; }

private:
    double m_budget = 0;
    qint64 m_last = 0;
};
