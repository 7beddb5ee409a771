/*
 * Turns running byte totals into a smoothed rate by weighing each new interval against the rate so
 * far, and divides what remains by that rate to estimate the seconds left.
 */
#include "transfers/speed_meter.h"

#include <QElapsedTimer>
#include <cmath>

namespace {
constexpr qint64 kSampleEveryMs = 500;
}

qint64 SpeedMeter::now() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

void SpeedMeter::sample(qint64 bytes, qint64 nowMs) {
    if (lastTime && bytes < lastBytes) reset();
    if (!lastTime) {
        if (bytes > 0) {
            lastTime = nowMs;
            lastBytes = bytes;
        }
        return;
    }
    const qint64 elapsed = nowMs - *lastTime;
    if (elapsed < kSampleEveryMs) return;
    const double instant = double(bytes - lastBytes) * 1000.0 / double(elapsed);
    // A rate of zero takes the instant one whole; otherwise 2000 followed by 1000 gives 1600.
    speed = speed == 0 ? instant : speed * 0.6 + instant * 0.4;
    ++samples;
    lastBytes = bytes;
    lastTime = nowMs;
}

std::optional<qint64> SpeedMeter::left(qint64 remaining) const {
    if (samples <= 1 || speed <= 1 || remaining <= 0) return std::nullopt;
    return qint64(std::ceil(double(remaining) / speed));
}
