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

TransferDelegate::TransferDelegate(TransferListView* view, const ui::TransferRowStyle& style)
    : QAbstractItemDelegate(view), m_view(view), m_style(style) {}

QList<QRect> TransferDelegate::buttonRects(const ui::TransferRowStyle& s, const QRect& rowRect,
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
    return {200, m_style.rowHeight(TransferRow::twoLines(kind),
                                   index.data(TransferListModel::HasBarRole).toBool())};
}

void TransferDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const ui::TransferRowStyle& s = m_style;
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
        ui::paintTile(*p, tile, util::Glyph::Download, theme::active().downloadTint, s.iconGlyph);
    else
        ui::paintFileIcon(*p, tile.topLeft(), name, kind == TransferRow::Kind::Folder, s.iconGlyph);

    const int x = r.x() + s.pad + s.icon + s.textGap;
    const QList<QRect> buttons = buttonRects(s, option.rect, actions.size());
    const int right = buttons.isEmpty() ? r.right() - s.pad : buttons.first().left() - s.buttonsGap;
    const QFont nameFont = s.name.font();
    const QFontMetrics nameMetrics(nameFont);
    if (TransferRow::twoLines(kind)) {
        const int w = right - x;
        const int top = r.y() + s.downloadTop;
        p->setPen(t.foreground);
        p->setFont(nameFont);
        p->drawText(QRect(x, top, w, s.nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(name, Qt::ElideRight, w));
        const QFont small = s.status.font();
        p->setFont(small);
        const auto tone = index.data(TransferListModel::ToneRole).value<Tone>();
        p->setPen(tone == Tone::Done     ? theme::active().success
                  : tone == Tone::Failed ? theme::error()
                                         : t.muted);
        const int statusTop = top + s.nameHeight + 1;
        p->drawText(QRect(x, statusTop, w, s.statusHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(small).elidedText(
                        index.data(TransferListModel::StatusRole).toString(), Qt::ElideRight, w));
        if (index.data(TransferListModel::HasBarRole).toBool())
            ui::paintBar(*p, QRectF(x, statusTop + s.statusHeight + s.barGap, w, s.bar.height),
                         barOf(index), m_view->phase(), theme::accent(), s.bar);
    } else {
        const QString label = index.data(TransferListModel::LabelRole).toString();
        const QFont labelFont = s.label.font();
        // A long label (speed and time left) gives the name at least two fifths of the row.
        const QFontMetrics labelMetrics(labelFont);
        const int fullW = labelMetrics.horizontalAdvance(label) + 1;
        const int labelW = qMin(fullW, qMax(0, right - x) * 3 / 5);
        const int nameW = qMax(0, right - x - labelW - s.labelGap);
        const int top = r.y() + s.uploadTop;
        p->setPen(t.foreground);
        p->setFont(nameFont);
        p->drawText(QRect(x, top, nameW, s.nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(name, Qt::ElideRight, nameW));
        p->setPen(t.muted);
        p->setFont(labelFont);
        p->drawText(QRect(right - labelW, top, labelW, s.nameHeight),
                    Qt::AlignRight | Qt::AlignVCenter,
                    labelW < fullW ? labelMetrics.elidedText(label, Qt::ElideRight, labelW) : label);
        if (index.data(TransferListModel::HasBarRole).toBool()) {
            ui::paintBar(*p, QRectF(x, top + s.uploadBarOffset, right - x, s.bar.height),
                         barOf(index), m_view->phase(), theme::accent(), s.bar);
        } else {
            // In the bar's place: why it failed, or that it is done.
            const QFont small = s.status.font();
            p->setFont(small);
            const auto tone = index.data(TransferListModel::ToneRole).value<Tone>();
            p->setPen(tone == Tone::Done     ? theme::active().success
                      : tone == Tone::Failed ? theme::error()
                                             : t.muted);
            const int w = right - x;
            p->drawText(QRect(x, top + s.nameHeight + 2, w, s.statusHeight),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(small).elidedText(
                            index.data(TransferListModel::StatusRole).toString(), Qt::ElideRight, w));
        }
    }

    const bool current = m_view->hasFocus() && m_view->currentIndex() == index;
    const QPoint mouse = m_view->viewport()->mapFromGlobal(QCursor::pos());
    for (int i = 0; i < buttons.size(); ++i) {
        const QRect b = buttons.at(i);
        const bool focused = current && m_view->focusedButton() == i;
        if (focused || b.contains(mouse)) {
            p->setPen(focused ? QPen(theme::accent(), s.buttonFocusPen) : Qt::NoPen);
            p->setBrush(theme::active().hoverWash);
            const qreal in = s.buttonInset;
            p->drawRoundedRect(QRectF(b).adjusted(in, in, -in, -in), s.buttonRadius, s.buttonRadius);
        }
        ui::paintGlyph(*p, b, actionGlyph(actions.at(i)), t.muted, s.buttonGlyph);
    }
    p->restore();
}
