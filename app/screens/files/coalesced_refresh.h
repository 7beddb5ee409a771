#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

// A refresh that many events ask for (each file of a batch of uploads that lands in the
// folder on screen) but that may run at most once per interval and never twice at once:
// asked while one runs, the next starts after it ends, so the last change is always shown
// and a burst costs one listing per interval.
class CoalescedRefresh : public QObject {
public:
    CoalescedRefresh(std::function<QCoro::Task<void>()> refresh, std::chrono::milliseconds interval,
                     QObject* parent = nullptr);

    // Asks for a refresh: at once if none ran within the interval, else at its end.
    void request();
    // Forgets a request not yet started (what it was for is no longer shown).
    void cancel();
    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] bool pending() const { return m_pending; }

private:
    void schedule();
    QCoro::Task<void> run();

    std::function<QCoro::Task<void>()> m_refresh;
    std::chrono::milliseconds m_interval;
    QTimer m_timer;
    QElapsedTimer m_lastStart;
    bool m_pending = false;
    bool m_running = false;
};
