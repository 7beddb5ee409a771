/*
 * A label that looks up its colour by role while painting and can cut one line with an ellipsis.
 * Setters only store state and ask for a repaint, or for a new layout when the minimum width
 * changes. paintEvent() then chooses between QLabel's own drawing and the elided text.
 */
#include "widgets/text.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace ui {

Text::Text(const QString& text, qreal px, int weight, Role role, QWidget* parent)
    : Text(text, TextStyle{px, weight}, role, parent) {}

Text::Text(const QString& text, const TextStyle& type, Role role, QWidget* parent)
    : QLabel(text, parent), m_role(role) {
    setFont(type.font());
    // Plain text is forced because QLabel would otherwise guess, and render text that looks like
    // markup as rich text.
    setTextFormat(Qt::PlainText);
}

void Text::setRole(Role role) {
    m_role = role;
    update();
}

void Text::setElided(bool elided, Qt::TextElideMode mode) {
    if (m_elided == elided && m_elideMode == mode) return;
    m_elided = elided;
    m_elideMode = mode;
    updateGeometry();
    update();
}

QSize Text::minimumSizeHint() const {
    if (!m_elided) return QLabel::minimumSizeHint();
    // Room for an ellipsis and a letter or two; the rest is cut.
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(u"W…"_s), QLabel::minimumSizeHint().height()};
}

void Text::paintEvent(QPaintEvent* event) {
    // The palette is set at paint time, so the colour always matches the theme in effect.
    QPalette pal = palette();
    const QColor c = color(m_role);
    if (pal.color(QPalette::WindowText) != c) {
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::Text, c);
        setPalette(pal);
    }
    // The margins are left out here, so they count against the room before the text is cut.
    const QRect box = contentsRect();
    const QFontMetrics fm(font());
    if (!m_elided || fm.horizontalAdvance(text()) <= box.width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setPen(c);
    p.setFont(font());
    p.drawText(box, Qt::AlignVCenter | (alignment() & Qt::AlignHorizontal_Mask),
               fm.elidedText(text(), m_elideMode, box.width()));
}

} // namespace ui
