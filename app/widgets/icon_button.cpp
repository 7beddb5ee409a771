#include "widgets/icon_button.h"

#include "ui/theme.h"

#include <QPainter>

namespace ui {

IconButton::IconButton(util::Glyph glyph, const QString& tooltip, QWidget* parent,
                       const IconButtonStyle& s)
    : QAbstractButton(parent), m_st(s), m_glyph(glyph) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    if (!tooltip.isEmpty()) {
        setToolTip(tooltip);
        setAccessibleName(tooltip);
    }
    setFixedSize(m_st.size, m_st.size);
}

void IconButton::setGlyph(util::Glyph glyph) {
    m_glyph = glyph;
    update();
}

void IconButton::setRole(Role role) {
    m_role = role;
    update();
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A white icon sits on the viewers' black (or on the accent) whatever the theme: its
    // disc comes from the dark tokens, not from the light theme's near-white ones.
    const theme::Theme& t = theme::active();
    const bool onViewer = m_role == Role::OnAccent;
    if (m_hover || isDown() || hasFocus()) {
        p.setPen(Qt::NoPen);
        if (isDown())
            p.setBrush(onViewer ? t.viewerPress : t.pressWash);
        else
            p.setBrush(onViewer ? t.viewerWash : t.hoverWash);
        const qreal in = m_st.washInset;
        p.drawEllipse(QRectF(rect()).adjusted(in, in, -in, -in));
    }
    QColor c = color(m_role);
    if (!isEnabled()) c = theme::withAlpha(c, m_st.disabledAlpha);
    paintGlyph(p, rect(), m_glyph, c, m_st.glyph);
}

void IconButton::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void IconButton::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

} // namespace ui
