/*
 * Draws a switch with its label at the left and a track with a round knob at the right. The on/off
 * state is the checked state of the button base class, which toggles it on a click, and painting
 * reads it afresh each time. The style's font is set once in the constructor, so the size hint and
 * the painting measure the same text.
 */
#include "widgets/labelled_switch.h"

#include "ui/theme.h"

#include <QPainter>

namespace ui {

LabelledSwitch::LabelledSwitch(const QString& label, QWidget* parent,
                               const LabelledSwitchStyle& s)
    : QAbstractButton(parent), m_st(s) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(m_st.text.font());
}

QSize LabelledSwitch::sizeHint() const {
    return {QFontMetrics(font()).horizontalAdvance(text()) + m_st.extraWidth, m_st.height};
}

void LabelledSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    p.setPen(t.foreground);
    p.setFont(font());
    p.drawText(rect().adjusted(0, 0, -m_st.labelRoom, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    const QSize ts = m_st.track;
    // A floating-point rectangle keeps the track centred at odd height differences, and its
    // right() is exactly left plus width, which the knob position relies on.
    const QRectF track(width() - ts.width() - m_st.trackRight, (height() - ts.height()) / 2.0,
                       ts.width(), ts.height());
    const qreal round = ts.height() / 2.0;
    if (hasFocus()) {
        const qreal g = m_st.focusGap;
        p.setPen(QPen(theme::accent(), m_st.focusWidth));
        p.setBrush(Qt::NoBrush);
        // The radius grows by the same gap as the rectangle, so the ring stays parallel to the
        // track.
        p.drawRoundedRect(track.adjusted(-g, -g, g, g), round + g, round + g);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? theme::accent() : t.borderStrong);
    p.drawRoundedRect(track, round, round);
    p.setBrush(theme::active().onAccent);
    // With a track from 100 to 140, an inset of 3 and a knob of 18, the knob starts at 119 when on
    // and at 103 when off.
    const qreal knobX = isChecked() ? track.right() - m_st.knobInset - m_st.knob
                                    : track.left() + m_st.knobInset;
    p.drawEllipse(QRectF(knobX, track.top() + m_st.knobInset, m_st.knob, m_st.knob));
}

} // namespace ui
