#include "screens/transfers/transfer_delegate.h"

#include "screens/transfers/transfer_list_model.h"
#include "screens/transfers/transfer_list_view.h"
#include "widgets/ui.h"

#include <QPainter>
#include <algorithm>

using namespace Qt::StringLiterals;
using transfers_screen::Tone;
using transfers_screen::TransferAction;

namespace {

constexpr QRgb kGreen = 0xFF22C55E;
constexpr QRgb kCyan = 0xFF06B6D4;

void paintBar(QPainter& p, const QRectF& r, const TransferRowStyle& style,
              std::optional<double> value, qreal phase) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::buildTheme(theme::current()).linearTrack);
    p.drawRoundedRect(r, style.barRadius, style.barRadius);
    p.setBrush(theme::accent());
    if (value) {
        const qreal v = std::clamp(*value, 0.0, 1.0);
        if (v > 0)
            p.drawRoundedRect(QRectF(r.x(), r.y(), r.width() * v, r.height()), style.barRadius,
                              style.barRadius);
    } else {
        const qreal w = r.width() * 0.3;
        p.setClipRect(r);
        p.drawRoundedRect(QRectF(r.x() - w + (r.width() + w) * phase, r.y(), w, r.height()),
                          style.barRadius, style.barRadius);
    }
    p.restore();
}

util::Glyph actionGlyph(TransferAction action) {
    switch (action) {
    case TransferAction::Cancel:
        return util::Glyph::Close;
    case TransferAction::Open:
        return util::Glyph::ExternalLink;
    case TransferAction::ShowInFolder:
        return util::Glyph::FolderSearch;
    case TransferAction::TryAgain:
        return util::Glyph::RotateCcw;
    case TransferAction::Remove:
        break;
    }
    return util::Glyph::Trash;
}

std::optional<double> barOf(const QModelIndex& index) {
    const QVariant v = index.data(TransferListModel::BarRole);
    if (!v.isValid()) return std::nullopt;
    return v.toDouble();
}

} // namespace

TransferDelegate::TransferDelegate(TransferListView* view, const TransferRowStyle& style)
    : QAbstractItemDelegate(view), m_view(view), m_style(style) {}

QList<QRect> TransferDelegate::buttonRects(const TransferRowStyle& s, const QRect& rowRect,
                                           qsizetype count) {
    QList<QRect> out;
    const QRect r = rowRect.adjusted(s.side + 1, 0, -s.side - 1, 0);
    int x = r.right() - s.pad + 4 - int(count) * s.button - int(count - 1) * s.buttonGap;
    for (qsizetype i = 0; i < count; ++i) {
        out << QRect(x, r.y() + (r.height() - s.button) / 2, s.button, s.button);
        x += s.button + s.buttonGap;
    }
    return out;
}

QSize TransferDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto kind = index.data(TransferListModel::KindRole).value<TransferRow::Kind>();
    return {200, m_style.rowHeight(kind == TransferRow::Kind::Download,
                                   index.data(TransferListModel::HasBarRole).toBool())};
}

void TransferDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const TransferRowStyle& s = m_style;
    const auto kind = index.data(TransferListModel::KindRole).value<TransferRow::Kind>();
    const QString name = index.data(Qt::DisplayRole).toString();
    const auto actions =
        index.data(TransferListModel::ActionsRole).value<QList<TransferAction>>();
    const Tok& t = Tok::of(m_view);
    const QRect r = option.rect.adjusted(s.side + 1, 0, -s.side - 1, 0);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF tile(r.x() + s.pad, r.y() + (r.height() - s.icon) / 2.0, s.icon, s.icon);
    if (kind == TransferRow::Kind::Import)
        ui::paintTile(*p, tile, util::Glyph::Download, QColor::fromRgba(kCyan), s.iconGlyph);
    else
        ui::paintFileIcon(*p, tile.topLeft(), name, false, s.iconGlyph);

    const int x = r.x() + s.pad + s.icon + s.textGap;
    const QList<QRect> buttons = buttonRects(s, option.rect, actions.size());
    const int right = buttons.isEmpty() ? r.right() - s.pad : buttons.first().left() - s.buttonsGap;
    const QFont nameFont = theme::font(s.nameSize, s.nameWeight);
    const QFontMetrics nameMetrics(nameFont);
    if (kind == TransferRow::Kind::Download) {
        const int w = right - x;
        const int top = r.y() + s.downloadTop;
        p->setPen(t.foreground);
        p->setFont(nameFont);
        p->drawText(QRect(x, top, w, s.nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(name, Qt::ElideRight, w));
        const QFont small = theme::font(s.smallSize);
        p->setFont(small);
        const auto tone = index.data(TransferListModel::ToneRole).value<Tone>();
        p->setPen(tone == Tone::Done     ? QColor::fromRgba(kGreen)
                  : tone == Tone::Failed ? theme::error()
                                         : t.muted);
        const int statusTop = top + s.nameHeight + 1;
        p->drawText(QRect(x, statusTop, w, s.statusHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(small).elidedText(
                        index.data(TransferListModel::StatusRole).toString(), Qt::ElideRight, w));
        if (index.data(TransferListModel::HasBarRole).toBool())
            paintBar(*p, QRectF(x, statusTop + s.statusHeight + s.barGap, w, s.barHeight), s,
                     barOf(index), m_view->phase());
    } else {
        const QString label = index.data(TransferListModel::LabelRole).toString();
        const QFont labelFont = theme::font(s.smallSize, s.labelWeight);
        const int labelW = QFontMetrics(labelFont).horizontalAdvance(label);
        const int nameW = qMax(0, right - x - labelW - s.labelGap);
        const int top = r.y() + s.uploadTop;
        p->setPen(t.foreground);
        p->setFont(nameFont);
        p->drawText(QRect(x, top, nameW, s.nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(name, Qt::ElideRight, nameW));
        p->setPen(t.muted);
        p->setFont(labelFont);
        p->drawText(QRect(right - labelW, top, labelW, s.nameHeight),
                    Qt::AlignRight | Qt::AlignVCenter, label);
        paintBar(*p, QRectF(x, top + s.uploadBarOffset, right - x, s.barHeight), s,
                 barOf(index), m_view->phase());
    }

    const bool current = m_view->hasFocus() && m_view->currentIndex() == index;
    const QPoint mouse = m_view->viewport()->mapFromGlobal(QCursor::pos());
    for (int i = 0; i < buttons.size(); ++i) {
        const QRect b = buttons.at(i);
        const bool focused = current && m_view->focusedButton() == i;
        if (focused || b.contains(mouse)) {
            p->setPen(focused ? QPen(theme::accent(), 1.5) : Qt::NoPen);
            p->setBrush(theme::current() == Brightness::Dark ? t.fill : t.subtle);
            p->drawRoundedRect(QRectF(b).adjusted(1, 1, -1, -1), s.buttonRadius, s.buttonRadius);
        }
        ui::paintGlyph(*p, b, actionGlyph(actions.at(i)), t.muted, s.buttonGlyph);
    }
    p->restore();
}
