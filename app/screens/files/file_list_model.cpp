/*
 * Keeps the items in the order they were delivered and a separate list of indexes for the rows, so
 * a sort permutes m_order and leaves m_items alone. setItems derives one sort entry per item and
 * computes the order inside a model reset; setSort reuses those entries and remaps the persistent
 * indexes instead. Reads by row go through m_order. The selection is a set of item keys, so
 * neither a reload nor a re-sort changes it.
 */
#include "screens/files/file_list_model.h"

#include "widgets/ui.h"

using namespace Qt::StringLiterals;

FileListModel::FileListModel(Kind kind, QObject* parent)
    : QAbstractListModel(parent), m_kind(kind) {}

void FileListModel::setItems(QList<DriveItem> items) {
    beginResetModel();
    m_items = std::move(items);
    // The keys of the order are read once per listing; re-sorting compares them only.
    QStringList names, keys;
    names.reserve(m_items.size());
    keys.reserve(m_items.size());
    for (const DriveItem& i : std::as_const(m_items)) {
        names << i.name;
        keys << i.key;
    }
    // Ranks come back by position: ranks[i] belongs to m_items[i], so names, keys and entries must
    // be filled in the same order.
    const std::vector<std::uint32_t> ranks = file_sort::nameRanks(names, keys);
    m_entries.clear();
    m_entries.reserve(static_cast<size_t>(m_items.size()));
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const DriveItem& it = m_items.at(i);
        std::optional<qint64> when;
        // A missing or invalid date stays an empty optional, so the sort can tell it from a real
        // time.
        if (it.modified && it.modified->isValid()) when = it.modified->toMSecsSinceEpoch();
        m_entries.push_back({it.isFolder, it.size, when, ranks[static_cast<size_t>(i)]});
    }
    computeOrder();
    endResetModel();
}

void FileListModel::computeOrder() {
    m_order = file_sort::order(m_entries, m_sort);
}

void FileListModel::setSort(file_sort::Choice choice) {
    if (choice == m_sort) return;
    m_sort = choice;
    // With no rows there is nothing to move; the stored choice takes effect in the next setItems.
    if (m_items.isEmpty()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes still hold old row numbers, and computeOrder overwrites the only table
    // that maps those to items.
    const std::vector<int> before = m_order;
    computeOrder();
    // Inverts m_order into item -> row: an order of {2, 0, 1} gives rowOf {1, 2, 0}. With a
    // previous order of {0, 1, 2}, an index on row 2 meant item 2 and moves to row 0.
    std::vector<int> rowOf(m_order.size());
    for (size_t row = 0; row < m_order.size(); ++row)
        rowOf[static_cast<size_t>(m_order[row])] = static_cast<int>(row);
    const QModelIndexList old = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(old.size());
    for (const QModelIndex& i : old)
        moved << index(rowOf[static_cast<size_t>(before[static_cast<size_t>(i.row())])]);
    // Must happen before layoutChanged, because listeners look up their persistent indexes there.
    changePersistentIndexList(old, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QList<DriveItem> FileListModel::itemsInOrder() const {
    QList<DriveItem> out;
    out.reserve(m_items.size());
    for (int i : m_order) out << m_items.at(i);
    return out;
}

int FileListModel::rowOfKey(const QString& key) const {
    for (size_t row = 0; row < m_order.size(); ++row)
        if (m_items.at(m_order[row]).key == key) return static_cast<int>(row);
    return -1;
}

void FileListModel::setSelection(const QSet<QString>& keys) {
    if (keys == m_selected) return;
    m_selected = keys;
    // Marks the whole range as changed without working out which keys differ. An empty list is
    // skipped since its last row would be -1.
    if (!m_items.isEmpty()) emit dataChanged(index(0), index(static_cast<int>(m_items.size()) - 1));
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const DriveItem& it = item(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return it.name;
    case Qt::AccessibleTextRole:
        return util::spokenItem(it.name, it.isFolder, it.size);
    case Qt::ToolTipRole:
        return it.name;
    case Qt::AccessibleDescriptionRole:
        return m_kind == Kind::Search ? location(it) : subtitle(it);
    default:
        return {};
    }
}

QString FileListModel::subtitle(const DriveItem& item) {
    if (item.isFolder) return u"Folder"_s;
    return util::formatBytes(item.size) + u" · "_s + util::formatDate(item.modified);
}

// A parent of "/Photos/2023/" becomes "Photos / 2023", and "/" becomes "My files". The trailing
// slash goes before the replacement, which would otherwise turn it into a dangling separator.
QString FileListModel::location(const DriveItem& item) {
    QString where = item.parent();
    if (where.startsWith(u'/')) where = where.mid(1);
    if (where.isEmpty()) {
        where = u"My files"_s;
    } else {
        if (where.endsWith(u'/')) where.chop(1);
        where.replace(u'/', u" / "_s);
    }
    if (!item.isFolder) where += u" · "_s + util::formatBytes(item.size);
    return where;
}
