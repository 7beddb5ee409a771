#pragma once

#include "ui/style.h"

#include <QAbstractItemDelegate>
#include <QList>
#include <QRect>

class TransferListView;

// Paints one transfer row (icon, name, label or status line, bar and buttons) from the
// model's roles, so that it draws any row of any model the view shows and asks only the
// rows being painted.
class TransferDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    TransferDelegate(TransferListView* view, const ui::TransferRowStyle& style);

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override;

    // Where the `count` buttons of a row in `rowRect` sit, left to right.
    [[nodiscard]] static QList<QRect> buttonRects(const ui::TransferRowStyle& style,
                                                  const QRect& rowRect, qsizetype count);

private:
    TransferListView* m_view;
    const ui::TransferRowStyle& m_style;
};
