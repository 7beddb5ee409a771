#include "transfers/throttle.h"

#include <algorithm>
#include <cmath>

qint64 Throttle::charge(qint64 bytes, int limitKbps, qint64 nowMicros) {
    if (limitKbps <= 0) return 0;
    const double rate = limitKbps * 1024.0;
    // Never more than one second's worth in hand: after an idle time the burst is bounded.
    m_budget = std::min(rate, m_budget + double(nowMicros - m_last) / 1'000'000.0 * rate);
    m_last = nowMicros;
    m_budget -= double(bytes);
    if (m_budget >= 0) return 0;
    // The debt stays in the budget; later refills repay it.
    return std::llround(-m_budget / rate * 1'000'000.0);
}
