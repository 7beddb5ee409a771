#include "screens/zip/zip_row_delegate.h"

#include "screens/zip/zip_list_model.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace {
constexpr int kInset = 16;
constexpr int kNoticeGap = 12; // between the notice and the first row
} // namespace

QRect ZipRowDelegate::noticeTextRect(const QRect& row) const {
    // Border, padding 14, lock 18, gap 10.
    const int left = row.left() + kInset + 14 + 18 + 10;
    const int right = row.right() - kInset - 14;
    return QRect(left, row.top() + 12, std::max(40, right - left), 0);
}

QSize ZipRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    auto* model = static_cast<const ZipListModel*>(index.model());
    const int width = m_view->viewport()->width();
    switch (model->row(index.row()).kind) {
    case ZipListModel::RowKind::Notice: {
        const QRect text = noticeTextRect(QRect(0, 0, width, 0));
        const QFontMetrics fm(theme::font(13.5));
        const QRect need = fm.boundingRect(QRect(0, 0, text.width(), 100000), Qt::TextWordWrap,
                                           model->row(index.row()).text);
        return {width, std::max(18, need.height()) + 24 + kNoticeGap};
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
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    if (row.kind == ZipListModel::RowKind::End) {
        p->restore();
        return;
    }
    if (row.kind == ZipListModel::RowKind::Notice) {
        const QRectF box(r.left() + kInset + 0.5, r.top() + 0.5, r.width() - 2 * kInset - 1,
                         r.height() - kNoticeGap - 1);
        p->setPen(QPen(t.border, 1));
        p->setBrush(t.fill);
        p->drawRoundedRect(box, 10, 10);
        ui::paintGlyph(*p, QRectF(box.left() + 14, box.top() + 12, 18, 18), util::Glyph::Lock,
                       t.foreground, 16);
        QRect text = noticeTextRect(r);
        text.setBottom(r.bottom() - kNoticeGap);
        p->setFont(theme::font(13.5));
        p->setPen(t.foreground);
        p->drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.text);
        p->restore();
        return;
    }

    const bool folder = row.kind == ZipListModel::RowKind::Folder;
    const bool hover = option.state & QStyle::State_MouseOver;
    const bool current = (option.state & QStyle::State_HasFocus) && m_view->hasFocus();
    const QRect band(r.left() + kInset, r.top(), r.width() - 2 * kInset, r.height());
    if (hover || current)
        p->fillRect(band, theme::active().hoverWash);
    // Hairline between rows.
    const bool lastBeforeEnd = index.row() + 1 >= model->rowCount() ||
                               model->row(index.row() + 1).kind == ZipListModel::RowKind::End;
    if (!lastBeforeEnd) p->fillRect(QRect(band.left(), r.bottom(), band.width(), 1), t.border);

    const QString name = model->rowName(index.row());
    const int leadX = band.left() + 6;
    ui::paintFileIcon(*p, QPointF(leadX, r.top() + (r.height() - 38) / 2.0), name, folder, 20);
    const bool locked = !folder && row.entry.encrypted();
    const int trailing = locked ? 16 + 24 : 16;
    const int textX = leadX + 38 + 12;
    const int textW = band.right() - trailing - textX;
    const QFont nameFont = theme::font(14, 500);
    p->setFont(nameFont);
    p->setPen(t.foreground);
    p->drawText(QRect(textX, r.top() + 11, textW, 20), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, textW));
    const QFont subFont = theme::font(12.5);
    p->setFont(subFont);
    p->setPen(t.muted);
    const QString second = folder ? u"Folder"_s : zip_browser::meta(row.entry);
    p->drawText(QRect(textX, r.top() + 31, textW, 18), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(subFont).elidedText(second, Qt::ElideRight, textW));
    if (locked)
        ui::paintGlyph(*p, QRectF(band.right() - 16 - 16, r.top(), 16, r.height()),
                       util::Glyph::Lock, t.muted, 14);
    p->restore();
}
