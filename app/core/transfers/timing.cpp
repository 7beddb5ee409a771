#include "transfers/timing.h"

#include <QCoroTimer>
#include <QTimer>

namespace {
TransferTiming g_timing;
} // namespace

std::chrono::milliseconds TransferTiming::retryWait(int attempt) const {
    return retryUnit * (qint64(1) << attempt);
}

const TransferTiming& TransferTiming::current() {
    return g_timing;
}
void TransferTiming::set(const TransferTiming& timing) {
    g_timing = timing;
}

namespace timing {

QCoro::Task<void> sleep(std::chrono::microseconds duration) {
    using namespace std::chrono;
    if (duration <= microseconds::zero()) co_return;
    // QTimer counts whole milliseconds: round to the nearest so that the error of many
    // short waits averages out instead of always erring on one side.
    const milliseconds ms = round<milliseconds>(duration);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(ms);
    co_await timer;
}

QCoro::Task<void> yieldToLoop() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

Wake::Wake() {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
}

void Wake::poke() {
    // Resume from the event loop, never from inside the emitter's call.
    m_poked = true;
    m_timer.start(0);
}

QCoro::Task<void> Wake::wait(std::chrono::milliseconds limit) {
    m_timer.start(m_poked ? std::chrono::milliseconds(0) : limit);
    co_await m_timer;
    m_poked = false;
}

} // namespace timing
