/*
 * Turns upload, import and download records into the words, bar fractions, tones and buttons of
 * their rows, and into one overall progress. An upload's bar is described by two answers: whether
 * it is drawn, and its fraction, which may be none. Each action list sets the button order, which
 * the list view uses as button index. In import and download sizes a total below 1 is treated as
 * unknown.
 */
#include "screens/transfers/transfer_rules.h"

#include "format.h"
#include "transfers/desktop_transfer.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace transfers_screen {

QString actionText(TransferAction action) {
    switch (action) {
    case TransferAction::Cancel:
        return u"Cancel"_s;
    case TransferAction::Open:
        return u"Open"_s;
    case TransferAction::ShowInFolder:
        return u"Show in folder"_s;
    case TransferAction::TryAgain:
        return u"Try again"_s;
    case TransferAction::Remove:
        break;
    }
    // Remove ends here so that the function returns text for any value, while the switch has no
    // default and compilers can warn about a new action.
    return u"Remove from list"_s;
}

QString uploadLabel(const Transfer& t) {
    switch (t.phase) {
    case UploadState::None:
        return u"%1%"_s.arg(t.pct);
    case UploadState::Running:
        // The speed is shown only together with a time left.
        if (t.left)
            return u"%1% · %2/s · %3"_s.arg(t.pct)
                .arg(util::formatBytes(t.speed))
                .arg(timeLeft(*t.left));
        return u"%1%"_s.arg(t.pct);
    case UploadState::Enqueued:
        return u"Waiting"_s;
    case UploadState::Blocked:
        return u"Waiting for network"_s;
    case UploadState::Paused:
    case UploadState::Succeeded:
    case UploadState::Failed:
    case UploadState::Other:
        break;
    }
    // Shows the state word in sentence case: PAUSED becomes Paused.
    return t.state.left(1) + t.state.mid(1).toLower();
}

// Turns a percentage into a fraction, 40 into 0.4. None means a bar that runs by itself where
// uploadHasBar is true, and no bar where it is false.
std::optional<double> uploadBar(const Transfer& t) {
    if (t.phase == UploadState::Running || t.phase == UploadState::Paused) return t.pct / 100.0;
    return std::nullopt;
}

bool uploadHasBar(const Transfer& t) {
    return t.phase != UploadState::Failed && t.phase != UploadState::Succeeded;
}

QString uploadStatus(const Transfer& t) {
    // The result is never empty for a failed or finished upload, the two phases for which
    // uploadHasBar is false.
    if (t.phase == UploadState::Failed) return t.error.isEmpty() ? u"Upload failed"_s : t.error;
    if (t.phase == UploadState::Succeeded) return u"Done · "_s + util::formatBytes(t.size);
    return {};
}

Tone uploadTone(const Transfer& t) {
    if (t.phase == UploadState::Failed) return Tone::Failed;
    if (t.phase == UploadState::Succeeded) return Tone::Done;
    return Tone::Muted;
}

QList<TransferAction> uploadActions(const Transfer& t) {
    using enum TransferAction;
    if (t.phase == UploadState::Succeeded) return {};
    if (t.phase == UploadState::Failed) return {TryAgain, Cancel};
    return {Cancel};
}

QString importLabel(const PendingImport& i) {
    if (i.total < 1) return u"Importing"_s;
    return util::formatBytes(i.downloaded) + u" / "_s + util::formatBytes(i.total);
}

std::optional<double> importBar(const PendingImport& i) {
    if (i.total < 1) return std::nullopt;
    // The early return keeps zero out of the division; the clamp holds a count past the total at a
    // full bar, so 6 of 4 bytes gives 1.0, not 1.5.
    return std::clamp(double(i.downloaded) / double(i.total), 0.0, 1.0);
}

bool importShown(const PendingImport& i) {
    if (i.error && !i.error->isEmpty()) return false;
    static const QStringList over{u"failed"_s,   u"error"_s,     u"completed"_s, u"complete"_s,
                                  u"done"_s,     u"cancelled"_s, u"canceled"_s};
    // Compared in lower case, so COMPLETED is hidden too; a status not in the list counts as still
    // going.
    return !over.contains(i.status.toLower());
}

QString timeLeft(qint64 s) {
    if (s < 60) return u"%1s left"_s.arg(s);
    if (s < 3600) return u"%1m %2s left"_s.arg(s / 60).arg(s % 60);
    // Seconds are dropped from one hour up: 3725 gives 1h, and the remaining 125 s give 2m.
    return u"%1h %2m left"_s.arg(s / 3600).arg((s % 3600) / 60);
}

QString downloadStatus(const DownloadTask& task) {
    switch (task.state) {
    case DownloadState::Failed:
        return task.error && !task.error->isEmpty() ? u"Failed · "_s + *task.error : u"Failed"_s;
    case DownloadState::Cancelled:
        return u"Cancelled"_s;
    case DownloadState::Done:
        return u"Done · "_s + util::formatBytes(task.total);
    case DownloadState::Waiting:
        return u"Waiting"_s;
    case DownloadState::Paused:
        return u"Paused · "_s + (task.total >= 1 ? util::formatBytes(task.received) + u" of "_s +
                                                      util::formatBytes(task.total)
                                                : util::formatBytes(task.received));
    case DownloadState::Running:
        break;
    }
    QStringList parts;
    // Rounded down, so a fraction of 0.996 reads 99% and 100% waits for the whole file.
    if (const auto f = task.fraction()) parts << u"%1%"_s.arg(qint64(std::floor(*f * 100)));
    parts << (task.total >= 1 ? util::formatBytes(task.received) + u" of "_s + util::formatBytes(task.total)
                              : util::formatBytes(task.received));
    if (const auto left = task.left()) {
        parts << util::formatBytes(qint64(std::llround(task.speed))) + u"/s"_s;
        parts << timeLeft(*left);
    }
    return parts.join(u" · "_s);
}

Tone downloadTone(const DownloadTask& task) {
    if (task.state == DownloadState::Done) return Tone::Done;
    if (task.state == DownloadState::Failed) return Tone::Failed;
    return Tone::Muted;
}

QList<TransferAction> downloadActions(const DownloadTask& task) {
    using enum TransferAction;
    switch (task.state) {
    case DownloadState::Waiting:
    case DownloadState::Running:
    case DownloadState::Paused:
        return {Cancel};
    case DownloadState::Done:
        if (task.path) return {Open, ShowInFolder, Remove};
        return {Open, Remove};
    case DownloadState::Failed:
    case DownloadState::Cancelled:
        break;
    }
    return {TryAgain, Remove};
}

std::optional<int> overallPercent(const QList<std::shared_ptr<DesktopTransfer>>& uploads,
                                  const DownloadList& downloads) {
    int active = 0;
    double percent = 0;
    for (const auto& u : uploads) {
        // A cancelled upload is left out even while its state still says RUNNING.
        if (u->cancelled || (u->state != "ENQUEUED"_L1 && u->state != "RUNNING"_L1)) continue;
        ++active;
        percent += u->pct;
    }
    for (const auto& d : downloads) {
        if (d->state != DownloadState::Waiting && d->state != DownloadState::Running) continue;
        ++active;
        // An unknown fraction counts as 0 but stays in the divisor: an upload at 50 and a waiting
        // download without a fraction give 50 / 2 = 25.
        percent += d->fraction().value_or(0) * 100;
    }
    if (active == 0) return std::nullopt;
    return int(std::floor(percent / active));
}

QString progressSummary(const QList<std::shared_ptr<DesktopTransfer>>& uploads,
                    const DownloadList& downloads) {
    const std::optional<int> percent = overallPercent(uploads, downloads);
    if (!percent) return u"Pelloria"_s;
    // The two loops below must pick the same transfers as overallPercent, or the count would not
    // fit the percentage. The count is at least 1, because a percentage exists only with an active
    // transfer.
    int active = 0;
    for (const auto& u : uploads)
        active += !u->cancelled && (u->state == "ENQUEUED"_L1 || u->state == "RUNNING"_L1);
    for (const auto& d : downloads)
        active += d->state == DownloadState::Waiting || d->state == DownloadState::Running;
    return u"Pelloria — %1 % · %2 %3"_s.arg(*percent)
        .arg(active)
        .arg(active == 1 ? "transfer"_L1 : "transfers"_L1);
}

} // namespace transfers_screen
