#pragma once

#include "zip/zip_browser.h"

#include <QAbstractListModel>
#include <optional>

// The rows of one folder of an archive: the password notice (root only), the subfolders,
// the files, and the blank space that ends the list. A model, because an archive can hold
// tens of thousands of entries in one folder.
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
    [[nodiscard]] std::optional<QString> notice() const;
    // The name a row shows: the folder's or the file's (last path component).
    [[nodiscard]] QString rowName(int i) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<Row> m_rows;
};
