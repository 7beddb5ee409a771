/*
 * Paints a rounded, bordered panel and gives it a vertical layout for callers to fill.
 */
#include "screens/sharing/share_card.h"

#include "ui/theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace share_widgets {

Card::Card(QWidget* parent, int padding) : QFrame(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(padding, padding, padding, padding);
    col->setSpacing(10);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.surface);
    // The half-pixel inset centres the 1 px pen on whole pixels, so the hairline stays sharp and
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

} // namespace share_widgets
