#pragma once

#include "ui/style.h"

#include <QListView>
#include <QStyledItemDelegate>

// Paints a row: the bordered notice with its lock, or icon, name, second line and lock.
class ZipRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = ui::st::zipRow.height;
    static constexpr int endHeight = ui::st::zipRow.endHeight;
    explicit ZipRowDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    [[nodiscard]] QRect noticeTextRect(const QRect& row) const;
    QListView* m_view;
};
