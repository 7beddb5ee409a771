/*
 * Keeps the pending backup entries as flat rows and turns them into the texts and flags that a
 * view asks for by role. refresh() fetches a new list and setRows() reports the difference to
 * attached views as removals, updates and additions. The counts and the summary are worked out
 * from the same rows on request.
 */
#include "screens/settings/backup_queue_model.h"

#include "format.h"

#include <QDir>

using namespace Qt::StringLiterals;

BackupQueueModel::BackupQueueModel(QObject* parent) : QAbstractListModel(parent) {}

int BackupQueueModel::rowCount(const QModelIndex& parent) const {
    // In a flat list only the invisible root has children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BackupQueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const BackupEntry& e = m_rows.at(index.row());
    const auto reason = [&] {
        switch (e.state) {
        case BackupEntry::State::Waiting: return u"Waiting"_s;
        case BackupEntry::State::Uploading: return u"Uploading %1 %"_s.arg(e.pct);
        case BackupEntry::State::TooLarge: return e.reason + u" ("_s + util::formatBytes(e.size) + u')';
        case BackupEntry::State::Failed: break;
        }
        return e.reason;
    };
    switch (role) {
    case Qt::DisplayRole: return QDir::toNativeSeparators(e.path);
    case Qt::AccessibleTextRole: return QDir::toNativeSeparators(e.path) + u", "_s + reason();
    case KeyRole: return e.key;
    case StateRole: return int(e.state);
    case ReasonRole: return reason();
    case CanRetryRole: return e.canRetry();
    case PathRole: return e.path;
    default: return {};
    }
}

void BackupQueueModel::refresh() {
    setRows(DesktopSync::pending());
}

void BackupQueueModel::setRows(QList<BackupEntry> rows) {
    // The rows kept are those of the old list that the new one starts with, in order; the
    // rest of the old ones leave and the rest of the new ones are added at the end. That is
    // always right, and moves nothing in the usual case.
    QList<bool> kept(m_rows.size(), false);
    qsizetype j = 0;
    // With old keys A B C D and new keys B D E, B and D are kept and j ends at 2.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (j < rows.size() && m_rows.at(i).key == rows.at(j).key) {
            kept[i] = true;
            ++j;
        }
    }
    // Going from the back leaves the positions still to be visited unchanged. Neighbouring dropped
    // rows go as one range.
    for (qsizetype i = m_rows.size() - 1; i >= 0;) {
        if (kept.at(i)) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !kept.at(first - 1))
            --first;
        beginRemoveRows({}, int(first), int(i));
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    // Exactly j rows are left now, with the keys of the first j new ones, but their state or
    // percentage may differ.
    for (qsizetype i = 0; i < j; ++i)
        m_rows[i] = rows.at(i);
    if (j > 0) emit dataChanged(index(0), index(int(j - 1)));
    if (j < rows.size()) {
        beginInsertRows({}, int(j), int(rows.size() - 1));
        m_rows.append(rows.mid(j));
        endInsertRows();
    }
}

int BackupQueueModel::count(BackupEntry::State state) const {
    int n = 0;
    for (const BackupEntry& e : m_rows)
        n += e.state == state;
    return n;
}

QString BackupQueueModel::summary() const {
    QStringList parts;
    // Files being uploaded count as waiting here: 3 waiting and 2 uploading read "5 waiting".
    const int waiting = count(BackupEntry::State::Waiting) + count(BackupEntry::State::Uploading);
    if (waiting) parts << u"%1 waiting"_s.arg(waiting);
    if (const int n = count(BackupEntry::State::Failed)) parts << u"%1 failed"_s.arg(n);
    if (const int n = count(BackupEntry::State::TooLarge)) parts << u"%1 too large"_s.arg(n);
    return parts.join(u" \u00B7 "_s);
}
