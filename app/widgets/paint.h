#pragma once

#include "format.h"
#include "ui/style.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;
class QImage;

namespace ui {

// Which token (or fixed colour) a piece of text or an icon is drawn in.
enum class Role { Foreground, Muted, Accent, Danger, OnAccent, Background };
[[nodiscard]] QColor color(Role role);

void paintGlyph(QPainter& p, const QRectF& box, util::Glyph glyph, const QColor& color, qreal px);
// A square with rounded corners tinted in `color`, with the glyph in `color` at its centre.
void paintTile(QPainter& p, const QRectF& box, util::Glyph glyph, const QColor& color,
               qreal glyphPx, const FileIconStyle& s = st::fileIcon);
// The tinted square with the kind's icon; `iconPx` 20 in lists, 18 in the folder picker.
void paintFileIcon(QPainter& p, const QPointF& topLeft, const QString& name, bool isFolder,
                   int iconPx, const FileIconStyle& s = st::fileIcon);
// A picture of the file in the place of its kind icon: already rounded to the icon's
// corners, with a hairline of the `border` colour so that a pale photo keeps its edge.
void paintThumbnail(QPainter& p, const QRectF& box, const QImage& picture,
                    const FileIconStyle& s = st::fileIcon);

} // namespace ui
