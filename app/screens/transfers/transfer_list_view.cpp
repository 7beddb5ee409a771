/*
 * Shows transfer rows in a list without scroll bars that is as tall as its rows, draws the panel
 * behind them, and turns clicks and keys into actionTriggered. Model changes reach rowsChanged,
 * which starts or stops the bar animation, keeps a current row and a valid button, and resizes the
 * widget. Mouse, tooltip and key handling take a row's buttons from actionsOf, whose order is that
 * of the rectangles and of m_button. The current index and m_button together are the keyboard
 * position.
 */
#include "screens/transfers/transfer_list_view.h"

#include "screens/transfers/transfer_delegate.h"
#include "screens/transfers/transfer_list_model.h"
#include "widgets/ui.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>
#include <QVariantAnimation>
#include <algorithm>

using transfers_screen::TransferAction;

// The style is held by reference and must outlive the view.
TransferListView::TransferListView(TransferListModel* model, const ui::TransferRowStyle& style,
                                   QWidget* parent)
    : QListView(parent), m_model(model), m_style(style), m_anim(new QVariantAnimation(this)) {
    // Set before the connections below: Qt calls slots in the order they were connected, so the
    // base view has handled a change before rowsChanged reads the current index.
    setModel(model);
    setItemDelegate(new TransferDelegate(this, style));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setSpacing(0);
    setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // One sweep of the phase from 0 to 1 takes 1.4 s and repeats until rowsChanged stops it; each
    // step repaints the viewport.
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(1400);
    m_anim->setLoopCount(-1);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        viewport()->update();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { rowsChanged(true); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { rowsChanged(true); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { rowsChanged(true); });
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] { rowsChanged(false); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // In Qt an empty role list means that anything may have changed, so it counts as a
                // change of height.
                rowsChanged(roles.isEmpty() || roles.contains(Qt::SizeHintRole));
            });
}

// The model tells which rows changed; the list's own upkeep costs the same whatever their
// number: counts kept by the model size the list and start or stop the bars' animation.
void TransferListView::rowsChanged(bool heights) {
    const bool moving = m_model->indeterminateCount() > 0;
    if (moving && m_anim->state() != QAbstractAnimation::Running)
        m_anim->start();
    else if (!moving)
        m_anim->stop();
    // Removing rows can leave no current one; the first row then takes its place.
    if (!currentIndex().isValid() && m_model->rowCount() > 0)
        setCurrentIndex(m_model->index(0));
    const int n = int(actionsOf(currentIndex().row()).size());
    // A row can lose buttons while it is current: with m_button at 2 and two buttons left it
    // becomes 1, with none left 0.
    if (m_button >= n) m_button = qMax(0, n - 1);
    if (heights) {
        // A row that grew or shrank moves every row under it.
        scheduleDelayedItemsLayout();
        updateGeometry();
        setFixedHeight(sizeHint().height());
    }
}

// Multiplies the model's count of each row shape by that shape's height. Were upload rows 66 high
// and download rows with a bar 74, three uploads and one such download would give 2 + 198 + 74 =
// 274.
QSize TransferListView::sizeHint() const {
    int h = 2;
    for (const auto kind :
         {TransferRow::Kind::Import, TransferRow::Kind::Upload, TransferRow::Kind::Download,
          TransferRow::Kind::Folder})
        for (const bool bar : {false, true})
            h += m_model->shapeCount(kind, bar) *
                 m_style.rowHeight(TransferRow::twoLines(kind), bar);
    return {400, h};
}

QList<TransferAction> TransferListView::actionsOf(int row) const {
    if (row < 0 || row >= m_model->rowCount()) return {};
    return m_model->index(row).data(TransferListModel::ActionsRole).value<QList<TransferAction>>();
}

QList<QRect> TransferListView::buttonRects(int row) const {
    if (row < 0 || row >= m_model->rowCount()) return {};
    return TransferDelegate::buttonRects(m_style, visualRect(m_model->index(row)),
                                         actionsOf(row).size());
}

// Gives {-1, -1} outside the rows, {row, -1} on a row but beside its buttons, and {row, i} on
// button i, which is also its index in actionsOf(row).
std::pair<int, int> TransferListView::buttonAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return {-1, -1};
    const QList<QRect> rects = buttonRects(index.row());
    for (int i = 0; i < rects.size(); ++i)
        if (rects.at(i).contains(pos)) return {index.row(), i};
    return {index.row(), -1};
}

void TransferListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const auto [row, button] = buttonAt(event->position().toPoint());
        if (row >= 0 && button >= 0) {
            setCurrentIndex(m_model->index(row));
            m_button = button;
            emit actionTriggered(row, actionsOf(row).at(button));
            return;
        }
    }
    QListView::mouseReleaseEvent(event);
}

void TransferListView::mouseMoveEvent(QMouseEvent* event) {
    const auto hit = buttonAt(event->position().toPoint());
    viewport()->setCursor(hit.second >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
    QListView::mouseMoveEvent(event);
}

bool TransferListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto [row, button] = buttonAt(help->pos());
        if (row >= 0 && button >= 0)
            QToolTip::showText(help->globalPos(),
                               transfers_screen::actionText(actionsOf(row).at(button)), viewport());
        else
            QToolTip::hideText();
        // Reported as handled, so the base view does not ask the delegate for a tooltip as well.
        return true;
    }
    if (event->type() == QEvent::Leave) viewport()->update();
    return QListView::viewportEvent(event);
}

void TransferListView::focusInEvent(QFocusEvent* event) {
    if (!currentIndex().isValid() && m_model->rowCount() > 0) setCurrentIndex(m_model->index(0));
    QListView::focusInEvent(event);
    viewport()->update();
}

void TransferListView::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().row();
    const QList<TransferAction> actions = actionsOf(row);
    const int n = int(actions.size());
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Without a current row this starts from -1, so Down picks row 0. At either end the key is
        // used up without wrapping round.
        const int next = row + (event->key() == Qt::Key_Up ? -1 : 1);
        if (next >= 0 && next < m_model->rowCount()) {
            setCurrentIndex(m_model->index(next));
            m_button = 0;
            viewport()->update();
        }
        return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
        // std::clamp needs a lower bound not above the upper one, which n - 1 would break for a
        // row without buttons.
        if (n > 0) {
            m_button = std::clamp(m_button + (event->key() == Qt::Key_Left ? -1 : 1), 0, n - 1);
            viewport()->update();
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (row >= 0 && m_button < n) emit actionTriggered(row, actions.at(m_button));
        return;
    case Qt::Key_Delete:
        if (row >= 0 && actions.contains(TransferAction::Remove))
            emit actionTriggered(row, TransferAction::Remove);
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

void TransferListView::paintEvent(QPaintEvent* event) {
    {
        // The panel: a rounded frame with hairlines between rows, under the rows; only the
        // lines of the rows in the exposed part are drawn.
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        const Tok& t = Tok::of(this);
        const QRect exposed = event->rect();
        const qreal side = m_style.side;
        const QRectF frame =
            QRectF(side, 0, width() - 2 * side, height()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setClipRect(exposed);
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(frame, m_style.panelRadius, m_style.panelRadius);
        const int rows = m_model->rowCount();
        const QModelIndex first = indexAt(QPoint(m_style.side + 2, exposed.top()));
        // Starts one row early, as the line below a row straddles its lower edge and can reach
        // into the exposed part. The last row gets no line.
        for (int i = first.isValid() ? qMax(0, first.row() - 1) : rows; i + 1 < rows; ++i) {
            const QRect r = visualRect(m_model->index(i));
            if (r.top() > exposed.bottom()) break;
            const qreal y = r.y() + r.height();
            p.fillRect(QRectF(side + 1, y - 0.5, width() - 2 * side - 2, 1), t.border);
        }
    }
    // The painter above is gone by now: a widget takes one active painter at a time, and the base
    // class opens its own on the viewport.
    QListView::paintEvent(event);
}
