/*
 * Paints a track and a knob from the checked state, which QAbstractButton keeps and toggles on a
 * click.
 */
#include "widgets/switch.h"

#include "ui/theme.h"

#include <QPainter>

namespace ui {

Switch::Switch(QWidget* parent, const SwitchStyle& s) : QAbstractButton(parent), m_st(s) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(m_st.size);
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    // Set before the first shape, so that track and knob fade together.
    if (!isEnabled()) p.setOpacity(m_st.disabledOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? theme::accent() : t.borderStrong);
    const qreal ix = m_st.trackInsetX, iy = m_st.trackInsetY;
    p.drawRoundedRect(QRectF(rect()).adjusted(ix, iy, -ix, -iy), m_st.trackRadius, m_st.trackRadius);
    p.setBrush(theme::active().onAccent);
    const qreal d = m_st.knob;
    // The inset is kept at either end: 44 px wide with a knob of 18 and an inset of 3, the knob
    // starts at 3 when off and at 23 when on.
    const qreal x = isChecked() ? width() - d - m_st.knobInset : m_st.knobInset;
    p.drawEllipse(QRectF(x, (height() - d) / 2, d, d));
}

} // namespace ui
