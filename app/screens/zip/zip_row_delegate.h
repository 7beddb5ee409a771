#pragma once

#include <QListView>
#include <QStyledItemDelegate>

// Paints a row: the bordered notice with its lock, or icon, name, second line and lock.
class ZipRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 60;
    static constexpr int endHeight = 24;
    explicit ZipRowDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    [[nodiscard]] QRect noticeTextRect(const QRect& row) const;
    QListView* m_view;
};
