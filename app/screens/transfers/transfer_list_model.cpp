#include "screens/transfers/transfer_list_model.h"

#include <QSet>

using namespace Qt::StringLiterals;
using transfers_screen::TransferAction;

void TransferListModel::count(const TransferRow& row, int sign) {
    m_shapes[shape(row.kind, row.hasBar)] += sign;
    if (row.indeterminate()) m_indeterminate += sign;
}

void TransferListModel::insertRun(int at, QList<TransferRow>::const_iterator first,
                                  QList<TransferRow>::const_iterator last) {
    const int n = int(last - first);
    beginInsertRows({}, at, at + n - 1);
    m_rows.insert(at, n, TransferRow());
    for (int i = 0; i < n; ++i, ++first) {
        m_rows[at + i] = *first;
        count(*first, +1);
    }
    endInsertRows();
}

void TransferListModel::removeRun(int first, int last) {
    beginRemoveRows({}, first, last);
    for (int i = first; i <= last; ++i)
        count(m_rows.at(i), -1);
    m_rows.remove(first, last - first + 1);
    endRemoveRows();
}

// Replaces the row by `next` (same key) and says which roles read differently.
void TransferListModel::update(int row, TransferRow next, QList<int>& roles) {
    TransferRow& old = m_rows[row];
    const bool download = next.twoLines();
    auto add = [&roles](std::initializer_list<int> more) {
        for (int r : more)
            if (!roles.contains(r)) roles << r;
    };
    if (old.kind != next.kind) add({KindRole, Qt::SizeHintRole});
    if (old.name != next.name) add({Qt::DisplayRole, Qt::AccessibleTextRole});
    if (old.label != next.label) {
        add({LabelRole, Qt::AccessibleTextRole});
        if (!download) add({Qt::ToolTipRole});
    }
    if (old.status != next.status) add({StatusRole, Qt::AccessibleTextRole, Qt::ToolTipRole});
    if (old.tone != next.tone) add({ToneRole});
    if (old.hasBar != next.hasBar) add({HasBarRole, Qt::SizeHintRole});
    if (old.bar != next.bar) add({BarRole});
    if (old.actions != next.actions) add({ActionsRole});
    if (roles.isEmpty() && old.task == next.task && old.group == next.group) return;
    count(old, -1);
    count(next, +1);
    old = std::move(next);
}

void TransferListModel::apply(QList<TransferRow> next) {
    // Most polls list the same transfers as the last one, maybe with more at the end or fewer
    // there: then no row moved and none left in between, and no key needs looking up.
    const int n = int(next.size());
    const int common = int(std::min(m_rows.size(), next.size()));
    bool aligned = true;
    for (int i = 0; i < common && aligned; ++i)
        aligned = m_rows.at(i).key == next.at(i).key;
    if (aligned) {
        if (m_rows.size() > n) removeRun(n, int(m_rows.size()) - 1);
        updateRange(next, 0, common);
        if (n > common) insertRun(common, next.cbegin() + common, next.cend());
        return;
    }

    QSet<QString> wanted;
    wanted.reserve(next.size());
    for (const TransferRow& r : std::as_const(next))
        wanted.insert(r.key);

    // Rows that left, in runs from the end so that the rows still to look at keep their place.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(m_rows.at(i).key)) continue;
        const int last = i;
        while (i > 0 && !wanted.contains(m_rows.at(i - 1).key))
            --i;
        removeRun(i, last);
    }
    QSet<QString> shown;
    shown.reserve(m_rows.size());
    for (const TransferRow& r : std::as_const(m_rows))
        shown.insert(r.key);

    ChangeRun run(this);
    for (int at = 0; at < n;) {
        const QString& key = next.at(at).key;
        if (at < m_rows.size() && m_rows.at(at).key == key) {
            QList<int> roles;
            update(at, std::move(next[at]), roles);
            run.add(at, std::move(roles));
            ++at;
            continue;
        }
        run.flush();
        int from = -1;
        if (shown.contains(key)) {
            for (int j = at + 1; j < m_rows.size(); ++j)
                if (m_rows.at(j).key == key) {
                    from = j;
                    break;
                }
        }
        if (from >= 0) {
            beginMoveRows({}, from, from, {}, at);
            m_rows.move(from, at);
            endMoveRows();
            continue; // now in place: compared on the next turn
        }
        // A run of rows not shown before goes in with one insertion.
        int end = at + 1;
        while (end < n && !shown.contains(next.at(end).key))
            ++end;
        insertRun(at, next.cbegin() + at, next.cbegin() + end);
        at = end;
    }
    run.flush();
    // Left over only when the snapshot repeated a key the list held more than once.
    if (m_rows.size() > n) removeRun(n, int(m_rows.size()) - 1);
}

void TransferListModel::updateRange(QList<TransferRow>& next, int first, int last) {
    ChangeRun run(this);
    for (int i = first; i < last; ++i) {
        QList<int> roles;
        update(i, std::move(next[i]), roles);
        run.add(i, std::move(roles));
    }
    run.flush();
}

// Neighbouring rows that changed the same roles report together.
TransferListModel::ChangeRun::~ChangeRun() {
    flush();
}

void TransferListModel::ChangeRun::add(int row, QList<int> roles) {
    if (roles.isEmpty()) return;
    if (m_first >= 0 && m_last == row - 1 && roles == m_roles) {
        m_last = row;
        return;
    }
    flush();
    m_first = m_last = row;
    m_roles = std::move(roles);
}

void TransferListModel::ChangeRun::flush() {
    if (m_first >= 0)
        emit m_model->dataChanged(m_model->index(m_first), m_model->index(m_last), m_roles);
    m_first = -1;
}

int TransferListModel::rowOf(const QString& key) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).key == key) return i;
    return -1;
}

int TransferListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const TransferRow& row = m_rows.at(index.row());
    const bool download = row.twoLines();
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::ToolTipRole:
        // An upload's line under its name (why it failed) reads after its label.
        if (download) return row.status;
        return row.status.isEmpty() ? row.label : row.label + u" · "_s + row.status;
    case Qt::AccessibleTextRole:
        if (download) return row.name + u", "_s + row.status;
        return row.name + u", "_s + row.label + (row.status.isEmpty() ? QString() : u", "_s + row.status);
    case KindRole:
        return QVariant::fromValue(row.kind);
    case LabelRole:
        return row.label;
    case StatusRole:
        return row.status;
    case ToneRole:
        return QVariant::fromValue(row.tone);
    case HasBarRole:
        return row.hasBar;
    case BarRole:
        return row.bar ? QVariant(*row.bar) : QVariant();
    case ActionsRole:
        return QVariant::fromValue(row.actions);
    case KeyRole:
        return row.key;
    default:
        return {};
    }
}
