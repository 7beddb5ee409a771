#pragma once

#include "screens/files/file_sort.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QMenu;

// The header strip of a files panel: the sort control ("Name" and, where the rows show them
// as columns, "Size" and "Modified") and the summary on the right. Each sort label is a
// button in the Tab chain: Enter or Space sorts by it (again: the other way round), Up and
// Down choose the direction, Left and Right move between labels (or, with one label, step
// through the keys), and the menu key or a right-click opens the "Sort by" menu.
class ListHeader : public QWidget {
    Q_OBJECT
public:
    // Where the Size and Modified columns stand, in the header's own coordinates.
    struct Columns {
        int sizeLeft = 0, sizeRight = 0, modifiedLeft = 0, modifiedRight = 0;
        friend bool operator==(const Columns&, const Columns&) = default;
    };
    explicit ListHeader(QWidget* parent = nullptr);
    void setRightText(const QString& text);
    [[nodiscard]] QString rightText() const { return m_right; }
    void setSort(file_sort::Choice choice);
    [[nodiscard]] file_sort::Choice sort() const { return m_sort; }
    // With columns, each key has its own label above its column; without, one label shows
    // the current key and opens the menu.
    void setColumns(std::optional<Columns> columns);
    [[nodiscard]] bool hasColumns() const { return m_columns.has_value(); }
    // Framed, the header is the top of a files panel; unframed, a bare strip of labels over a
    // list of bands.
    void setFramed(bool framed);
    // The sort label of a key (nullptr when it is not shown).
    [[nodiscard]] QAbstractButton* sortButton(file_sort::Key key) const;
    // Opens the "Sort by" menu under the current label; returns it (it deletes itself).
    QMenu* openSortMenu();

signals:
    // The user chose an order; the owner applies it and calls setSort.
    void sortRequested(file_sort::Choice choice);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class SortLabel;
    void place();
    void relabel();
    void activate(file_sort::Key key);
    void step(QAbstractButton* from, int delta);

    QString m_right;
    file_sort::Choice m_sort;
    std::optional<Columns> m_columns;
    bool m_framed = true;
    QList<QAbstractButton*> m_buttons; // Name, Size, Modified
};
