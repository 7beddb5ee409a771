#include "screens/files/file_row_delegate.h"

#include "widgets/ui.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

// --- FileListModel ---

FileListModel::FileListModel(Kind kind, QObject* parent)
    : QAbstractListModel(parent), m_kind(kind) {}

void FileListModel::setItems(QList<DriveItem> items) {
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

void FileListModel::setSelection(const QSet<QString>& keys) {
    if (keys == m_selected) return;
    m_selected = keys;
    if (!m_items.isEmpty()) emit dataChanged(index(0), index(static_cast<int>(m_items.size()) - 1));
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const DriveItem& it = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return it.name;
    case Qt::AccessibleTextRole:
        return util::spokenItem(it.name, it.isFolder, it.size);
    case Qt::ToolTipRole:
        return it.name;
    case Qt::AccessibleDescriptionRole:
        return m_kind == Kind::Search ? location(it) : subtitle(it);
    default:
        return {};
    }
}

QString FileListModel::subtitle(const DriveItem& item) {
    if (item.isFolder) return u"Folder"_s;
    return util::formatBytes(item.size) + u" · "_s + util::formatDate(item.modified);
}

QString FileListModel::location(const DriveItem& item) {
    QString where = item.parent();
    if (where.startsWith(u'/')) where = where.mid(1);
    if (where.isEmpty()) {
        where = u"My files"_s;
    } else {
        if (where.endsWith(u'/')) where.chop(1);
        where.replace(u'/', u" / "_s);
    }
    if (!item.isFolder) where += u" · "_s + util::formatBytes(item.size);
    return where;
}

// --- FileRowDelegate ---

FileRowDelegate::FileRowDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {200, rowHeight};
}

QRect FileRowDelegate::moreButtonRect(const QRect& row) {
    return {row.right() - inset - 4 - 44, row.top() + (row.height() - 44) / 2, 44, 44};
}

void FileRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    auto* model = static_cast<const FileListModel*>(index.model());
    const DriveItem& item = model->item(index.row());
    const Tok& t = Tok::of();
    const QRect r = option.rect;
    const int last = model->rowCount() - 1;
    const bool first = index.row() == 0;
    const bool isLast = index.row() == last;
    const QRectF frame(r.left() + inset + 0.5, r.top(), r.width() - 2 * inset - 1, r.height());

    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    // The panel: side borders, rounded ends on the first (without header) and last rows.
    QPainterPath shape;
    const qreal radius = 12;
    const bool roundTop = first && !m_headerAbove;
    QRectF body = frame;
    if (isLast) body.setBottom(frame.bottom() - 0.5);
    if (roundTop) body.setTop(frame.top() + 0.5);
    {
        const qreal rt = roundTop ? radius : 0, rb = isLast ? radius : 0;
        shape.moveTo(body.left(), body.top() + rt);
        if (rt > 0) shape.arcTo(QRectF(body.left(), body.top(), 2 * rt, 2 * rt), 180, -90);
        shape.lineTo(body.right() - rt, body.top());
        if (rt > 0) shape.arcTo(QRectF(body.right() - 2 * rt, body.top(), 2 * rt, 2 * rt), 90, -90);
        shape.lineTo(body.right(), body.bottom() - rb);
        if (rb > 0)
            shape.arcTo(QRectF(body.right() - 2 * rb, body.bottom() - 2 * rb, 2 * rb, 2 * rb), 0,
                        -90);
        shape.lineTo(body.left() + rb, body.bottom());
        if (rb > 0)
            shape.arcTo(QRectF(body.left(), body.bottom() - 2 * rb, 2 * rb, 2 * rb), 270, -90);
        shape.closeSubpath();
    }
    const bool selected = model->isSelected(index.row());
    const bool hover = m_hover == index.row();
    const bool current = (option.state & QStyle::State_HasFocus) && m_view->hasFocus();
    p->setPen(Qt::NoPen);
    if (selected)
        p->setBrush(theme::active().selectedRow);
    else if (hover || current)
        p->setBrush(theme::active().hoverWash);
    else
        p->setBrush(Qt::NoBrush);
    p->drawPath(shape);
    // Borders: sides always, top and bottom edges only where the panel ends.
    p->setPen(QPen(t.border, 1));
    p->setBrush(Qt::NoBrush);
    if (roundTop || isLast) {
        QPainterPath outline;
        const qreal rt = roundTop ? radius : 0, rb = isLast ? radius : 0;
        outline.moveTo(body.left(), roundTop ? body.top() + rt : body.top());
        if (roundTop) {
            outline.arcTo(QRectF(body.left(), body.top(), 2 * rt, 2 * rt), 180, -90);
            outline.lineTo(body.right() - rt, body.top());
            outline.arcTo(QRectF(body.right() - 2 * rt, body.top(), 2 * rt, 2 * rt), 90, -90);
        } else {
            outline.moveTo(body.right(), body.top());
        }
        outline.lineTo(body.right(), body.bottom() - rb);
        if (isLast) {
            outline.arcTo(QRectF(body.right() - 2 * rb, body.bottom() - 2 * rb, 2 * rb, 2 * rb), 0,
                          -90);
            outline.lineTo(body.left() + rb, body.bottom());
            outline.arcTo(QRectF(body.left(), body.bottom() - 2 * rb, 2 * rb, 2 * rb), 270, -90);
        } else {
            outline.moveTo(body.left(), body.bottom());
        }
        outline.lineTo(body.left(), roundTop ? body.top() + rt : body.top());
        p->drawPath(outline);
    } else {
        p->drawLine(QPointF(body.left(), body.top()), QPointF(body.left(), body.bottom()));
        p->drawLine(QPointF(body.right(), body.top()), QPointF(body.right(), body.bottom()));
    }
    if (!first) {
        p->setRenderHint(QPainter::Antialiasing, false);
        p->fillRect(QRect(r.left() + inset + 1, r.top(), r.width() - 2 * inset - 2, 1), t.border);
        p->setRenderHint(QPainter::Antialiasing);
    }

    // Leading: file icon or selection circle, cross-faded.
    const int leadX = r.left() + inset + 14;
    const int leadY = r.top() + (r.height() - 38) / 2;
    const bool files = model->kind() == FileListModel::Kind::Files;
    const qreal blend = files ? m_blend : 0;
    if (blend < 1) {
        p->setOpacity(1 - blend);
        ui::paintFileIcon(*p, QPointF(leadX, leadY), item.name, item.isFolder, 20);
    }
    if (blend > 0) {
        p->setOpacity(blend);
        const QRectF circle(leadX + 8, leadY + 8, 22, 22);
        if (selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(theme::accent());
            p->drawEllipse(circle);
            ui::paintGlyph(*p, circle, util::Glyph::Check, theme::active().onAccent, 14);
        } else {
            p->setPen(QPen(t.borderStrong, 2));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(circle.adjusted(1, 1, -1, -1));
        }
    }
    p->setOpacity(1);

    // Text block.
    const int textX = leadX + 38 + 12;
    const int trailing = files ? 4 + 48 : 16 + 16;
    const int textW = r.right() - inset - trailing - textX - 8;
    const QFont nameFont = theme::font(14, 500);
    const QFontMetrics nameMetrics(nameFont);
    p->setFont(nameFont);
    p->setPen(t.foreground);
    p->drawText(QRect(textX, r.top() + 11, textW, 20), Qt::AlignLeft | Qt::AlignVCenter,
                nameMetrics.elidedText(item.name, Qt::ElideRight, textW));
    const QFont subFont = theme::font(12.5);
    const QFontMetrics subMetrics(subFont);
    p->setFont(subFont);
    p->setPen(t.muted);
    if (files) {
        p->drawText(QRect(textX, r.top() + 31, textW, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    subMetrics.elidedText(FileListModel::subtitle(item), Qt::ElideRight, textW));
    } else {
        ui::paintGlyph(*p, QRectF(textX, r.top() + 33, 12, 14), util::Glyph::Folder, t.muted, 12);
        p->setPen(t.muted);
        p->setFont(subFont);
        p->drawText(
            QRect(textX + 17, r.top() + 31, textW - 17, 18), Qt::AlignLeft | Qt::AlignVCenter,
            subMetrics.elidedText(FileListModel::location(item), Qt::ElideRight, textW - 17));
    }

    // Trailing.
    if (files) {
        if (m_trailing == Trailing::Download) {
            if (!item.isFolder) ui::paintGlyph(*p, moreButtonRect(r), util::Glyph::Download, t.muted, 18);
        } else if (blend < 1 && hasMore(item)) {
            const QRect more = moreButtonRect(r);
            p->setOpacity(1 - blend);
            ui::paintGlyph(*p, more, util::Glyph::MoreVertical, t.muted, 18);
            p->setOpacity(1);
        }
    } else {
        const QRectF hint(r.right() - inset - 16 - 16, r.top(), 16, r.height());
        ui::paintGlyph(*p, hint,
                       item.isFolder ? util::Glyph::ChevronRight : util::Glyph::MoreVertical,
                       t.muted, 16);
    }
    p->restore();
}

// --- PullToRefresh ---

PullToRefresh::PullToRefresh(QAbstractScrollArea* area)
    : QObject(area), m_area(area), m_spinner(new ui::Spinner(area, 22, ui::Role::Accent)) {
    m_spinner->setStroke(2.5);
    m_spinner->hide();
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
}

void PullToRefresh::setRefreshing(bool refreshing) {
    m_refreshing = refreshing;
    if (refreshing) {
        place();
        m_spinner->show();
        m_spinner->raise();
    } else {
        m_spinner->hide();
    }
}

void PullToRefresh::place() {
    m_spinner->move((m_area->width() - m_spinner->width()) / 2, 8);
}

void PullToRefresh::trigger() {
    m_wheel = 0;
    m_press.reset();
    if (m_refreshing) return;
    setRefreshing(true);
    emit refreshRequested();
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
    // Asked only for the events that need it: the area also sends events while it is being
    // torn down, when it is no longer a scroll area.
    const auto atTop = [this] {
        return m_area->verticalScrollBar()->value() <= m_area->verticalScrollBar()->minimum();
    };
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == m_area) place();
        break;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int dy = wheel->angleDelta().y();
        if (dy <= 0 || !atTop()) {
            m_wheel = 0;
            break;
        }
        // Only a deliberate push past the top counts: several notches in quick succession.
        if (!m_lastWheel.isValid() || m_lastWheel.elapsed() > 700) m_wheel = 0;
        m_lastWheel.restart();
        m_wheel += dy;
        if (m_wheel >= 360) trigger();
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && atTop()) m_press = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_press && (mouse->buttons() & Qt::LeftButton) &&
            mouse->position().y() - m_press->y() > 90) {
            trigger();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_press.reset();
        break;
    default:
        break;
    }
    return false;
}

// --- FileListView ---

FileListView::FileListView(FileListModel* model, QWidget* parent)
    : QListView(parent), m_model(model), m_delegate(new FileRowDelegate(this)),
      m_blend(new QVariantAnimation(this)) {
    setModel(model);
    setItemDelegate(m_delegate);
    setAccessibleName(u"Files"_s);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(30);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setViewportMargins(0, 0, 0, 24);
    setFocusPolicy(Qt::StrongFocus);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressRow < 0 || m_pressRow >= m_model->rowCount()) return;
        m_longPressed = true;
        emit toggledRow(m_pressRow);
    });
    // A reload renumbers the rows: a press or long press that began before it must not
    // act on whatever row now has the old number.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_longPress.stop();
        m_pressRow = -1;
    });
    m_blend->setDuration(150);
    connect(m_blend, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_delegate->setSelectionBlend(v.toReal());
        viewport()->update();
    });
}

void FileListView::setSelecting(bool selecting) {
    const qreal target = selecting ? 1.0 : 0.0;
    if (m_blend->endValue().toReal() == target && m_blend->state() == QAbstractAnimation::Running)
        return;
    m_blend->stop();
    m_blend->setStartValue(m_blend->currentValue().isValid() ? m_blend->currentValue().toReal()
                                                             : 1 - target);
    m_blend->setEndValue(target);
    m_blend->start();
}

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
    const QModelIndex idx = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos())
                                                                        : currentIndex();
    if (!idx.isValid() || m_delegate->trailing() == FileRowDelegate::Trailing::Download) {
        event->ignore();
        return;
    }
    m_longPress.stop();
    event->accept();
    emit moreRequested(idx.row());
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    if (m_longPress.isActive() && (event->position().toPoint() - m_pressPos).manhattanLength() > 8)
        m_longPress.stop();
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
    if (event->button() != Qt::LeftButton || m_longPressed || m_pressRow < 0) {
        m_pressRow = -1;
        return;
    }
    const QModelIndex idx = indexAt(event->position().toPoint());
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
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && !idx.isValid() &&
        m_model->rowCount() > 0) {
        setCurrentIndex(m_model->index(0));
        return;
    }
    QListView::keyPressEvent(event);
}

void FileListView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
}

// --- ListHeader ---

ListHeader::ListHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(41);
}

void ListHeader::setRightText(const QString& text) {
    m_right = text;
    update();
}

void ListHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    const int inset = FileRowDelegate::inset;
    const QRectF box(inset + 0.5, 0.5, width() - 2 * inset - 1, height() + 20);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    p.save();
    p.setClipRect(QRect(0, 0, width(), height() - 1));
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.fill);
    p.drawPath(path);
    p.restore();
    p.fillRect(QRect(inset, height() - 1, width() - 2 * inset, 1), t.border);
    p.setPen(t.muted);
    p.setFont(theme::font(12.5, 600));
    const QRect text(inset + 16, 0, width() - 2 * inset - 32, height() - 1);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, u"Name"_s);
    p.setFont(theme::font(12.5, 500));
    p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, m_right);
}
