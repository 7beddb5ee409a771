/*
 * Draws a translucent disc behind an icon button.
 */
#include "screens/viewer/pager_button.h"

#include "ui/theme.h"

#include <QPainter>

namespace viewer_screen {

PagerButton::PagerButton(util::Glyph glyph, const QString& tooltip, QWidget* parent)
    : ui::IconButton(glyph, tooltip, parent, ui::st::viewerPager) {
    setRole(ui::Role::OnAccent);
}

void PagerButton::paintEvent(QPaintEvent* event) {
    {
        // The block ends this painter before the base class paints: a widget takes one active
        // painter at a time, and the glyph must land on the disc.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::withAlpha(QColor::fromRgba(theme::viewerRgb), theme::viewerBarAlpha));
        p.drawEllipse(QRectF(rect()));
    }
    ui::IconButton::paintEvent(event);
}

} // namespace viewer_screen
