/*
 * Turns mouse, keyboard and context menu events into row signals and leaves acting on them to the
 * receiver. A press records its row and position, and the timer, move and release handlers read
 * these to tell a long press, a drag and a click apart. Around a re-sort, one row is remembered
 * before the layout changes and scrolled back to its place afterwards. The view also hands hover,
 * fade and column state to the delegate, whose setters don't repaint, so each such change is
 * followed by a viewport update here.
 */
#include "screens/files/file_list_view.h"

#include "screens/files/list_header.h"
#include "screens/files/thumbnail_provider.h"
#include "ui/theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

FileListView::FileListView(FileListModel* model, QWidget* parent)
    : QListView(parent), m_model(model), m_delegate(new FileRowDelegate(this)),
      m_blend(new QVariantAnimation(this)) {
    setModel(model);
    setItemDelegate(m_delegate);
    setAccessibleName(u"Files"_s);
    // Lets the view measure one row and reuse the result, which holds because the delegate gives
    // every row the same size.
    setUniformItemSizes(true);
    // The selection lives in the model as item keys, so Qt's own selection is switched off rather
    // than kept as a second one.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(30);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is down and the hover row would not
    // follow the pointer.
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setViewportMargins(0, 0, 0, 24);
    setFocusPolicy(Qt::StrongFocus);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressRow < 0 || m_pressRow >= m_model->rowCount()) return;
        // Tells the release that follows that this press is already used up, so it doesn't open
        // the item as well.
        m_longPressed = true;
        emit toggledRow(m_pressRow);
    });
    // A reload renumbers the rows: a press or long press that began before it must not
    // act on whatever row now has the old number.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_longPress.stop();
        m_pressRow = -1;
        m_dropRow = -1;
    });
    // A re-sort keeps the current row where it stands on screen when it is in view, else the
    // row at the top: the user's place in the list stays under their eyes.
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        const QModelIndex cur = currentIndex();
        const bool curShown = cur.isValid() && viewport()->rect().intersects(visualRect(cur));
        // The anchor is a persistent index, so the model's remapping carries it to the item's new
        // row. When the current row is out of view, the row one pixel below the viewport's top
        // takes its place.
        m_sortAnchor = curShown ? cur : indexAt(QPoint(viewport()->width() / 2, 1));
        m_sortAnchorY = m_sortAnchor.isValid() ? visualRect(m_sortAnchor).top() : 0;
    });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
        if (!m_sortAnchor.isValid()) return;
        // The view may postpone its layout, and visualRect must report the new positions before
        // the scroll distance is worked out.
        doItemsLayout();
        QScrollBar* bar = verticalScrollBar();
        // Scrolling is per pixel, so the bar's value can take the difference directly. An anchor
        // that stood at y 120 and now lies at 900 raises the value by 780, which brings it back to
        // 120 unless the end of the range stops it.
        bar->setValue(bar->value() + visualRect(m_sortAnchor).top() - m_sortAnchorY);
        m_sortAnchor = QPersistentModelIndex();
        viewport()->update();
    });
    m_blend->setDuration(150);
    connect(m_blend, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_delegate->setSelectionBlend(v.toReal());
        viewport()->update();
    });
}

void FileListView::setSelecting(bool selecting) {
    const qreal target = selecting ? 1.0 : 0.0;
    // A fade already heading for this target is left to finish; restarting it would stretch it by
    // another full duration.
    if (m_blend->endValue().toReal() == target && m_blend->state() == QAbstractAnimation::Running)
        return;
    m_blend->stop();
    // A fade reversed at 0.4 goes on from 0.4 instead of jumping. Before the first run there is no
    // current value, so it starts from the opposite end.
    m_blend->setStartValue(m_blend->currentValue().isValid() ? m_blend->currentValue().toReal()
                                                             : 1 - target);
    m_blend->setEndValue(target);
    m_blend->start();
}

void FileListView::showThumbnails(const Api& api, const QString& scope) {
    // The previous provider is replaced, not reused, as it was made for another api and scope. On
    // the first call the pointer is null and the delete does nothing.
    delete m_delegate->thumbnails();
    m_delegate->setThumbnails(new ThumbnailProvider(this, api, scope));
    viewport()->update();
}

// The base handler isn't called, so the current row and the focus are set here. Any button records
// the press row, but only the left one starts the long press.
void FileListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex idx = indexAt(event->position().toPoint());
    m_pressRow = idx.isValid() ? idx.row() : -1;
    m_pressPos = event->position().toPoint();
    m_longPressed = false;
    if (idx.isValid()) setCurrentIndex(idx);
    setFocus();
    if (event->button() == Qt::LeftButton && idx.isValid()) m_longPress.start();
}

// A right-click (or the menu key) asks for the row's menu once: through the context menu
// event alone, so that a screen which pops up its own menu for it replaces this one
// instead of adding a second.
void FileListView::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard the pointer may be anywhere, so the current row is meant instead of the
    // row under it.
    const QModelIndex idx = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos())
                                                                        : currentIndex();
    if (!idx.isValid() || m_delegate->trailing() == FileRowDelegate::Trailing::Download) {
        event->ignore();
        return;
    }
    // A button still held must not toggle the row while its menu is being asked for.
    m_longPress.stop();
    event->accept();
    emit moreRequested(idx.row());
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint moved = event->position().toPoint() - m_pressPos;
    // Small jitter is tolerated: a move of (5, 3) has length 8 and keeps the long press alive, (5,
    // 4) has 9 and cancels it.
    if (m_longPress.isActive() && moved.manhattanLength() > 8)
        m_longPress.stop();
    if (m_dragMoves && m_pressRow >= 0 && (event->buttons() & Qt::LeftButton) &&
        moved.manhattanLength() >= QApplication::startDragDistance()) {
        m_longPress.stop();
        const int row = m_pressRow;
        m_pressRow = -1; // the release ends the drag, not a click
        emit dragRequested(row);
        return;
    }
    const QModelIndex idx = indexAt(event->position().toPoint());
    const int hover = idx.isValid() ? idx.row() : -1;
    m_delegate->setHoverRow(hover);
    viewport()->update();
}

void FileListView::leaveEvent(QEvent* event) {
    m_delegate->setHoverRow(-1);
    viewport()->update();
    QListView::leaveEvent(event);
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    m_longPress.stop();
    // The press row is negative after a press on empty space, a started drag or a model reset;
    // none of these may end as a click.
    if (event->button() != Qt::LeftButton || m_longPressed || m_pressRow < 0) {
        m_pressRow = -1;
        return;
    }
    const QModelIndex idx = indexAt(event->position().toPoint());
    // A click counts only when the button comes up on the row where it went down.
    if (!idx.isValid() || idx.row() != m_pressRow) return;
    m_pressRow = -1;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ControlModifier) {
        emit toggledRow(idx.row());
    } else if (mods & Qt::ShiftModifier) {
        emit rangeRow(idx.row());
    } else if (m_model->kind() == FileListModel::Kind::Files && !m_model->selecting() &&
               (m_delegate->trailing() == FileRowDelegate::Trailing::Download
                || m_delegate->hasMore(m_model->item(idx.row()))) &&
               FileRowDelegate::moreButtonRect(visualRect(idx))
                   .contains(event->position().toPoint())) {
        emit moreRequested(idx.row());
    } else {
        emit activatedRow(idx.row());
    }
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click is two clicks: the first already opened the item.
    event->accept();
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex idx = currentIndex();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && idx.isValid()) {
        emit activatedRow(idx.row());
        return;
    }
    if (event->key() == Qt::Key_Space && idx.isValid()) {
        emit toggledRow(idx.row());
        return;
    }
    if (event->key() == Qt::Key_Menu && idx.isValid()) {
        emit moreRequested(idx.row());
        return;
    }
    // With no current row yet, the first arrow key in either direction lands on the first row
    // instead of moving from nowhere.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && !idx.isValid() &&
        m_model->rowCount() > 0) {
        setCurrentIndex(m_model->index(0));
        return;
    }
    QListView::keyPressEvent(event);
}

void FileListView::setDropRow(int row) {
    if (row == m_dropRow) return;
    m_dropRow = row;
    viewport()->update();
}

void FileListView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    // The row number is set from outside and is not a persistent index, so it is checked against
    // the present count before use.
    if (m_dropRow < 0 || m_dropRow >= m_model->rowCount()) return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(visualRect(m_model->index(m_dropRow)))
                         .adjusted(FileRowDelegate::inset + 2, 2, -FileRowDelegate::inset - 2, -2);
    p.setPen(QPen(theme::accent(), 2));
    p.setBrush(theme::active().dropTarget);
    p.drawRoundedRect(r, 8, 8);
}

// Loads the remembered order and gives it to both model and header before connecting, so applying
// it doesn't save it again. Columns are updated at the end because a resize may not follow, and
// earlier calls had no header to inform.
void FileListView::attachHeader(ListHeader* header, const QString& list) {
    m_header = header;
    const file_sort::Choice chosen = file_sort::load(list);
    m_model->setSort(chosen);
    header->setSort(chosen);
    connect(header, &ListHeader::sortRequested, this, [this, header, list](file_sort::Choice c) {
        m_model->setSort(c);
        header->setSort(c);
        file_sort::save(list, c);
    });
    updateColumns();
}

void FileListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    updateColumns();
}

// The switch depends on the width of the window, not of this view. Without a header only the
// delegate is told; a header in a narrow window gets no columns at all.
void FileListView::updateColumns() {
    const bool wide = window()->width() >= FileRowDelegate::minColumnsWidth;
    if (wide != m_delegate->columns()) {
        m_delegate->setColumns(wide);
        viewport()->update();
    }
    if (!m_header) return;
    if (!wide) {
        m_header->setColumns(std::nullopt);
        return;
    }
    // Uses the delegate's own geometry, so headings and cells can't drift apart. Only horizontal
    // edges are read, so a height of 1 will do.
    const FileRowDelegate::ColumnRects cols = FileRowDelegate::columnRects(
        QRect(0, 0, viewport()->width(), 1), m_model->kind() == FileListModel::Kind::Search);
    // Shifts viewport coordinates into the header's. With the viewport at x 200 and the header at
    // 190 in the window, dx is 10, and a column starting at 500 starts at 510 in the header.
    const int dx = viewport()->mapTo(window(), QPoint()).x() - m_header->mapTo(window(), QPoint()).x();
    m_header->setColumns(ListHeader::Columns{cols.size.left() + dx, cols.size.right() + dx,
                                             cols.modified.left() + dx, cols.modified.right() + dx});
}
