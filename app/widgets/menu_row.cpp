/*
 * Draws a clickable row with a glyph, a label and an optional second line, and runs an action when
 * it is clicked. A click goes through trigger, which either calls the action itself or hands it to
 * a runner set by the container. Hover, press and focus share one background wash, and a danger
 * row takes the error colour for glyph and label.
 */
#include "widgets/menu_row.h"

#include "ui/theme.h"
#include "widgets/paint.h"

#include <QPainter>

namespace ui {

MenuRow::MenuRow(util::Glyph glyph, const QString& label, std::function<void()> action,
                 const QString& subtitle, bool danger, QWidget* parent, const MenuRowStyle& s)
    : QAbstractButton(parent), m_st(s), m_glyph(glyph), m_label(label), m_subtitle(subtitle),
      m_danger(danger), m_action(std::move(action)) {
    // Painting uses m_label; the button's own text serves the base class, for instance as its
    // accessible name.
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &MenuRow::trigger);
}

// A runner receives the action as a value and may run it later, or not at all. Without an action
// nothing happens, and the runner is not called either, so such a row leaves its container open.
void MenuRow::trigger() {
    if (!m_action) return;
    if (m_runner)
        m_runner(m_action);
    else
        m_action();
}

QSize MenuRow::sizeHint() const {
    return {m_st.width, m_subtitle.isEmpty() ? m_st.height : m_st.heightWithSubtitle};
}

void MenuRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    if (m_hover || isDown() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? theme::active().pressWash : theme::active().hoverWash);
        const qreal ix = m_st.washInsetX, iy = m_st.washInsetY;
        p.drawRoundedRect(QRectF(rect()).adjusted(ix, iy, -ix, -iy), m_st.washRadius,
                          m_st.washRadius);
    }
    const QColor iconColor = m_danger ? theme::error() : t.muted;
    const QColor labelColor = m_danger ? theme::error() : t.foreground;
    paintGlyph(p, QRectF(m_st.iconLeft, 0, m_st.iconBox, height()), m_glyph, iconColor, m_st.icon);
    const int x = m_st.iconLeft + m_st.iconBox + m_st.iconGap;
    // The text takes what is left between the icon column and the right margin.
    const int w = width() - x - m_st.right;
    p.setPen(labelColor);
    p.setFont(m_st.label.font());
    if (m_subtitle.isEmpty()) {
        // A lone label is centred over the full height; with a subtitle both lines have fixed
        // places from the style.
        p.drawText(QRect(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    } else {
        p.drawText(QRect(x, m_st.labelTop, w, m_st.labelHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   m_label);
        p.setPen(t.muted);
        p.setFont(m_st.subtitle.font());
        p.drawText(QRect(x, m_st.subtitleTop, w, m_st.subtitleHeight),
                   Qt::AlignVCenter | Qt::AlignLeft, m_subtitle);
    }
}

void MenuRow::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void MenuRow::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

} // namespace ui
