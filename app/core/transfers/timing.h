#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <chrono>

// Every wait of the upload engine that is a policy rather than a measurement: the retry
// ladder, the stall watch and the request time limits. They live in one place so that a
// test can shrink them all at once and still exercise the real code paths in seconds.
struct TransferTiming {
    // The wait after failed attempt k is 2^k of these (one second in production).
    std::chrono::milliseconds retryUnit{1000};
    // The stall watch looks every `stallTick` and aborts after more than `stallLimit`.
    std::chrono::milliseconds stallTick{5000};
    std::chrono::milliseconds stallLimit{45000};
    // JSON requests: until the response begins.
    std::chrono::milliseconds jsonResponse{60000};
    // PUT: until the connection takes the body, the response after the body, its body.
    std::chrono::milliseconds putOpen{30000};
    std::chrono::milliseconds putResponse{180000};
    std::chrono::milliseconds putRead{60000};

    // The wait after failed attempt `attempt` (counted from 1): 2^attempt retry units.
    [[nodiscard]] std::chrono::milliseconds retryWait(int attempt) const;

    [[nodiscard]] static TransferTiming production() { return {}; }
    [[nodiscard]] static const TransferTiming& current();
    static void set(const TransferTiming& timing);
};

namespace timing {

// Suspends for `duration` on a precise timer (coarse timers may fire a few percent early,
// which the speed limit would notice).
[[nodiscard]] QCoro::Task<void> sleep(std::chrono::microseconds duration);
// Lets the event loop run once before going on.
[[nodiscard]] QCoro::Task<void> yieldToLoop();

// A wait on "something may have changed": it ends at the first of the signals connected
// with on() or when its limit passes. Callers re-check their conditions after every wake
// (a wake can be spurious), which makes a signal that fired before the wait harmless.
class Wake {
public:
    Wake();
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    template <typename Sender, typename Signal> void on(const Sender* sender, Signal signal) {
        QObject::connect(sender, signal, &m_timer, [this] { poke(); });
    }
    void poke();
    [[nodiscard]] QCoro::Task<void> wait(std::chrono::milliseconds limit);

private:
    QTimer m_timer;
    bool m_poked = false;
};

} // namespace timing
