#include "screens/zip/zip_list_model.h"

using namespace Qt::StringLiterals;

void ZipListModel::setRows(const std::optional<QString>& notice,
                           const zip_browser::Children& children) {
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(children.folders.size() + children.files.size() + 2);
    if (notice) m_rows.append({RowKind::Notice, *notice, {}});
    for (const QString& f : children.folders)
        m_rows.append({RowKind::Folder, f, {}});
    for (const ZipEntry& e : children.files)
        m_rows.append({RowKind::File, {}, e});
    m_rows.append({RowKind::End, {}, {}});
    endResetModel();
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
