/*
 * Paints a row by hand from back to front: panel background and borders, leading icon or selection
 * circle, texts, then the trailing glyph. The item and whether it is selected come from the model,
 * while hover, fade, columns and trailing kind are plain fields set from outside that take effect
 * at the next repaint. The static rectangle functions are used by the list view too, for hit tests
 * and header columns, so a change to them moves both what is drawn and what responds.
 */
#include "screens/files/file_row_delegate.h"

#include "screens/files/file_list_model.h"
#include "screens/files/thumbnail_provider.h"
#include "widgets/ui.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>

FileRowDelegate::FileRowDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}

// The size ignores the item on purpose: the list view turns on uniform item sizes and relies on
// all rows being equally high.
QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {200, rowHeight};
}

// Also the click target in FileListView::mouseReleaseEvent, so the glyph and its active area stay
// together. The square is centred vertically in the row.
QRect FileRowDelegate::moreButtonRect(const QRect& row) {
    const ui::FileRowStyle& s = ui::st::fileRow;
    return {row.right() - s.inset - s.moreRight - s.more, row.top() + (row.height() - s.more) / 2,
            s.more, s.more};
}

// Works leftwards from the row's right edge. The + 1 is there because QRect::right() is the last
// pixel inside: with modifiedRight at 900, the date column spans 797 to 900 and the size column
// 697 to 780, leaving 16 free pixels between them.
FileRowDelegate::ColumnRects FileRowDelegate::columnRects(const QRect& row, bool search) {
    const ui::FileRowStyle& s = ui::st::fileRow;
    // Must reserve the same room as the trailing width in paint(), or the columns would run under
    // the button or hint.
    const int trailing = search ? s.hintRight + s.hint : s.moreRight + s.moreRoom;
    const int modifiedRight = row.right() - inset - trailing - s.textRight;
    const QRect modified(modifiedRight - modifiedColumn + 1, row.top(), modifiedColumn,
                         row.height());
    const QRect size(modified.left() - columnGap - sizeColumn, row.top(), sizeColumn,
                     row.height());
    return {size, modified};
}

void FileRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The cast is unchecked, so this delegate works only on a view whose model is a FileListModel
    // itself; a proxy model in between would break it.
    auto* model = static_cast<const FileListModel*>(index.model());
    const DriveItem& item = model->item(index.row());
    const Tok& t = Tok::of();
    const ui::FileRowStyle& s = ui::st::fileRow;
    const QRect r = option.rect;
    const int last = model->rowCount() - 1;
    const bool first = index.row() == 0;
    const bool isLast = index.row() == last;
    // The half pixel puts the one-pixel side borders on pixel centres, where antialiasing keeps
    // them sharp.
    const QRectF frame(r.left() + inset + 0.5, r.top(), r.width() - 2 * inset - 1, r.height());

    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    // The panel: side borders, rounded ends on the first (without header) and last rows.
    QPainterPath shape;
    const qreal radius = s.radius;
    const bool roundTop = first && !m_headerAbove;
    QRectF body = frame;
    // The outer edges get the same half-pixel shift, but only where a border is drawn. Elsewhere
    // the body fills the row's full height, so neighbouring backgrounds meet without a gap.
    if (isLast) body.setBottom(frame.bottom() - 0.5);
    if (roundTop) body.setTop(frame.top() + 0.5);
    {
        const qreal rt = roundTop ? radius : 0, rb = isLast ? radius : 0;
        // Runs clockwise from the left side, just below the top corner; a negative sweep is
        // clockwise in Qt. A radius of 0 reduces the corner to a point and skips its arc.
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
    // Selection wins over hover, so a selected row keeps its colour under the pointer.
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
    // The fill path can't be stroked instead: it is closed, and would draw an edge between rows as
    // well. A row that is both first and last takes all the branches and gets a full outline.
    if (roundTop || isLast) {
        QPainterPath outline;
        const qreal rt = roundTop ? radius : 0, rb = isLast ? radius : 0;
        outline.moveTo(body.left(), roundTop ? body.top() + rt : body.top());
        if (roundTop) {
            outline.arcTo(QRectF(body.left(), body.top(), 2 * rt, 2 * rt), 180, -90);
            outline.lineTo(body.right() - rt, body.top());
            outline.arcTo(QRectF(body.right() - 2 * rt, body.top(), 2 * rt, 2 * rt), 90, -90);
        } else {
            // Starts a new subpath at the right side, which leaves the top edge open.
            outline.moveTo(body.right(), body.top());
        }
        outline.lineTo(body.right(), body.bottom() - rb);
        if (isLast) {
            outline.arcTo(QRectF(body.right() - 2 * rb, body.bottom() - 2 * rb, 2 * rb, 2 * rb), 0,
                          -90);
            outline.lineTo(body.left() + rb, body.bottom());
            outline.arcTo(QRectF(body.left(), body.bottom() - 2 * rb, 2 * rb, 2 * rb), 270, -90);
        } else {
            // Jumps to the left side in the same way, leaving the bottom edge open towards the
            // next row.
            outline.moveTo(body.left(), body.bottom());
        }
        outline.lineTo(body.left(), roundTop ? body.top() + rt : body.top());
        p->drawPath(outline);
    } else {
        p->drawLine(QPointF(body.left(), body.top()), QPointF(body.left(), body.bottom()));
        p->drawLine(QPointF(body.right(), body.top()), QPointF(body.right(), body.bottom()));
    }
    // Each row after the first draws the line above itself, so there is one line between two rows
    // and none doubled. It starts inside the side borders, and without antialiasing it fills
    // exactly one pixel row.
    if (!first) {
        p->setRenderHint(QPainter::Antialiasing, false);
        p->fillRect(QRect(r.left() + inset + 1, r.top(), r.width() - 2 * inset - 2, 1), t.border);
        p->setRenderHint(QPainter::Antialiasing);
    }

    // Leading: file icon or selection circle, cross-faded.
    const int leadX = r.left() + inset + s.pad;
    const int leadY = r.top() + (r.height() - s.icon) / 2;
    const bool files = model->kind() == FileListModel::Kind::Files;
    // Search rows have no selection circles, so they keep their icon whatever the blend says.
    const qreal blend = files ? m_blend : 0;
    // During a fade both are drawn in the same place: at a blend of 0.3 the icon has opacity 0.7
    // and the circle 0.3. At either end one of them is skipped altogether.
    if (blend < 1) {
        p->setOpacity(1 - blend);
        const QImage picture =
            m_thumbnails ? m_thumbnails->thumbnail(item, index, s.icon) : QImage();
        // No provider and no picture for this item both end up here as a null image and fall back
        // to the icon.
        if (picture.isNull())
            ui::paintFileIcon(*p, QPointF(leadX, leadY), item.name, item.isFolder, s.iconGlyph);
        else
            ui::paintThumbnail(*p, QRectF(leadX, leadY, s.icon, s.icon), picture);
    }
    if (blend > 0) {
        p->setOpacity(blend);
        const QRectF circle(leadX + s.checkInset, leadY + s.checkInset, s.check, s.check);
        if (selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(theme::accent());
            p->drawEllipse(circle);
            ui::paintGlyph(*p, circle, util::Glyph::Check, theme::active().onAccent, s.checkGlyph);
        } else {
            p->setPen(QPen(t.borderStrong, s.checkRing));
            p->setBrush(Qt::NoBrush);
            // A pen is centred on its path, so the ring moves inwards by half its width; its outer
            // edge then matches the filled circle, and toggling doesn't change the size.
            const qreal half = s.checkRing / 2;
            p->drawEllipse(circle.adjusted(half, half, -half, -half));
        }
    }
    // Either branch may have left the painter translucent, and the texts must be drawn opaque.
    p->setOpacity(1);

    // Text block.
    const int textX = leadX + s.icon + s.textGap;
    const int trailing = files ? s.moreRight + s.moreRoom : s.hintRight + s.hint;
    const ColumnRects cols = columnRects(r, !files);
    // The name ends one gap before the size column, or before the trailing room when there are no
    // columns. Longer names are elided to this width.
    const int textW = m_columns ? cols.size.left() - columnGap - textX
                                : r.right() - inset - trailing - textX - s.textRight;
    // In columns a listing's row is one line: its name, centred.
    const bool oneLine = m_columns && files;
    const QFont nameFont = s.name.font();
    const QFontMetrics nameMetrics(nameFont);
    p->setFont(nameFont);
    p->setPen(t.foreground);
    p->drawText(oneLine ? QRect(textX, r.top(), textW, r.height())
                        : QRect(textX, r.top() + s.nameTop, textW, s.nameHeight),
                Qt::AlignLeft | Qt::AlignVCenter,
                nameMetrics.elidedText(item.name, Qt::ElideRight, textW));
    const QFont subFont = s.subtitle.font();
    const QFontMetrics subMetrics(subFont);
    p->setFont(subFont);
    p->setPen(t.muted);
    if (m_columns) {
        // A folder's size cell stays empty, but its date is still shown.
        if (!item.isFolder)
            p->drawText(cols.size, Qt::AlignRight | Qt::AlignVCenter, util::formatBytes(item.size));
        p->drawText(cols.modified, Qt::AlignLeft | Qt::AlignVCenter,
                    subMetrics.elidedText(util::formatDate(item.modified), Qt::ElideRight,
                                          cols.modified.width()));
    }
    // A listing needs the second line only without columns, which already show size and date.
    // Search results keep theirs in both layouts because the location has no column.
    if (files && !oneLine) {
        p->drawText(QRect(textX, r.top() + s.subtitleTop, textW, s.subtitleHeight),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    subMetrics.elidedText(FileListModel::subtitle(item), Qt::ElideRight, textW));
    } else if (!files) {
        ui::paintGlyph(*p,
                       QRectF(textX, r.top() + s.locationGlyphTop, s.locationGlyph,
                              s.locationGlyphHeight),
                       util::Glyph::Folder, t.muted, s.locationGlyph);
        p->setPen(t.muted);
        p->setFont(subFont);
        // The indent makes room for the folder glyph and comes off the width too, so the elided
        // text still ends where the name does.
        const int w = textW - s.locationIndent;
        p->drawText(QRect(textX + s.locationIndent, r.top() + s.subtitleTop, w, s.subtitleHeight),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    subMetrics.elidedText(FileListModel::location(item), Qt::ElideRight, w));
    }

    // Trailing.
    if (files) {
        if (m_trailing == Trailing::Download) {
            if (!item.isFolder)
                ui::paintGlyph(*p, moreButtonRect(r), util::Glyph::Download, t.muted, s.moreGlyph);
        } else if (blend < 1 && hasMore(item)) {
            // The button fades out as the circles fade in, in step with the click handling, which
            // ignores it while items are selected. hasMore is the test used there as well.
            const QRect more = moreButtonRect(r);
            p->setOpacity(1 - blend);
            ui::paintGlyph(*p, more, util::Glyph::MoreVertical, t.muted, s.moreGlyph);
            p->setOpacity(1);
        }
    } else {
        const QRectF hint(r.right() - inset - s.hintRight - s.hint, r.top(), s.hint, r.height());
        ui::paintGlyph(*p, hint,
                       item.isFolder ? util::Glyph::ChevronRight : util::Glyph::MoreVertical,
                       t.muted, s.hint);
    }
    // Undoes the pen, brush, font and render hints, so the next row doesn't inherit them.
    p->restore();
}
