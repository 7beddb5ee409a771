/*
 * Turns the engine's status, the pending imports and the download list into rows of text, bars and
 * buttons, and draws them in lists that paint themselves. _poll starts two coroutines that store
 * their results and call showUploads, while a change of the download list calls showDownloads.
 * Both build a new set of TransferRow values and hand it to setRows, whose signals make the view
 * refresh its height, animation and focused button. A click or key on a row button travels back as
 * a row number and an action text, which runDownloadAction turns into a call. Those action texts
 * are compared exactly in several places, so they work as keys as well as labels.
 */
#include "screens/transfers_screen.h"
#include "widgets/accessible.h"

#include "task_util.h"
#include "transfers/desktop.h"
#include "transfers/desktop_transfer.h"
#include "widgets/ui.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Read when a screen's constructor starts its timer, so a change affects only screens built
// afterwards.
int g_pollIntervalMs = 2000;

constexpr QRgb kGreen = 0xFF22C55E;
constexpr QRgb kCyan = 0xFF06B6D4;
constexpr int kSide = 16;       // the panel's margin in its column
constexpr int kPad = 14;        // inside a row
constexpr int kIcon = 38;       // the tinted square of a row's icon
constexpr int kButton = 32;     // a row button
// With kButton this makes a step of 34 px from one button to the next.
constexpr int kButtonGap = 2;

// The delegate's sizeHint, the view's sizeHint and the hairlines in paintEvent all take row
// heights from here. A height set in just one of them would move the lines off the row edges or
// cut the last row.
int rowHeight(const TransferRow& row) {
    if (row.kind != TransferRow::Kind::Download) return 66;
    return row.hasBar ? 74 : 62;
}

// With a value the bar is filled from the left; without one a short segment travels along the
// track, placed by phase from 0 to 1.
void paintBar(QPainter& p, const QRectF& r, std::optional<double> value, qreal phase) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::buildTheme(theme::current()).linearTrack);
    p.drawRoundedRect(r, 2, 2);
    p.setBrush(theme::accent());
    if (value) {
        const qreal v = std::clamp(*value, 0.0, 1.0);
        // At zero no fill is drawn and the bare track shows.
        if (v > 0) p.drawRoundedRect(QRectF(r.x(), r.y(), r.width() * v, r.height()), 2, 2);
    } else {
        // For a 200 px track the segment is 60 px wide. Its left edge runs from 60 px before the
        // track at phase 0 to the track's right end at phase 1, so it starts and ends out of sight
        // and the loop restarts without a visible jump. The clip hides the part outside the track.
        const qreal w = r.width() * 0.3;
        p.setClipRect(r);
        p.drawRoundedRect(QRectF(r.x() - w + (r.width() + w) * phase, r.y(), w, r.height()), 2,
                          2);
    }
    // Drops the clip too, which would otherwise cut off what the delegate paints next.
    p.restore();
}

// Matches the exact texts from downloadActions. Whatever has no branch here gets the trash glyph,
// as "Remove from list" does, so a new action needs its own branch or it will look like a removal.
util::Glyph actionGlyph(const QString& action) {
    if (action == "Cancel"_L1) return util::Glyph::Close;
    if (action == "Open"_L1) return util::Glyph::ExternalLink;
    if (action == "Show in folder"_L1) return util::Glyph::FolderSearch;
    if (action == "Try again"_L1) return util::Glyph::RotateCcw;
    return util::Glyph::Trash;
}

// The row of the photo backup, from the status (on the desktop always the "off" form).
class BackupRow : public QWidget {
public:
    BackupRow() {
        setObjectName(u"backupRow"_s);
        // paintEvent places its texts at fixed offsets made for this height: 13 px stay free above
        // the title and 14 px below the detail.
        setFixedHeight(66);
    }
    // A status that has not arrived yet reads as "off". The status is dereferenced only when m_on
    // is true, which implies that it holds a value.
    void setStatus(const std::optional<EngineStatus>& status) {
        m_on = status && status->backupEnabled;
        if (m_on) {
            m_title = u"Photo backup is on"_s;
            // The folder is filled in last, so a "%1" inside its name is not taken for a
            // placeholder.
            m_detail = u"%1 backed up · /%2"_s.arg(status->backedUp).arg(status->folder);
            if (status->wifiOnly) m_detail += u" · Wi-Fi only"_s;
        } else {
            m_title = u"Photo backup is off"_s;
            m_detail = u"Turn it on in Settings"_s;
        }
        update();
    }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString detail() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tok& t = Tok::of(this);
        const QColor c = m_on ? QColor::fromRgba(kGreen) : t.muted;
        ui::paintTile(p, QRectF(kPad, (height() - kIcon) / 2.0, kIcon, kIcon),
                      m_on ? util::Glyph::CheckCircle : util::Glyph::Image, c, 20);
        const int x = kPad + kIcon + 12;
        p.setPen(t.foreground);
        p.setFont(theme::font(14, 500));
        p.drawText(QRect(x, 13, width() - x - kPad, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   m_title);
        p.setPen(t.muted);
        p.setFont(theme::font(12.5));
        // Elided with the same font it is drawn in; measuring with another would cut the text too
        // early or too late.
        p.drawText(QRect(x, 34, width() - x - kPad, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(theme::font(12.5)).elidedText(m_detail, Qt::ElideRight,
                                                              width() - x - kPad));
    }

private:
    bool m_on = false;
    QString m_title;
    QString m_detail;
};

// Paints one row: icon, name, label or status line, bar and buttons.
class TransferDelegate : public QAbstractItemDelegate {
public:
    // The view is also the parent and deletes the delegate, so the plain m_view pointer stays
    // valid for as long as the delegate paints.
    explicit TransferDelegate(TransferListView* view) : QAbstractItemDelegate(view), m_view(view) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Reads the row straight from the model because data() carries only texts, while painting
        // also needs the bar, the tone and the actions.
        const TransferRow& row = m_view->rowsModel()->rows().at(index.row());
        const Tok& t = Tok::of(m_view);
        // The panel's margin plus its 1 px frame. buttonRects insets by the same amount, so the
        // two must change together.
        const QRect r = option.rect.adjusted(kSide + 1, 0, -kSide - 1, 0);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF tile(r.x() + kPad, r.y() + (r.height() - kIcon) / 2.0, kIcon, kIcon);
        if (row.kind == TransferRow::Kind::Import)
            ui::paintTile(*p, tile, util::Glyph::Download, QColor::fromRgba(kCyan), 20);
        else
            ui::paintFileIcon(*p, tile.topLeft(), row.name, false, 20);

        const int x = r.x() + kPad + kIcon + 12;
        const QList<QRect> buttons = m_view->buttonRects(index.row());
        // Text and bar end 8 px before the first button, or at the row's padding when there are no
        // buttons.
        const int right = (buttons.isEmpty() ? r.right() - kPad : buttons.first().left() - 8);
        const QFont nameFont = theme::font(14, 500);
        const QFontMetrics nameMetrics(nameFont);
        if (row.kind == TransferRow::Kind::Download) {
            const int w = right - x;
            const int top = r.y() + (row.hasBar ? 12 : 12);
            p->setPen(t.foreground);
            p->setFont(nameFont);
            p->drawText(QRect(x, top, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
                        nameMetrics.elidedText(row.name, Qt::ElideRight, w));
            const QFont small = theme::font(12.5);
            p->setFont(small);
            p->setPen(row.tone == transfers_screen::Tone::Done     ? QColor::fromRgba(kGreen)
                      : row.tone == transfers_screen::Tone::Failed ? theme::error()
                                                                   : t.muted);
            p->drawText(QRect(x, top + 21, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(small).elidedText(row.status, Qt::ElideRight, w));
            // With a top offset of 12 the bar covers 59 to 63 px of the 74 px row, below the
            // status line that ends at 51.
            if (row.hasBar)
                paintBar(*p, QRectF(x, top + 21 + 18 + 8, w, 4), row.bar, m_view->phase());
        } else {
            const QFont labelFont = theme::font(12.5, 500);
            const int labelW = QFontMetrics(labelFont).horizontalAdvance(row.label);
            // The label keeps its full width and the name is shortened to fit. With 300 px between
            // icon and right edge and a 60 px label, the name gets 228 px. In a very narrow row
            // the result would be negative, hence the floor of 0.
            const int nameW = qMax(0, right - x - labelW - 12);
            const int top = r.y() + 15;
            p->setPen(t.foreground);
            p->setFont(nameFont);
            p->drawText(QRect(x, top, nameW, 20), Qt::AlignLeft | Qt::AlignVCenter,
                        nameMetrics.elidedText(row.name, Qt::ElideRight, nameW));
            p->setPen(t.muted);
            p->setFont(labelFont);
            p->drawText(QRect(right - labelW, top, labelW, 20), Qt::AlignRight | Qt::AlignVCenter,
                        row.label);
            paintBar(*p, QRectF(x, top + 28, right - x, 4), row.bar, m_view->phase());
        }

        const bool current = m_view->hasFocus() && m_view->currentIndex() == index;
        // Hover is worked out from the cursor position at paint time and stored nowhere. That is
        // why the view repaints on mouse moves and when the pointer leaves.
        const QPoint mouse = m_view->viewport()->mapFromGlobal(QCursor::pos());
        for (int i = 0; i < buttons.size(); ++i) {
            const QRect b = buttons.at(i);
            const bool focused = current && m_view->focusedButton() == i;
            if (focused || b.contains(mouse)) {
                p->setPen(focused ? QPen(theme::accent(), 1.5) : Qt::NoPen);
                p->setBrush(theme::current() == Brightness::Dark ? t.fill : t.subtle);
                p->drawRoundedRect(QRectF(b).adjusted(1, 1, -1, -1), 8, 8);
            }
            // Button i belongs to action i, since buttonRects returns one rectangle per action in
            // the same order.
            ui::paintGlyph(*p, b, actionGlyph(row.actions.at(i)), t.muted, 17);
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {200, rowHeight(m_view->rowsModel()->rows().at(index.row()))};
    }

private:
    TransferListView* m_view;
};

// The 1 px line between the two columns.
class VLine : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Tok::of(this).border); }
};

// Returns a header without a parent, which the caller has to add to a layout. The subtitle and the
// button passed in become children of the header.
QWidget* sectionHeader(const QString& title, ui::Text* subtitle, ui::Button* button) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kSide + 4, 20, kSide, 12);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(new ui::Text(title, 20, 700));
    col->addWidget(subtitle);
    row->addLayout(col, 1);
    button->setFixedHeight(34);
    row->addWidget(button, 0, Qt::AlignVCenter);
    return header;
}

// The inner widget's layout has to stay a QVBoxLayout: the screen's constructor casts it to that
// type without a check, and arrange() then fills and empties it.
QScrollArea* column() {
    auto* scroll = ui::bodyScroll();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 32);
    col->setSpacing(0);
    scroll->setWidget(inner);
    return scroll;
}

QString sizeText(qint64 bytes) {
    return util::formatBytes(bytes);
}

} // namespace

// ---------------------------------------------------------------- row rules

namespace transfers_screen {

// An empty state is shown like a running one, as a percentage. A state without its own text is put
// in sentence case, so "FAILED" becomes "Failed".
QString uploadLabel(const Transfer& t) {
    if (t.state == "RUNNING"_L1 || t.state.isEmpty()) return u"%1%"_s.arg(t.pct);
    if (t.state == "ENQUEUED"_L1) return u"Waiting"_s;
    if (t.state == "BLOCKED"_L1) return u"Waiting for network"_s;
    return t.state.left(1) + t.state.mid(1).toLower();
}

// Only a running upload has a measured bar, where 42 percent gives 0.42. In other states the empty
// result makes paintBar draw the moving segment, even where uploadLabel shows a percentage for an
// empty state.
std::optional<double> uploadBar(const Transfer& t) {
    if (t.state == "RUNNING"_L1) return t.pct / 100.0;
    return std::nullopt;
}

// A total below 1 means the size is not known, so no amounts are shown. importBar makes the same
// test, which keeps label and bar in agreement.
QString importLabel(const PendingImport& i) {
    if (i.total < 1) return u"Importing"_s;
    return sizeText(i.downloaded) + u" / "_s + sizeText(i.total);
}

// The early return also prevents a division by zero, and the clamp keeps the bar at full if more
// arrives than was announced.
std::optional<double> importBar(const PendingImport& i) {
    if (i.total < 1) return std::nullopt;
    return std::clamp(double(i.downloaded) / double(i.total), 0.0, 1.0);
}

// An error text hides the import whatever its status says. Otherwise the status is compared in
// lower case with the finished states, and an unknown status stays visible.
bool importShown(const PendingImport& i) {
    if (i.error && !i.error->isEmpty()) return false;
    static const QStringList over{u"failed"_s,   u"error"_s,     u"completed"_s, u"complete"_s,
                                  u"done"_s,     u"cancelled"_s, u"canceled"_s};
    return !over.contains(i.status.toLower());
}

// Units are cut off, not rounded, and hours drop the seconds: 59 gives "59s left", 3599 gives "59m
// 59s left" and 3725 gives "1h 2m left".
QString timeLeft(qint64 s) {
    if (s < 60) return u"%1s left"_s.arg(s);
    if (s < 3600) return u"%1m %2s left"_s.arg(s / 60).arg(s % 60);
    return u"%1h %2m left"_s.arg(s / 3600).arg((s % 3600) / 60);
}

// Every state except Running returns its text from the switch; only a running download goes on to
// have its parts collected and joined.
QString downloadStatus(const DownloadTask& task) {
    switch (task.state) {
    case DownloadState::Failed:
        return task.error && !task.error->isEmpty() ? u"Failed · "_s + *task.error : u"Failed"_s;
    case DownloadState::Cancelled:
        return u"Cancelled"_s;
    case DownloadState::Done:
        return u"Done · "_s + sizeText(task.total);
    case DownloadState::Waiting:
        return u"Waiting"_s;
    case DownloadState::Running:
        break;
    }
    QStringList parts;
    // Rounded down, so 0.999 shows as 99% and 100% does not appear before everything has arrived.
    if (const auto f = task.fraction()) parts << u"%1%"_s.arg(qint64(std::floor(*f * 100)));
    // Without a known total only the received amount is shown.
    parts << (task.total >= 1 ? sizeText(task.received) + u" of "_s + sizeText(task.total)
                              : sizeText(task.received));
    // Speed and remaining time appear together or not at all, depending on whether the task can
    // give an estimate.
    if (const auto left = task.left()) {
        parts << sizeText(qint64(std::llround(task.speed))) + u"/s"_s;
        parts << timeLeft(*left);
    }
    return parts.join(u" · "_s);
}

Tone downloadTone(const DownloadTask& task) {
    if (task.state == DownloadState::Done) return Tone::Done;
    if (task.state == DownloadState::Failed) return Tone::Failed;
    return Tone::Muted;
}

// The order here is the order of the buttons from left to right. An active download offers only
// "Cancel", which also means that the Delete key does nothing on it, because that key looks for
// "Remove from list".
QStringList downloadActions(const DownloadTask& task) {
    switch (task.state) {
    case DownloadState::Waiting:
    case DownloadState::Running:
        return {u"Cancel"_s};
    case DownloadState::Done:
        // "Show in folder" needs a path to reveal, so it is offered only when the task has one.
        if (task.path) return {u"Open"_s, u"Show in folder"_s, u"Remove from list"_s};
        return {u"Open"_s, u"Remove from list"_s};
    case DownloadState::Failed:
    case DownloadState::Cancelled:
        break;
    }
    return {u"Try again"_s, u"Remove from list"_s};
}

// The plain average over the active transfers, not weighted by size: an upload at 80 and a
// download at 0.25 give 105 / 2, shown as 52. Nothing active gives no value, which also avoids
// dividing by zero.
std::optional<int> overallPercent(const QList<std::shared_ptr<DesktopTransfer>>& uploads,
                                  const DownloadList& downloads) {
    int active = 0;
    double percent = 0;
    for (const auto& u : uploads) {
        // The cancelled flag is tested apart from the state, so a cancelled upload is left out
        // even while its state still says RUNNING.
        if (u->cancelled || (u->state != "ENQUEUED"_L1 && u->state != "RUNNING"_L1)) continue;
        ++active;
        percent += u->pct;
    }
    for (const auto& d : downloads) {
        if (d->state != DownloadState::Waiting && d->state != DownloadState::Running) continue;
        ++active;
        // A download of unknown size counts as 0 percent and pulls the average down.
        percent += d->fraction().value_or(0) * 100;
    }
    if (active == 0) return std::nullopt;
    return int(std::floor(percent / active));
}

// Its tests for an active transfer must stay the same as those in overallPercent, or the count
// would not fit the percentage beside it. A percentage implies at least one active transfer, so
// the count shown is 1 or more.
QString progressSummary(const QList<std::shared_ptr<DesktopTransfer>>& uploads,
                    const DownloadList& downloads) {
    const std::optional<int> percent = overallPercent(uploads, downloads);
    if (!percent) return u"Pelloria"_s;
    int active = 0;
    for (const auto& u : uploads)
        active += !u->cancelled && (u->state == "ENQUEUED"_L1 || u->state == "RUNNING"_L1);
    for (const auto& d : downloads)
        active += d->state == DownloadState::Waiting || d->state == DownloadState::Running;
    return u"Pelloria — %1 % · %2 %3"_s.arg(*percent)
        .arg(active)
        .arg(active == 1 ? "transfer"_L1 : "transfers"_L1);
}

} // namespace transfers_screen

// ---------------------------------------------------------------- model and view

void TransferListModel::setRows(QList<TransferRow> rows) {
    // With an unchanged row count the rows are replaced in place, which keeps the current index
    // and so the keyboard position through repeated refreshes. A reset clears the current index,
    // and rowsChanged then has to choose one again. Rows are matched by position, not by identity.
    if (rows.size() == m_rows.size()) {
        m_rows = std::move(rows);
        // An empty list has no first or last index to report.
        if (!m_rows.isEmpty()) emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int TransferListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const TransferRow& row = m_rows.at(index.row());
    if (role == Qt::DisplayRole) return row.name;
    if (role == Qt::ToolTipRole) return row.kind == TransferRow::Kind::Download ? row.status : row.label;
    // The row is painted by hand, so this is how a screen reader gets both of its texts, for
    // example "report.pdf, Waiting".
    if (role == Qt::AccessibleTextRole)
        return row.name + u", "_s + (row.kind == TransferRow::Kind::Download ? row.status : row.label);
    return {};
}

TransferListView::TransferListView(TransferListModel* model, QWidget* parent)
    : QListView(parent), m_model(model), m_anim(new QVariantAnimation(this)) {
    setModel(model);
    setItemDelegate(new TransferDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // Both scroll bars are off and rowsChanged fixes the height to the rows, which leaves the
    // scrolling to the column around the list.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a mouse button is held, and the hover
    // highlight would not follow the pointer.
    setMouseTracking(true);
    setSpacing(0);
    setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // With no background fill, the margins and the rounded corners of the panel show what lies
    // behind the list.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(1400);
    // Loops until stopped. The bars without a value share this one phase, so they move in step.
    m_anim->setLoopCount(-1);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        viewport()->update();
    });
    // Connected after setModel, so the base view handles a reset first. In the other order it
    // would clear the current index that rowsChanged has just set.
    connect(model, &QAbstractItemModel::modelReset, this, &TransferListView::rowsChanged);
    connect(model, &QAbstractItemModel::dataChanged, this, &TransferListView::rowsChanged);
}

// Brings everything derived from the rows up to date: the animation, the current index, the
// focused button and the height. setRows reaches it through either of its two signals.
void TransferListView::rowsChanged() {
    bool moving = false;
    for (const TransferRow& r : m_model->rows())
        if ((r.kind != TransferRow::Kind::Download || r.hasBar) && !r.bar) moving = true;
    // The animation runs only while some row has a bar without a value, so a list with nothing to
    // animate is not repainted for each frame.
    if (moving && m_anim->state() != QAbstractAnimation::Running)
        m_anim->start();
    else if (!moving)
        m_anim->stop();
    if (!currentIndex().isValid() && m_model->rowCount() > 0)
        setCurrentIndex(m_model->index(0));
    const int n = int(buttonRects(currentIndex().row()).size());
    // A row can lose buttons between refreshes. When "Try again" turns two buttons into a single
    // "Cancel", a focus on button 1 falls back to 0.
    if (m_button >= n) m_button = qMax(0, n - 1);
    updateGeometry();
    setFixedHeight(sizeHint().height());
    viewport()->update();
}

// Two downloads, one with a bar and one without, give 2 + 74 + 62 = 138 px. rowsChanged uses this
// as the fixed height.
QSize TransferListView::sizeHint() const {
    int h = 2;
    for (const TransferRow& r : m_model->rows())
        h += rowHeight(r);
    return {400, h};
}

// Rectangles in viewport coordinates, one per action. Painting, hit testing and the keyboard all
// rely on it, so what is drawn is also what can be clicked. A row out of range, such as -1 for no
// current row, gives an empty list.
QList<QRect> TransferListView::buttonRects(int row) const {
    QList<QRect> out;
    if (row < 0 || row >= m_model->rows().size()) return out;
    const QRect r = visualRect(m_model->index(row)).adjusted(kSide + 1, 0, -kSide - 1, 0);
    const qsizetype n = m_model->rows().at(row).actions.size();
    // Works back from the right edge. Three buttons take 3 * 32 + 2 * 2 = 100 px, and with the
    // padding less 4 px the first one starts 110 px left of r.right().
    int x = r.right() - kPad + 4 - int(n) * kButton - int(n - 1) * kButtonGap;
    for (qsizetype i = 0; i < n; ++i) {
        out << QRect(x, r.y() + (r.height() - kButton) / 2, kButton, kButton);
        x += kButton + kButtonGap;
    }
    return out;
}

// Gives {-1, -1} outside the rows and {row, -1} on a row but beside its buttons, so callers have
// to check both numbers.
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
            // The current row and button move to the clicked one before the signal goes out, so
            // the keyboard carries on from there.
            setCurrentIndex(m_model->index(row));
            m_button = button;
            emit actionTriggered(row, m_model->rows().at(row).actions.at(button));
            return;
        }
    }
    QListView::mouseReleaseEvent(event);
}

void TransferListView::mouseMoveEvent(QMouseEvent* event) {
    const auto hit = buttonAt(event->position().toPoint());
    viewport()->setCursor(hit.second >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The delegate looks up the cursor only while painting, so each move needs a repaint to shift
    // the highlight.
    viewport()->update();
    QListView::mouseMoveEvent(event);
}

bool TransferListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto [row, button] = buttonAt(help->pos());
        if (row >= 0 && button >= 0)
            QToolTip::showText(help->globalPos(), m_model->rows().at(row).actions.at(button),
                               viewport());
        else
            QToolTip::hideText();
        // The buttons show only glyphs, so the tip gives their action text. Returning true keeps
        // the base view from showing a tip of its own elsewhere on the row.
        return true;
    }
    // Move events end at the edge, so without this repaint the last hovered button would stay
    // highlighted.
    if (event->type() == QEvent::Leave) viewport()->update();
    return QListView::viewportEvent(event);
}

void TransferListView::focusInEvent(QFocusEvent* event) {
    if (!currentIndex().isValid() && m_model->rowCount() > 0) setCurrentIndex(m_model->index(0));
    QListView::focusInEvent(event);
    viewport()->update();
}

// Up and Down choose the row, Left and Right the button, and Return, Enter or Space triggers it.
// These keys stop here even at the ends of the list, so they do not move the focus or scroll the
// column.
void TransferListView::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().row();
    const int n = int(buttonRects(row).size());
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int next = row + (event->key() == Qt::Key_Up ? -1 : 1);
        if (next >= 0 && next < m_model->rowCount()) {
            setCurrentIndex(m_model->index(next));
            // The new row may have fewer buttons, so the focus starts at its first one.
            m_button = 0;
            viewport()->update();
        }
        return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (n > 0) {
            m_button = std::clamp(m_button + (event->key() == Qt::Key_Left ? -1 : 1), 0, n - 1);
            viewport()->update();
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Upload and import rows get no actions, so n is 0 there and the key has no effect.
        if (row >= 0 && m_button < n)
            emit actionTriggered(row, m_model->rows().at(row).actions.at(m_button));
        return;
    case Qt::Key_Delete:
        // Delete works only where the row itself offers the removal.
        if (row >= 0 && m_model->rows().at(row).actions.contains(u"Remove from list"_s))
            emit actionTriggered(row, u"Remove from list"_s);
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

// The inner block ends its painter before the base class opens another on the same viewport, since
// a widget can have only one active painter at a time.
void TransferListView::paintEvent(QPaintEvent* event) {
    {
        // The panel: a rounded frame with hairlines between rows, under the rows.
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        const Tok& t = Tok::of(this);
        // The half pixel inset centres the 1 px pen on whole pixels, so the frame stays sharp and
        // inside the widget.
        const QRectF frame = QRectF(kSide, 0, width() - 2 * kSide, height()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(frame, 12, 12);
        int y = 0;
        const auto& rows = m_model->rows();
        // One line below each row but the last: rows of 74 and 62 px get a single line around y =
        // 74. Adding up heights from 0 is right only because the list has no spacing and is not
        // scrolled.
        for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
            y += rowHeight(rows.at(i));
            p.fillRect(QRectF(kSide + 1, y - 0.5, width() - 2 * kSide - 2, 1), t.border);
        }
    }
    QListView::paintEvent(event);
}

// ---------------------------------------------------------------- screen

void TransfersScreen::setPollInterval(int ms) {
    g_pollIntervalMs = ms;
}

// The widgets are created without a parent and gain one when a layout takes them in; the two
// sections get theirs in arrange(). The list models belong to the screen itself.
TransfersScreen::TransfersScreen(Api api, bool selected, QWidget* parent)
    : Page(parent), m_api(std::move(api)), m_selected(selected), m_uploads(new QWidget),
      m_downloads(new QWidget), m_leftScroll(column()), m_rightScroll(column()),
      m_divider(new VLine), m_uploadBody(new QStackedWidget),
      m_uploadSubtitle(new ui::Text({}, 13, 400, ui::Role::Muted)),
      m_cancelAll(new ui::Button(u"Cancel all"_s, ui::Button::Variant::Outlined)),
      m_backupRow(new BackupRow), m_uploadList(new TransferListView(new TransferListModel(this))),
      m_downloadSubtitle(new ui::Text({}, 13, 400, ui::Role::Muted)),
      m_clearFinished(new ui::Button(u"Clear finished"_s, ui::Button::Variant::Outlined)),
      m_downloadList(new TransferListView(new TransferListModel(this))) {
    setObjectName(u"transfersScreen"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new ui::TopBar;
    bar->setTitle(new ui::Logo(22));
    col->addWidget(bar);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_leftScroll, 1);
    m_divider->setFixedWidth(1);
    m_divider->setObjectName(u"transfersDivider"_s);
    row->addWidget(m_divider);
    row->addWidget(m_rightScroll, 1);
    col->addWidget(body, 1);
    m_leftCol = static_cast<QVBoxLayout*>(m_leftScroll->widget()->layout());
    m_rightCol = static_cast<QVBoxLayout*>(m_rightScroll->widget()->layout());

    // Uploads: header, the photo-backup row, then a spinner, an empty state or the list.
    auto* up = new QVBoxLayout(m_uploads);
    up->setContentsMargins(0, 0, 0, 0);
    up->setSpacing(0);
    m_uploadSubtitle->setObjectName(u"uploadsSubtitle"_s);
    m_cancelAll->setObjectName(u"cancelAllButton"_s);
    up->addWidget(sectionHeader(u"Uploads"_s, m_uploadSubtitle, m_cancelAll));
    auto* backup = new ui::Panel({m_backupRow});
    up->addWidget(backup);
    auto* spinnerPage = new QWidget;
    spinnerPage->setFixedHeight(160);
    auto* spinCol = new QVBoxLayout(spinnerPage);
    spinCol->addWidget(new ui::Spinner, 0, Qt::AlignCenter);
    m_uploadEmpty = new ui::EmptyState(
        util::Glyph::Upload, u"No uploads in progress"_s,
        u"Uploads keep going in the background, even when the app is closed."_s);
    m_uploadListBox = new QWidget;
    auto* listCol = new QVBoxLayout(m_uploadListBox);
    listCol->setContentsMargins(0, 0, 0, 0);
    listCol->setSpacing(0);
    listCol->addWidget(new ui::SectionLabel(u"In progress"_s));
    m_uploadList->setObjectName(u"uploadsList"_s);
    m_uploadList->setAccessibleName(u"Uploads"_s);
    listCol->addWidget(m_uploadList);
    m_uploadBody->addWidget(spinnerPage);
    m_uploadBody->addWidget(m_uploadEmpty);
    m_uploadBody->addWidget(m_uploadListBox);
    up->addWidget(m_uploadBody);
    // An ignored size policy takes the hidden pages out of the stack's height, so a long list does
    // not leave a gap under the empty state.
    connect(m_uploadBody, &QStackedWidget::currentChanged, this, [this] {
        // A stacked widget is as tall as its tallest page: size it to the page shown.
        for (int i = 0; i < m_uploadBody->count(); ++i)
            m_uploadBody->widget(i)->setSizePolicy(
                QSizePolicy::Preferred,
                i == m_uploadBody->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        m_uploadBody->adjustSize();
    });
    connect(m_cancelAll, &QPushButton::clicked, this, [this] {
        Engine::cancelAll();
        // Asks for a fresh status at once, so the list need not wait for the next timer tick.
        _poll();
    });

    // Downloads: header, then an empty state or the list.
    auto* down = new QVBoxLayout(m_downloads);
    down->setContentsMargins(0, 0, 0, 0);
    down->setSpacing(0);
    m_downloadSubtitle->setObjectName(u"downloadsSubtitle"_s);
    m_clearFinished->setObjectName(u"clearFinishedButton"_s);
    down->addWidget(sectionHeader(u"Downloads"_s, m_downloadSubtitle, m_clearFinished));
    m_downloadEmpty = new ui::EmptyState(util::Glyph::CloudDownload, u"No downloads yet"_s,
                                         u"Files you download are saved to Downloads\\Pelloria."_s);
    down->addWidget(m_downloadEmpty);
    m_downloadList->setObjectName(u"downloadsList"_s);
    m_downloadList->setAccessibleName(u"Downloads"_s);
    down->addSpacing(4);
    down->addWidget(m_downloadList);
    // Does not redraw by itself; showDownloads runs from the list's change callback.
    connect(m_clearFinished, &QPushButton::clicked, this, [] { Downloads::clearFinished(); });
    connect(m_downloadList, &TransferListView::actionTriggered, this,
            &TransfersScreen::runDownloadAction);

    // Starts in the narrow layout. resizeEvent switches to two columns once the real width is
    // known.
    arrange(false);
    showUploads();
    showDownloads();
    Downloads::list().onChange(this, [this] { showDownloads(); });

    connect(&m_timer, &QTimer::timeout, this, &TransfersScreen::_poll);
    m_timer.start(g_pollIntervalMs);
    // The timer also ticks while another tab is shown, but _poll returns at once then, so this
    // first call has an effect only if the screen starts out selected.
    _poll();
}

TransfersScreen::~TransfersScreen() {
    m_timer.stop();
}

// Only the change from unselected to selected polls; repeating the same value does nothing more.
// Setting the counter to 0 makes that poll fetch the imports too.
void TransfersScreen::setSelected(bool selected) {
    const bool became = selected && !m_selected;
    m_selected = selected;
    if (became) {
        m_pollCounter = 0;
        _poll();
    }
}

void TransfersScreen::_poll() {
    if (!m_selected) return;
    spawn(fetchStatus());
    // Imports are fetched at counts 0, 3, 6 and so on, which is every 6 s at a period of 2 s. A
    // poll started by "Cancel all" counts as well and moves this rhythm forward.
    const int taken = m_pollCounter++;
    if (taken % 3 == 0) spawn(fetchImports());
}

QCoro::Task<void> TransfersScreen::fetchStatus() {
    // The screen may be destroyed while the call is awaited. The guard becomes null then, and no
    // member may be touched after co_await until it has been checked.
    QPointer<TransfersScreen> self(this);
    ++m_statusRequests;
    EngineStatus status = co_await Engine::status();
    if (!self) co_return;
    m_status = std::move(status);
    showUploads();
}

QCoro::Task<void> TransfersScreen::fetchImports() {
    QPointer<TransfersScreen> self(this);
    // A copy kept in the coroutine, so the awaited call does not depend on a member of a screen
    // that may be gone.
    const Api api = m_api;
    const QList<PendingImport> all = co_await api.pendingImports();
    if (!self) co_return;
    // Cleared only after the answer is in, so the previous imports stay on show during the
    // request.
    m_imports.clear();
    for (const PendingImport& i : all)
        if (transfers_screen::importShown(i)) m_imports << i;
    showUploads();
}

QString TransfersScreen::uploadsSubtitle() const {
    return m_uploadSubtitle->text();
}

QString TransfersScreen::downloadsSubtitle() const {
    return m_downloadSubtitle->text();
}

// Runs after either fetch and draws from whatever both have stored so far, so the two answers may
// come in any order.
void TransfersScreen::showUploads() {
    const qsizetype transfers = m_status ? m_status->transfers.size() : 0;
    const qsizetype n = transfers + m_imports.size();
    m_uploadSubtitle->setText(n > 0 ? u"%1 in progress"_s.arg(n) : u"Nothing uploading right now"_s);
    // Depends on the engine's transfers alone; with nothing but imports in the list the button
    // stays hidden.
    m_cancelAll->setVisible(transfers > 0);
    static_cast<BackupRow*>(m_backupRow)->setStatus(m_status);
    // The spinner stays until the first status arrives, even if imports are already known.
    if (!m_status) {
        m_uploadBody->setCurrentIndex(0);
    } else if (n == 0) {
        m_uploadBody->setCurrentIndex(1);
    } else {
        QList<TransferRow> rows;
        // Imports are listed above the engine's uploads. Neither kind gets actions, so these rows
        // have no buttons.
        for (const PendingImport& i : std::as_const(m_imports)) {
            TransferRow r;
            r.kind = TransferRow::Kind::Import;
            r.name = i.filename;
            r.label = transfers_screen::importLabel(i);
            r.hasBar = true;
            r.bar = transfers_screen::importBar(i);
            rows << r;
        }
        for (const Transfer& t : m_status->transfers) {
            TransferRow r;
            r.kind = TransferRow::Kind::Upload;
            r.name = t.name;
            r.label = transfers_screen::uploadLabel(t);
            r.hasBar = true;
            r.bar = transfers_screen::uploadBar(t);
            rows << r;
        }
        // The rows go in before the page is switched, so the list already has its new height when
        // the stack adjusts its size.
        m_uploadList->rowsModel()->setRows(std::move(rows));
        m_uploadBody->setCurrentIndex(2);
    }
    emit redrawn();
}

void TransfersScreen::showDownloads() {
    const DownloadList& list = Downloads::list().value();
    qsizetype active = 0;
    for (const auto& t : list)
        if (t->state == DownloadState::Waiting || t->state == DownloadState::Running) ++active;
    // The finished count covers the whole list, so failed and cancelled downloads are part of it.
    if (list.isEmpty())
        m_downloadSubtitle->setText(u"Nothing downloading right now"_s);
    else if (active < 1)
        m_downloadSubtitle->setText(u"%1 finished"_s.arg(list.size()));
    else
        m_downloadSubtitle->setText(u"%1 in progress"_s.arg(active));
    // Visible as soon as one entry is no longer active: 1 active of 3 shows it, while an empty
    // list compares 0 with 0 and hides it.
    m_clearFinished->setVisible(active < list.size());
    m_downloadEmpty->setVisible(list.isEmpty());
    m_downloadList->setVisible(!list.isEmpty());
    QList<TransferRow> rows;
    for (const auto& t : list) {
        TransferRow r;
        r.kind = TransferRow::Kind::Download;
        r.name = t->name;
        r.status = transfers_screen::downloadStatus(*t);
        r.tone = transfers_screen::downloadTone(*t);
        r.hasBar = t->state == DownloadState::Waiting || t->state == DownloadState::Running;
        // A waiting download has a bar but no value, so it shows the moving segment, as does a
        // running one whose fraction is unknown.
        r.bar = t->state == DownloadState::Running ? t->fraction() : std::nullopt;
        r.actions = transfers_screen::downloadActions(*t);
        // The row shares ownership of its task, so a button acts on the very download that was
        // drawn.
        r.task = t;
        rows << r;
    }
    m_downloadList->rowsModel()->setRows(std::move(rows));
    emit redrawn();
}

void TransfersScreen::runDownloadAction(int row, const QString& action) {
    const auto& rows = m_downloadList->rowsModel()->rows();
    if (row < 0 || row >= rows.size()) return;
    // Copied, not referenced: the action can change the download list and so rebuild the rows,
    // which would drop the row's own pointer during the call.
    const std::shared_ptr<DownloadTask> task = rows.at(row).task;
    if (!task) return;
    if (action == "Cancel"_L1)
        Downloads::cancel(task);
    else if (action == "Open"_L1)
        Downloads::open(task);
    else if (action == "Show in folder"_L1 && task->path)
        Desktop::reveal(*task->path);
    else if (action == "Try again"_L1)
        Downloads::retry(task);
    else if (action == "Remove from list"_L1)
        Downloads::remove(task);
}

// Moves the two sections between one and two columns without rebuilding them, so their contents
// and connections survive.
void TransfersScreen::arrange(bool wide) {
    m_wide = wide;
    m_leftCol->removeWidget(m_uploads);
    m_leftCol->removeWidget(m_downloads);
    m_rightCol->removeWidget(m_downloads);
    // The sections have already been taken out, so what is left are the stretches. Without this
    // step another one would pile up at each switch.
    while (QLayoutItem* item = m_leftCol->takeAt(0))
        delete item;
    while (QLayoutItem* item = m_rightCol->takeAt(0))
        delete item;
    m_leftCol->addWidget(m_uploads);
    if (wide) {
        m_rightCol->addWidget(m_downloads);
        m_rightCol->addStretch(1);
    } else {
        m_leftCol->addWidget(m_downloads);
    }
    // Takes up the spare height, which keeps the sections at the top of the column.
    m_leftCol->addStretch(1);
    m_rightScroll->setVisible(wide);
    m_divider->setVisible(wide);
}

void TransfersScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    const bool wide = width() >= kSideBySideWidth;
    // Rearranges only when the limit is crossed: 859 px is one column and 860 px is two. Other
    // resizes leave the layout alone.
    if (wide != m_wide) arrange(wide);
}
