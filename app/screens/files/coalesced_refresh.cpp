#include "screens/files/coalesced_refresh.h"

#include "task_util.h"

#include <QPointer>

CoalescedRefresh::CoalescedRefresh(std::function<QCoro::Task<void>()> refresh,
                                   std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), m_refresh(std::move(refresh)), m_interval(interval) {
    m_timer.setSingleShot(true);
    // A coarse timer may fire a little early, which would break the pace it keeps.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { spawn(run()); });
}

void CoalescedRefresh::request() {
    m_pending = true;
    schedule();
}

void CoalescedRefresh::cancel() {
    m_pending = false;
    m_timer.stop();
}

void CoalescedRefresh::schedule() {
    if (!m_pending || m_running || m_timer.isActive()) return;
    qint64 wait = 0;
    if (m_lastStart.isValid()) wait = qMax<qint64>(0, m_interval.count() - m_lastStart.elapsed());
    m_timer.start(std::chrono::milliseconds(wait));
}

QCoro::Task<void> CoalescedRefresh::run() {
    QPointer<CoalescedRefresh> self(this);
    m_pending = false;
    m_running = true;
    m_lastStart.start();
    try {
        co_await m_refresh();
    } catch (...) {
        // A failed refresh shows nothing new; the next request tries again.
    }
    if (!self) co_return;
    m_running = false;
    schedule();
}
