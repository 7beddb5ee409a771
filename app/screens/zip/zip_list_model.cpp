/*
 * Turns one archive folder's children into list rows and sorts them. setRows() keeps the folders
 * and files unsorted in m_items, with their sort keys at the same positions in m_entries, and
 * ordered() joins both into m_rows, which is what the view reads. The two lists must therefore be
 * filled together, since the order is a list of positions valid for both. A new folder resets the
 * model, while setSort() rebuilds m_rows and carries persistent indexes along.
 */
#include "screens/zip/zip_list_model.h"

using namespace Qt::StringLiterals;

void ZipListModel::setRows(const std::optional<QString>& notice,
                           const zip_browser::Children& children) {
    beginResetModel();
    m_notice = notice;
    m_items.clear();
    m_items.reserve(children.folders.size() + children.files.size());
    for (const QString& f : children.folders)
        m_items.append({RowKind::Folder, f, {}});
    for (const ZipEntry& e : children.files)
        m_items.append({RowKind::File, {}, e});
    // The keys of the order are read once per folder shown.
    QStringList names, paths;
    // Names and paths are gathered in the order of m_items, so that ranks[i] below belongs to
    // m_items[i].
    for (const Row& r : std::as_const(m_items)) {
        names << (r.kind == RowKind::File ? r.entry.name() : r.text);
        // A folder carries no path in its row, so its name with a slash stands in: "docs" becomes
        // "docs/".
        paths << (r.kind == RowKind::File ? r.entry.path : r.text + u'/');
    }
    const std::vector<std::uint32_t> ranks = file_sort::nameRanks(names, paths);
    m_entries.clear();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Row& r = m_items.at(i);
        // Stays empty for folders and for files whose date is absent or invalid.
        std::optional<qint64> when;
        if (r.kind == RowKind::File && r.entry.modified && r.entry.modified->isValid())
            when = r.entry.modified->toMSecsSinceEpoch();
        m_entries.push_back({r.kind == RowKind::Folder, r.kind == RowKind::File ? r.entry.size : 0,
                             when, ranks[static_cast<size_t>(i)]});
    }
    m_rows = ordered();
    endResetModel();
}

// The notice and the end take no part in sorting. With a notice, two folders and three files this
// gives seven rows, without the notice six.
QList<ZipListModel::Row> ZipListModel::ordered() const {
    QList<Row> rows;
    rows.reserve(m_items.size() + 2);
    if (m_notice) rows.append({RowKind::Notice, *m_notice, {}});
    for (int i : file_sort::order(m_entries, m_sort)) rows.append(m_items.at(i));
    rows.append({RowKind::End, {}, {}});
    return rows;
}

void ZipListModel::setSort(file_sort::Choice choice) {
    if (choice == m_sort) return;
    m_sort = choice;
    // With no items there is nothing to reorder: a notice and the end keep their places under any
    // choice.
    if (m_items.isEmpty()) return;
    // Must come before m_rows changes, so that views can still save their state against the old
    // rows.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QList<Row> before = m_rows;
    m_rows = ordered();
    // Rows are told apart by what they show: a folder by its name, a file by its path.
    auto same = [](const Row& a, const Row& b) {
        return a.kind == b.kind && a.text == b.text && a.entry.path == b.entry.path;
    };
    const QModelIndexList old = persistentIndexList();
    QModelIndexList moved;
    for (const QModelIndex& i : old) {
        // An index whose row finds no match keeps its row number.
        int to = i.row();
        for (int r = 0; r < m_rows.size(); ++r)
            if (same(m_rows.at(r), before.at(i.row()))) {
                to = r;
                break;
            }
        moved << index(to);
    }
    changePersistentIndexList(old, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::optional<QString> ZipListModel::notice() const {
    if (!m_rows.isEmpty() && m_rows.first().kind == RowKind::Notice) return m_rows.first().text;
    return std::nullopt;
}

QString ZipListModel::rowName(int i) const {
    const Row& r = m_rows.at(i);
    return r.kind == RowKind::File ? r.entry.name() : r.text;
}

int ZipListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ZipListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return rowName(index.row());
    // The row shows just the last path component, so the tooltip gives a file's whole path.
    case Qt::ToolTipRole:
        return r.kind == RowKind::File ? QVariant(r.entry.path) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags ZipListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const RowKind k = m_rows.at(index.row()).kind;
    if (k == RowKind::Folder || k == RowKind::File) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::NoItemFlags;
}
