/*
 * Shows the pending backup files as a short scrolling list with a summary and retry controls.
 * Every update goes through refresh(), which reloads the model and then sets the texts, height,
 * visibility and progress timer from it. Change notices reach it through a short one-shot timer,
 * and a repeating timer calls it while something uploads. The delegate only paints, so the "Retry"
 * link is no widget: the event filter compares clicks with the same rectangle that the delegate
 * draws in.
 */
#include "screens/settings/backup_queue_view.h"

#include "desktop/desktop_sync.h"
#include "screens/settings/backup_queue_model.h"
#include "widgets/ui.h"

#include <QAbstractItemDelegate>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCoalesceMs = 200;  // many uploads ending at once cost one refresh
constexpr int kProgressMs = 1000; // the uploading rows' percentages

QString retryText() {
    return u"Retry"_s;
}

// Paints a row: the state's icon, the file's name over its reason, and "Retry" at the
// right of a failed one.
class BackupQueueDelegate : public QAbstractItemDelegate {
public:
    BackupQueueDelegate(QListView* view, const ui::BackupQueueStyle& s)
        : QAbstractItemDelegate(view), m_view(view), m_st(s) {}

    // Shared by painting and hit testing, so that the two agree. For a row from 0 to 399 and a
    // text 40 wide, the default style gives a width of 60 and a left edge of 399 - 14 + 10 - 60 =
    // 335. The padding reaches into the side margin, so that the text itself ends at the margin.
    static QRect retryRect(const ui::BackupQueueStyle& s, const QRect& row) {
        const QFontMetrics fm(s.action.font());
        const int w = fm.horizontalAdvance(retryText()) + 2 * s.retryPad;
        return {row.right() - s.side + s.retryPad - w, row.top(), w, row.height()};
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // refresh() multiplies the same rowHeight to size the list, so the two have to stay equal.
        return {200, m_st.rowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const Tok& t = Tok::of(m_view);
        const QRect r = option.rect;
        // The painter is shared with the other rows, so the font, pen and render hint set here are
        // undone at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The keyboard's row; a pointer needs no mark of its own.
        if (m_view->hasFocus() && (option.state & QStyle::State_HasFocus)) {
            QColor wash = t.foreground;
            wash.setAlphaF(0.08);
            p->fillRect(r, wash);
        }
        const auto state = BackupEntry::State(index.data(BackupQueueModel::StateRole).toInt());
        util::Glyph glyph = util::Glyph::Upload;
        QColor glyphColor = t.muted;
        QColor detailColor = t.muted;
        switch (state) {
        case BackupEntry::State::Waiting: break;
        case BackupEntry::State::Uploading: glyphColor = theme::accent(); break;
        case BackupEntry::State::Failed:
            glyph = util::Glyph::ShieldAlert;
            glyphColor = theme::error();
            detailColor = theme::error();
            break;
        case BackupEntry::State::TooLarge: glyph = util::Glyph::File; break;
        }
        const qreal mid = r.center().y() + 0.5;
        ui::paintGlyph(*p, QRectF(r.left() + m_st.side, mid - m_st.glyph / 2, m_st.glyph, m_st.glyph),
                       glyph, glyphColor, m_st.glyph);
        const bool retry = index.data(BackupQueueModel::CanRetryRole).toBool();
        const QRect link = retryRect(m_st, r);
        const int x = r.left() + m_st.side + int(m_st.glyph) + m_st.gap;
        // The gap is measured to the link's text and not to its padded area. With the link's left
        // edge at 335, the name may run to 335 - 12 + 10 = 333, which is 12 before the text at
        // 345.
        const int right = retry ? link.left() - m_st.gap + m_st.retryPad : r.right() - m_st.side;
        const QFont nameFont = m_st.name.font();
        const QFont detailFont = m_st.detail.font();
        const QFontMetrics nm(nameFont);
        const QFontMetrics dm(detailFont);
        const int total = nm.height() + m_st.lineGap + dm.height();
        // Centres both lines as one block: heights of 18 and 14 with a gap of 2 make 34, which
        // leaves 9 above them in a row of 52.
        const int top = r.top() + (r.height() - total) / 2;
        const QString path = index.data(BackupQueueModel::PathRole).toString();
        p->setFont(nameFont);
        p->setPen(t.foreground);
        p->drawText(QRect(x, top, right - x, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    nm.elidedText(QFileInfo(path).fileName(), Qt::ElideMiddle, right - x));
        p->setFont(detailFont);
        p->setPen(detailColor);
        const QString detail = index.data(BackupQueueModel::ReasonRole).toString();
        p->drawText(QRect(x, top + nm.height() + m_st.lineGap, right - x, dm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    dm.elidedText(detail, Qt::ElideRight, right - x));
        if (retry) {
            p->setFont(m_st.action.font());
            p->setPen(theme::accent());
            p->drawText(link, Qt::AlignCenter, retryText());
        }
        p->restore();
    }

private:
    QListView* m_view;
    // Held by reference, so the style has to outlive the delegate and the view.
    const ui::BackupQueueStyle& m_st;
};

} // namespace

BackupQueueView::BackupQueueView(QWidget* parent, const ui::BackupQueueStyle& s)
    : QWidget(parent), m_st(s), m_model(new BackupQueueModel(this)) {
    setObjectName(u"backupQueue"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new ui::SectionLabel(u"Waiting and failed"_s));

    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(ui::st::settingRow.margins.left(), 4, 4, 4);
    m_summary = new ui::Text(QString(), ui::type::caption, ui::Role::Muted);
    m_summary->setObjectName(u"backupQueueSummary"_s);
    m_summary->setWordWrap(true);
    row->addWidget(m_summary, 1);
    m_retryAll = new ui::Button(u"Retry all"_s, ui::Button::Variant::Text);
    m_retryAll->setObjectName(u"retryAllBackup"_s);
    m_retryAll->setLeadingGlyph(util::Glyph::RotateCcw);
    connect(m_retryAll, &QPushButton::clicked, this, [] { DesktopSync::retryAll(); });
    row->addWidget(m_retryAll);

    m_list = new QListView;
    m_list->setObjectName(u"backupQueueList"_s);
    m_list->setAccessibleName(u"Files waiting or failed"_s);
    m_list->setAccessibleDescription(u"Enter sends the selected failed file again"_s);
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate; this one is freed because its constructor
    // makes the list its parent.
    m_list->setItemDelegate(new BackupQueueDelegate(m_list, m_st));
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row for all of them, which holds because sizeHint() ignores the
    // index.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // Key presses arrive at the list itself but mouse events at its viewport, so both need the
    // filter.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);

    col->addWidget(new ui::Panel({header, m_list}));

    m_soon = new QTimer(this);
    m_soon->setSingleShot(true);
    connect(m_soon, &QTimer::timeout, this, &BackupQueueView::refresh);
    DesktopSync::changes().onChange(this, [this] {
        // A timer already running is not started again. Under a steady stream of changes the
        // refresh therefore still comes 200 ms after the first one, instead of being put off by
        // each new change.
        if (!m_soon->isActive()) m_soon->start(kCoalesceMs);
    });
    m_progress = new QTimer(this);
    connect(m_progress, &QTimer::timeout, this, &BackupQueueView::refresh);
    // Comes last because refresh() uses the widgets and the progress timer created above.
    refresh();
}

void BackupQueueView::refresh() {
    m_model->refresh();
    const int rows = m_model->rowCount();
    m_summary->setText(m_model->summary());
    m_retryAll->setVisible(m_model->count(BackupEntry::State::Failed) > 0);
    // Three rows of 52 give a height of 156; twenty rows stop at 6 * 52 = 312 and scroll.
    m_list->setFixedHeight(std::min(rows, m_st.visibleRows) * m_st.rowHeight);
    setVisible(rows > 0);
    const bool moving = m_model->count(BackupEntry::State::Uploading) > 0;
    // start() on a running timer would begin its interval again, hence the check. The timer stops
    // with the last upload, so an idle list costs no polling.
    if (moving && !m_progress->isActive()) m_progress->start(kProgressMs);
    else if (!moving) m_progress->stop();
    // Gives the keyboard a row to start from. A current row that is still valid is left alone, so
    // a refresh does not move the user.
    if (rows > 0 && !m_list->currentIndex().isValid())
        m_list->setCurrentIndex(m_model->index(0));
}

QRect BackupQueueView::retryRect(int row) const {
    // A row out of range gives an invalid index and so the same empty rectangle as a row without a
    // retry, which contains no point.
    const QModelIndex index = m_model->index(row);
    if (!index.isValid() || !index.data(BackupQueueModel::CanRetryRole).toBool()) return {};
    return BackupQueueDelegate::retryRect(m_st, m_list->visualRect(index));
}

void BackupQueueView::retryRow(int row) {
    // The check belongs here because the key handler passes on whatever row is current, whether or
    // not it can be retried.
    if (row < 0 || row >= m_model->rowCount() || !m_model->entry(row).canRetry()) return;
    DesktopSync::retry(m_model->entry(row).key);
}

bool BackupQueueView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
             key->key() == Qt::Key_Space) &&
            m_list->currentIndex().isValid()) {
            // The key is consumed even if the row has nothing to retry, so the list does not act
            // on it as well.
            retryRow(m_list->currentIndex().row());
            return true;
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The position, indexAt() and retryRect() all use viewport coordinates, so no mapping is
        // needed. Releases outside the link go on to the list.
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid() &&
            retryRect(index.row()).contains(mouse->position().toPoint())) {
            retryRow(index.row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
