#pragma once

#include "service/api.h"
#include "ui/style.h"

#include <QStyledItemDelegate>

class QListView;
class ThumbnailProvider;

// Paints one row inside the panel frame: icon (or selection circle), name and second
// line, and the trailing "more" button or hint.
class FileRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = ui::st::fileRow.height;
    static constexpr int inset = ui::st::fileRow.inset; // the panel's outer margin
    explicit FileRowDelegate(QListView* view);

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The "more" button's square inside a row rectangle.
    [[nodiscard]] static QRect moreButtonRect(const QRect& row);
    // From a wide window on, size and date stand in columns of their own at the row's end,
    // and a listing's row holds its name on one line.
    static constexpr int minColumnsWidth = 860;
    static constexpr int sizeColumn = 84;
    static constexpr int modifiedColumn = 104;
    static constexpr int columnGap = 16;
    struct ColumnRects {
        QRect size, modified;
    };
    [[nodiscard]] static ColumnRects columnRects(const QRect& row, bool search);
    void setColumns(bool columns) { m_columns = columns; }
    [[nodiscard]] bool columns() const { return m_columns; }
    // 0 shows file icons, 1 shows selection circles; in between while cross-fading.
    void setSelectionBlend(qreal v) { m_blend = v; }
    void setHeaderAbove(bool header) { m_headerAbove = header; }
    void setHoverRow(int row) { m_hover = row; }
    // What the end of a row offers: the item's menu; the menu on files only (folders,
    // which only open, end in an empty space); or a download button on files (and nothing
    // on folders) where a list has no menu.
    enum class Trailing { More, FileMore, Download };
    void setTrailing(Trailing trailing) { m_trailing = trailing; }
    // Where pictures of image files come from, painted in place of their kind icon.
    void setThumbnails(ThumbnailProvider* thumbnails) { m_thumbnails = thumbnails; }
    [[nodiscard]] ThumbnailProvider* thumbnails() const { return m_thumbnails; }
    [[nodiscard]] Trailing trailing() const { return m_trailing; }
    // Whether this row ends in the item's menu button.
    [[nodiscard]] bool hasMore(const DriveItem& item) const {
        return m_trailing == Trailing::More || (m_trailing == Trailing::FileMore && !item.isFolder);
    }

private:
    QListView* m_view;
    ThumbnailProvider* m_thumbnails = nullptr;
    Trailing m_trailing = Trailing::More;
    qreal m_blend = 0;
    bool m_headerAbove = true;
    bool m_columns = false;
    int m_hover = -1;
};
