#pragma once

#include "service/api.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>

class QAbstractScrollArea;
class QVariantAnimation;
namespace ui {
class Spinner;
}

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

// Paints one row inside the panel frame: icon (or selection circle), name and second
// line, and the trailing "more" button or hint.
class FileRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 60;
    static constexpr int inset = 16; // the panel's outer margin
    explicit FileRowDelegate(QListView* view);

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The "more" button's square inside a row rectangle.
    [[nodiscard]] static QRect moreButtonRect(const QRect& row);
    // 0 shows file icons, 1 shows selection circles; in between while cross-fading.
    void setSelectionBlend(qreal v) { m_blend = v; }
    void setHeaderAbove(bool header) { m_headerAbove = header; }
    void setHoverRow(int row) { m_hover = row; }
    // What the end of a row offers: the item's menu; the menu on files only (folders,
    // which only open, end in an empty space); or a download button on files (and nothing
    // on folders) where a list has no menu.
    enum class Trailing { More, FileMore, Download };
    void setTrailing(Trailing trailing) { m_trailing = trailing; }
    [[nodiscard]] Trailing trailing() const { return m_trailing; }
    // Whether this row ends in the item's menu button.
    [[nodiscard]] bool hasMore(const DriveItem& item) const {
        return m_trailing == Trailing::More || (m_trailing == Trailing::FileMore && !item.isFolder);
    }

private:
    QListView* m_view;
    Trailing m_trailing = Trailing::More;
    qreal m_blend = 0;
    bool m_headerAbove = true;
    int m_hover = -1;
};

// Pulling a list down past its top (a drag, or the wheel turned up at the top) asks for
// a refresh; an accent spinner turns at the top until the owner says it is done.
class PullToRefresh : public QObject {
    Q_OBJECT
public:
    explicit PullToRefresh(QAbstractScrollArea* area);
    void setRefreshing(bool refreshing);
    [[nodiscard]] bool refreshing() const { return m_refreshing; }
    // The indicator that turns while a refresh runs.
    [[nodiscard]] ui::Spinner* indicator() const { return m_spinner; }

signals:
    void refreshRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void trigger();
    void place();
    QAbstractScrollArea* m_area;
    ui::Spinner* m_spinner;
    bool m_refreshing = false;
    int m_wheel = 0;
    QElapsedTimer m_lastWheel;
    std::optional<QPoint> m_press;
};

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

signals:
    void activatedRow(int row);
    void toggledRow(int row);
    void rangeRow(int row);
    void moreRequested(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FileListModel* m_model;
    FileRowDelegate* m_delegate;
    QTimer m_longPress;
    int m_pressRow = -1;
    bool m_longPressed = false;
    QPoint m_pressPos;
    QVariantAnimation* m_blend;
};

// The header strip of the files panel: "Name" and the summary on the right.
class ListHeader : public QWidget {
    Q_OBJECT
public:
    explicit ListHeader(QWidget* parent = nullptr);
    void setRightText(const QString& text);
    [[nodiscard]] QString rightText() const { return m_right; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_right;
};
