#pragma once

#include "screens/files/file_list_model.h"
#include "screens/files/file_row_delegate.h"

#include <QListView>
#include <QTimer>

class QVariantAnimation;
class ListHeader;

// The list view of the files and search screens, with the desktop habits: click opens,
// Ctrl/Shift-click and a long press select, right-click asks for the item's menu, and
// the keyboard moves and opens.
class FileListView : public QListView {
    Q_OBJECT
public:
    explicit FileListView(FileListModel* model, QWidget* parent = nullptr);
    [[nodiscard]] FileListModel* fileModel() const { return m_model; }
    [[nodiscard]] FileRowDelegate* rowDelegate() const { return m_delegate; }
    // Cross-fades between icons and selection circles.
    void setSelecting(bool selecting);
    // Room below the last row, for a button that floats over the list's end.
    void setEndPadding(int pixels) { setViewportMargins(0, 0, 0, pixels); }
    static constexpr int longPressMs = 500;
    // Paints pictures of the image files, fetched through `api`; `scope` names the drive
    // (see ThumbnailProvider).
    void showThumbnails(const Api& api, const QString& scope);
    // Makes `header` the sort control of this list: the order remembered for `list` (a kind
    // of list: "files", "search", "shared") is applied now, and every choice made in the
    // header is applied and remembered. The header's columns follow the rows'.
    void attachHeader(ListHeader* header, const QString& list);
    // Whether the rows show size and date as columns (from a wide window on).
    [[nodiscard]] bool showsColumns() const { return m_delegate->columns(); }
    // Whether pressing a row and moving away starts a drag (dragRequested) instead of only
    // cancelling the long press. A row dragged down onto a folder below it is a drag in
    // every case; a mouse pulls to refresh from the empty space under the rows or the wheel.
    void setDragMoves(bool on) { m_dragMoves = on; }
    // The row drawn as the target of a drag now, or -1.
    void setDropRow(int row);
    [[nodiscard]] int dropRow() const { return m_dropRow; }

signals:
    void activatedRow(int row);
    void toggledRow(int row);
    void rangeRow(int row);
    void moreRequested(int row);
    void dragRequested(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateColumns();

    FileListModel* m_model;
    ListHeader* m_header = nullptr;
    // Across a re-sort: the row that stays put on screen, and where it stood.
    QPersistentModelIndex m_sortAnchor;
    int m_sortAnchorY = 0;
    FileRowDelegate* m_delegate;
    QTimer m_longPress;
    int m_pressRow = -1;
    bool m_longPressed = false;
    QPoint m_pressPos;
    QVariantAnimation* m_blend;
    bool m_dragMoves = false;
    int m_dropRow = -1;
};
