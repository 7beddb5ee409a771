#pragma once

#include <QtGlobal>
#include <optional>

// The rate of a transfer as a person reads it: smoothed over the last seconds, so that the
// speed and the time left shown beside an upload neither jump with every chunk nor lag far
// behind a change. Sampled by the transfer as its bytes move, never by the screen that
// paints it.
struct SpeedMeter {
    double speed = 0; // bytes per second, smoothed; 0 until a second sample
    int samples = 0;
    qint64 lastBytes = 0;
    std::optional<qint64> lastTime; // milliseconds of a monotonic clock

    // Takes a sample of `bytes` moved so far at `nowMs`: at most one every 500 ms, the first
    // bytes only start the clock. Fewer bytes than before (an attempt started over) start
    // the clock again.
    void sample(qint64 bytes, qint64 nowMs);
    void sample(qint64 bytes) { sample(bytes, now()); }
    void reset() { *this = SpeedMeter{}; }
    // Whole seconds left for `remaining` bytes, rounded up; none until measured twice.
    [[nodiscard]] std::optional<qint64> left(qint64 remaining) const;
    [[nodiscard]] static qint64 now();
};
