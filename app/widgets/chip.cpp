/*
 * Paints a checkable label chip whose border, fill and text follow the checked, focus and hover
 * states, while QAbstractButton handles the clicks and the toggling.
 */
#include "widgets/chip.h"

#include "ui/theme.h"

#include <QPainter>

namespace ui {

Chip::Chip(const QString& label, QWidget* parent, const ChipStyle& s)
    : QAbstractButton(parent), m_st(s) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a mouse click toggles the chip without moving the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
    setFont(m_st.text.font());
}

// Measured at the regular weight whatever the state, so checking a chip doesn't alter its hint and
// reflow its neighbours.
QSize Chip::sizeHint() const {
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * m_st.padding, m_st.height};
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    // A 1 px pen is centred on its path, so the half pixel inset keeps the border on whole pixels
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor accent = theme::accent();
    if (isChecked()) {
        p.setPen(QPen(theme::withAlpha(accent, m_st.checkedBorderAlpha), 1));
        p.setBrush(theme::withAlpha(accent, m_st.checkedFillAlpha));
    } else {
        p.setPen(QPen(hasFocus() ? accent : t.borderStrong, 1));
        // Hover shows only on an unchecked chip; the accent fill takes precedence.
        p.setBrush(m_hover ? theme::active().hoverWash : QColor(Qt::transparent));
    }
    p.drawRoundedRect(box, m_st.radius, m_st.radius);
    p.setPen(isChecked() ? accent : t.foreground);
    // A chosen chip's label is one weight step bolder.
    p.setFont(isChecked() ? m_st.text.withWeight(m_st.text.weight + 100).font() : font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

void Chip::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void Chip::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

} // namespace ui
