/*
 * Measures and paints the rows of the archive list. sizeHint() gives each row the viewport's width
 * and a height by its kind, and just the notice has to measure its text for that. Both sizeHint()
 * and paint() take the notice's text area from noticeTextRect(), so that the text wraps at the
 * same width when measured and when drawn. The index must come straight from a ZipListModel,
 * because the model pointer is cast without a check; a proxy model in between would break both
 * methods.
 */
#include "screens/zip/zip_row_delegate.h"

#include "screens/zip/zip_list_model.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QPainter>

using namespace Qt::StringLiterals;

// Gives the left edge, top and width of the notice's text, to the right of the lock. The height is
// left at 0 for the caller to settle, and the width never falls below noticeMinWidth, even in a
// very narrow list.
QRect ZipRowDelegate::noticeTextRect(const QRect& row) const {
    const ui::ZipRowStyle& s = ui::st::zipRow;
    const int left = row.left() + s.inset + s.noticePad + s.noticeLock + s.noticeLockGap;
    const int right = row.right() - s.inset - s.noticePad;
    return QRect(left, row.top() + s.noticeTop, std::max(s.noticeMinWidth, right - left), 0);
}

QSize ZipRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    auto* model = static_cast<const ZipListModel*>(index.model());
    const int width = m_view->viewport()->width();
    switch (model->row(index.row()).kind) {
    case ZipListModel::RowKind::Notice: {
        const QRect text = noticeTextRect(QRect(0, 0, width, 0));
        const ui::ZipRowStyle& s = ui::st::zipRow;
        const QFontMetrics fm(s.notice.font());
        // The height of 100000 is just ample room, so that the wrapped text is measured in full
        // and not cut.
        const QRect need = fm.boundingRect(QRect(0, 0, text.width(), 100000), Qt::TextWordWrap,
                                           model->row(index.row()).text);
        // The text has noticeTop above and below it, and noticeGap is the empty strip between the
        // box and the next row. A short text still gets noticeMinText.
        return {width, std::max(s.noticeMinText, need.height()) + 2 * s.noticeTop + s.noticeGap};
    }
    case ZipListModel::RowKind::End:
        return {width, endHeight};
    default:
        return {width, rowHeight};
    }
}

void ZipRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    auto* model = static_cast<const ZipListModel*>(index.model());
    const ZipListModel::Row& row = model->row(index.row());
    const Tok& t = Tok::of();
    const QRect r = option.rect;
    const ui::ZipRowStyle& s = ui::st::zipRow;
    // Paired with a restore() on each way out, including the two early returns.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    if (row.kind == ZipListModel::RowKind::End) {
        p->restore();
        return;
    }
    if (row.kind == ZipListModel::RowKind::Notice) {
        // The half pixel puts the outline on pixel centres, which keeps a thin line sharp under
        // antialiasing. The box ends noticeGap above the row's bottom, matching what sizeHint()
        // added.
        const QRectF box(r.left() + s.inset + 0.5, r.top() + 0.5, r.width() - 2 * s.inset - 1,
                         r.height() - s.noticeGap - 1);
        p->setPen(QPen(t.border, s.noticeBorder));
        p->setBrush(t.fill);
        p->drawRoundedRect(box, s.noticeRadius, s.noticeRadius);
        ui::paintGlyph(*p, QRectF(box.left() + s.noticePad, box.top() + s.noticeTop, s.noticeLock, s.noticeLock),
                       util::Glyph::Lock, t.foreground, s.noticeLockGlyph);
        QRect text = noticeTextRect(r);
        // The rectangle comes with no height, so its bottom is set here, above the gap.
        text.setBottom(r.bottom() - s.noticeGap);
        p->setFont(s.notice.font());
        p->setPen(t.foreground);
        p->drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.text);
        p->restore();
        return;
    }

    const bool folder = row.kind == ZipListModel::RowKind::Folder;
    const bool hover = option.state & QStyle::State_MouseOver;
    // The current row is marked only while the list itself has the keyboard focus.
    const bool current = (option.state & QStyle::State_HasFocus) && m_view->hasFocus();
    const QRect band(r.left() + s.inset, r.top(), r.width() - 2 * s.inset, r.height());
    if (hover || current)
        p->fillRect(band, theme::active().hoverWash);
    // Hairline between rows.
    const bool lastBeforeEnd = index.row() + 1 >= model->rowCount() ||
                               model->row(index.row() + 1).kind == ZipListModel::RowKind::End;
    // The last entry gets no line, since just the blank end follows it. The line starts on the
    // row's last pixel line, as QRect::bottom() is top + height - 1.
    if (!lastBeforeEnd) p->fillRect(QRect(band.left(), r.bottom(), band.width(), s.divider), t.border);

    const QString name = model->rowName(index.row());
    const int leadX = band.left() + s.lead;
    ui::paintFileIcon(*p, QPointF(leadX, r.top() + (r.height() - s.icon) / 2.0), name, folder, s.iconGlyph);
    const bool locked = !folder && row.entry.encrypted();
    // A locked file gives up lockRoom more on the right, so that a long name is elided before it
    // reaches the lock.
    const int trailing = locked ? s.trailing + s.lockRoom : s.trailing;
    const int textX = leadX + s.icon + s.textGap;
    // What remains between the icon's gap and the trailing space; both text lines are elided to
    // it.
    const int textW = band.right() - trailing - textX;
    const QFont nameFont = s.name.font();
    p->setFont(nameFont);
    p->setPen(t.foreground);
    p->drawText(QRect(textX, r.top() + s.nameTop, textW, s.nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, textW));
    const QFont subFont = s.subtitle.font();
    p->setFont(subFont);
    p->setPen(t.muted);
    const QString second = folder ? u"Folder"_s : zip_browser::meta(row.entry);
    p->drawText(QRect(textX, r.top() + s.subtitleTop, textW, s.subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(subFont).elidedText(second, Qt::ElideRight, textW));
    if (locked)
        ui::paintGlyph(*p, QRectF(band.right() - s.trailing - s.lock, r.top(), s.lock, r.height()),
                       util::Glyph::Lock, t.muted, s.lockGlyph);
    p->restore();
}
