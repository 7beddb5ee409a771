#include "transfers/upload_limit.h"
#include "transfers/throttle.h"
#include "transfers/timing.h"

#include <QElapsedTimer>
#include <cmath>
#include <mutex>

// The upload speed limit: the stored value and the budget every upload draws from.

using namespace Qt::StringLiterals;

CachedSetting<int> Desktop::uploadLimit{u"upload_limit_kbps"_s, 0, [](int kbps) { return kbps < 0 ? 0 : kbps; }};

namespace {

Throttle& budget() {
    static Throttle t;
    return t;
}

// The budget's clock: started by the first chunk that meets a limit, never reset.
QElapsedTimer& limitClock() {
    static QElapsedTimer c;
    if (!c.isValid()) c.start();
    return c;
}

} // namespace

qint64 Desktop::_throttleCharge(qint64 bytes) {
    return _throttleCharge(bytes, uploadLimit());
}

qint64 Desktop::_throttleCharge(qint64 bytes, int limit) {
    if (limit <= 0) return 0;
    // One budget for every upload, whichever thread sends it.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const qint64 now = limitClock().nsecsElapsed() / 1000;
    return budget().charge(bytes, limit, now);
}

QCoro::Task<void> Desktop::_throttle(qint64 bytes) {
    const qint64 waitMicros = _throttleCharge(bytes);
    if (waitMicros > 0) co_await timing::sleep(std::chrono::microseconds(waitMicros));
}

QList<int> Desktop::uploadLimitChoices() {
    return {0, 10240, 5120, 2048, 1024, 512, 256};
}

QString Desktop::uploadLimitLabel(int v) {
    if (v < 1) return u"Full speed"_s;
    const QString size = v < 1024 ? u"%1 KB/s"_s.arg(v)
                                  : u"%1 MB/s"_s.arg(v / 1024.0, 0, 'f', v % 1024 == 0 ? 0 : 1);
    const double x = v * 8.0 / 1000.0;
    const QString line =
        x >= 10 ? QString::number(std::round(x), 'f', 0) : QString::number(x, 'f', 1);
    return size + u" ("_s + line + u" Mbit/s)"_s;
}
