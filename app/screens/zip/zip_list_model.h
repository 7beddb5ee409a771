#pragma once

#include "screens/files/file_sort.h"
#include "zip/zip_browser.h"

#include <QAbstractListModel>
#include <optional>

// The rows of one folder of an archive: the password notice (root only), the subfolders,
// the files, and the blank space that ends the list. A model, because an archive can hold
// tens of thousands of entries in one folder. Folders and files are shown in the order the
// user chose, folders first; a re-sort moves rows instead of resetting them.
class ZipListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind { Notice, Folder, File, End };
    struct Row {
        RowKind kind = RowKind::End;
        QString text; // the notice, or a folder's name
        ZipEntry entry;
    };
    using QAbstractListModel::QAbstractListModel;

    void setRows(const std::optional<QString>& notice, const zip_browser::Children& children);
    [[nodiscard]] const Row& row(int i) const { return m_rows.at(i); }
    void setSort(file_sort::Choice choice);
    [[nodiscard]] file_sort::Choice sortChoice() const { return m_sort; }
    [[nodiscard]] std::optional<QString> notice() const;
    // The name a row shows: the folder's or the file's (last path component).
    [[nodiscard]] QString rowName(int i) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // The folders and files, in the order of `m_sort`, between the notice and the end.
    [[nodiscard]] QList<Row> ordered() const;

    QList<Row> m_rows;
    QList<Row> m_items; // folders, then files, as handed over
    std::vector<file_sort::Entry> m_entries;
    std::optional<QString> m_notice;
    file_sort::Choice m_sort;
};
