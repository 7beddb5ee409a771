/*
 * Paints a text centred on a rounded fill of its own colour. One font both measures and draws it,
 * and the fixed size policy holds the widget to sizeHint, which adds the style's padding on each
 * side.
 */
#include "widgets/pill.h"

#include "ui/theme.h"

#include <QPainter>

namespace ui {

Pill::Pill(const QString& text, QColor color, qreal fillAlpha, qreal px, int weight,
           QWidget* parent, const PillStyle& s)
    : QWidget(parent), m_st(s), m_text(text), m_color(std::move(color)), m_alpha(fillAlpha),
      m_font(theme::font(px, weight)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Pill::sizeHint() const {
    const QFontMetrics fm(m_font);
    return {fm.horizontalAdvance(m_text) + 2 * m_st.paddingX, fm.height() + 2 * m_st.paddingY};
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(m_color, m_alpha));
    // Half the height as radius makes the ends half circles: 20 px high gives 10.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setPen(m_color);
    p.setFont(m_font);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace ui
