#pragma once

#include "screens/files/file_sort.h"
#include "service/api.h"

#include <QAbstractListModel>
#include <QSet>

// The rows of a folder listing or of search results. The list can be long (tens of
// thousands of items), so it is a model painted by a delegate: only visible rows cost
// anything. It also keeps the rows in the order the user chose: a re-sort moves rows (the
// view's current row and persistent indexes follow their items) instead of resetting.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Files, Search };
    explicit FileListModel(Kind kind, QObject* parent = nullptr);

    // The listing in the order it was handed over; rows show it in the chosen order.
    void setItems(QList<DriveItem> items);
    [[nodiscard]] const QList<DriveItem>& items() const { return m_items; }
    [[nodiscard]] const DriveItem& item(int row) const { return m_items.at(m_order.at(row)); }
    // The items as the rows show them.
    [[nodiscard]] QList<DriveItem> itemsInOrder() const;
    // The row showing the item of `key`, or -1.
    [[nodiscard]] int rowOfKey(const QString& key) const;
    void setSort(file_sort::Choice choice);
    [[nodiscard]] file_sort::Choice sortChoice() const { return m_sort; }
    void setSelection(const QSet<QString>& keys);
    [[nodiscard]] bool isSelected(int row) const { return m_selected.contains(item(row).key); }
    [[nodiscard]] bool selecting() const { return !m_selected.isEmpty(); }
    [[nodiscard]] Kind kind() const { return m_kind; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The second line of a row: "Folder" or size · date for listings, the location for
    // search results.
    [[nodiscard]] static QString subtitle(const DriveItem& item);
    [[nodiscard]] static QString location(const DriveItem& item);

private:
    void computeOrder();

    Kind m_kind;
    QList<DriveItem> m_items;
    std::vector<file_sort::Entry> m_entries;
    std::vector<int> m_order; // row -> index into m_items
    file_sort::Choice m_sort;
    QSet<QString> m_selected;
};
