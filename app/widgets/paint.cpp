/*
 * Turns roles into theme colours and draws glyphs, tinted tiles and thumbnails with a painter the
 * caller supplies. A file icon is a tile whose glyph and colour depend on the name, and a tile
 * ends by drawing its glyph. The drawing functions save and restore the painter, so the caller's
 * pen, brush and font survive.
 */
#include "widgets/paint.h"

#include "ui/theme.h"

#include <QPainter>
#include <QImage>

namespace ui {

QColor color(Role role) {
    const Tok& t = Tok::of();
    switch (role) {
    case Role::Foreground:
        return t.foreground;
    case Role::Muted:
        return t.muted;
    case Role::Accent:
        return theme::accent();
    case Role::Danger:
        return theme::error();
    case Role::OnAccent:
        return theme::active().onAccent;
    case Role::Background:
        return t.background;
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return t.foreground;
}

void paintGlyph(QPainter& p, const QRectF& box, util::Glyph glyph, const QColor& c, qreal px) {
    p.save();
    p.setPen(c);
    p.setFont(theme::iconFont(px));
    p.drawText(box, Qt::AlignCenter, theme::glyph(glyph));
    p.restore();
}

void paintTile(QPainter& p, const QRectF& box, util::Glyph glyph, const QColor& color,
               qreal glyphPx, const FileIconStyle& s) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(color, s.tint));
    p.drawRoundedRect(box, s.radius, s.radius);
    p.restore();
    paintGlyph(p, box, glyph, color, glyphPx);
}

void paintFileIcon(QPainter& p, const QPointF& topLeft, const QString& name, bool isFolder,
                   int iconPx, const FileIconStyle& s) {
    const util::FileVisual v = util::fileVisual(name, isFolder);
    // The padding counts both sides together: a 20 px icon with padding 16 gives a 36 px square, 8
    // px around the glyph box.
    const qreal side = iconPx + s.padding;
    paintTile(p, QRectF(topLeft, QSizeF(side, side)), v.glyph, QColor::fromRgba(v.color), iconPx, s);
}

void paintThumbnail(QPainter& p, const QRectF& box, const QImage& picture,
                    const FileIconStyle& s) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, picture, QRectF(picture.rect()));
    p.setPen(QPen(Tok::of().border, 1));
    p.setBrush(Qt::NoBrush);
    // A 1 px pen straddles its path, so the half-pixel inset keeps the line inside the box: edges
    // at 0 and 40 are stroked along 0.5 and 39.5.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), s.radius - 0.5, s.radius - 0.5);
    p.restore();
}

} // namespace ui
