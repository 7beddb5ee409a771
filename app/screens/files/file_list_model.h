#pragma once

#include "service/api.h"

#include <QAbstractListModel>
#include <QSet>

// The rows of a folder listing or of search results. The list can be long (tens of
// thousands of items), so it is a model painted by a delegate: only visible rows cost
// anything.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Files, Search };
    explicit FileListModel(Kind kind, QObject* parent = nullptr);

    void setItems(QList<DriveItem> items);
    [[nodiscard]] const QList<DriveItem>& items() const { return m_items; }
    [[nodiscard]] const DriveItem& item(int row) const { return m_items.at(row); }
    void setSelection(const QSet<QString>& keys);
    [[nodiscard]] bool isSelected(int row) const {
        return m_selected.contains(m_items.at(row).key);
    }
    [[nodiscard]] bool selecting() const { return !m_selected.isEmpty(); }
    [[nodiscard]] Kind kind() const { return m_kind; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The second line of a row: "Folder" or size · date for listings, the location for
    // search results.
    [[nodiscard]] static QString subtitle(const DriveItem& item);
    [[nodiscard]] static QString location(const DriveItem& item);

private:
    Kind m_kind;
    QList<DriveItem> m_items;
    QSet<QString> m_selected;
};
