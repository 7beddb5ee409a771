/*
 * Draws one line of text, shortened to the current width at each paint, while the tooltip keeps
 * the full text.
 */
#include "screens/sharing/elided_text.h"

#include "ui/theme.h"

#include <QPainter>

namespace share_widgets {

ElidedText::ElidedText(const QString& text, qreal px, int weight, ui::Role role, QWidget* parent)
    : QWidget(parent), m_text(text), m_font(theme::font(px, weight)), m_role(role) {
    // With Ignored, layouts disregard the width in sizeHint, so a long address takes the room that
    // is left rather than widening its row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setToolTip(text);
}

void ElidedText::setOpacity(qreal opacity) {
    m_opacity = opacity;
    update();
}

QSize ElidedText::sizeHint() const {
    const QFontMetrics fm(m_font);
    return {fm.horizontalAdvance(m_text) + 2, fm.height() + 2};
}

QSize ElidedText::minimumSizeHint() const {
    return {20, QFontMetrics(m_font).height() + 2};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.setPen(ui::color(m_role));
    p.setFont(m_font);
    const QFontMetrics fm(m_font);
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(m_text, Qt::ElideRight, width()));
}

} // namespace share_widgets
