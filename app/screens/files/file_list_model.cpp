#include "screens/files/file_list_model.h"

#include "widgets/ui.h"

using namespace Qt::StringLiterals;

FileListModel::FileListModel(Kind kind, QObject* parent)
    : QAbstractListModel(parent), m_kind(kind) {}

void FileListModel::setItems(QList<DriveItem> items) {
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

void FileListModel::setSelection(const QSet<QString>& keys) {
    if (keys == m_selected) return;
    m_selected = keys;
    if (!m_items.isEmpty()) emit dataChanged(index(0), index(static_cast<int>(m_items.size()) - 1));
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const DriveItem& it = m_items.at(index.row());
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
