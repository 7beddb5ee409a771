#pragma once

#include "cached_setting.h"

#include <QList>
#include <QString>

#include <QCoroTask>

// The upload speed limit of the desktop engine (upload_limit.cpp): one budget that every
// upload shares, in KB/s, 0 for none.
namespace Desktop {

// The limit as stored in the preferences ("upload_limit_kbps"); negative values are 0.
// `setForRun` is a command line's limit, which leaves the stored preference alone.
extern CachedSetting<int> uploadLimit;

// Completes when `bytes` more may be sent under the limit, shared by every upload.
QCoro::Task<void> _throttle(qint64 bytes);
// The same charge without the wait: how many microseconds the sender must hold `bytes`
// back before sending them (0: send now). A sender that holds them must not charge again.
[[nodiscard]] qint64 _throttleCharge(qint64 bytes);
// The same under `limitKbps` as the caller read it: safe from any thread, so that a sender
// on a transfer thread draws from the same budget as every other.
[[nodiscard]] qint64 _throttleCharge(qint64 bytes, int limitKbps);
// The choices of the speed picker, in order, and the label of any limit value.
[[nodiscard]] QList<int> uploadLimitChoices();
[[nodiscard]] QString uploadLimitLabel(int kbps);

} // namespace Desktop
