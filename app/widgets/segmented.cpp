/*
 * Draws a row of equally wide segments and keeps the chosen and the hovered one as indexes into
 * the parts. Clicks and arrow keys go through choose, which calls setCurrent and then emits
 * `chosen`; calling setCurrent directly moves the selection without that signal. partAt turns a
 * pointer position into an index for clicks and hover alike.
 */
#include "widgets/segmented.h"

#include "ui/theme.h"
#include "widgets/paint.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ui {

Segmented::Segmented(QList<Part> parts, bool compact, QWidget* parent)
    : Segmented(std::move(parts), compact ? st::segmentedCompact : st::segmented, parent) {
    // Runs after the delegated constructor has set an expanding width, so the compact form ends up
    // fixed.
    setSizePolicy(compact ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

Segmented::Segmented(QList<Part> parts, const SegmentedStyle& s, QWidget* parent)
    : QWidget(parent), m_st(s), m_parts(std::move(parts)) {
    // Without tracking, move events arrive only while a button is held, and the hover would not
    // follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QStringList Segmented::labels() const {
    QStringList out;
    for (const Part& part : m_parts) out << part.label;
    return out;
}

QFont Segmented::labelFont() const {
    return m_st.text.font();
}

int Segmented::glyphRoom(const Part& part) const {
    return part.glyph ? qRound(m_st.glyph) + m_st.glyphGap : 0;
}

QSize Segmented::sizeHint() const {
    const QFontMetrics fm(labelFont());
    int widest = 0;
    for (const Part& part : m_parts)
        widest = qMax(widest, fm.horizontalAdvance(part.label) + glyphRoom(part));
    // All segments get the width of the widest: three parts with a widest content of 50, padding
    // 10 and inset 2 ask for 3 * 70 + 4 = 214 px.
    const int segment = widest + 2 * m_st.padding;
    return {segment * static_cast<int>(m_parts.size()) + 2 * m_st.inset, m_st.height};
}

void Segmented::setCurrent(int index) {
    if (index < 0 || index >= m_parts.size() || index == m_current) return;
    m_current = index;
    update();
    // The selection is painted, not made of child widgets, so accessibility tools have to be told
    // which part is now selected.
    QAccessibleEvent event(this, QAccessible::Selection);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

void Segmented::choose(int index) {
    // Repeats setCurrent's test, which reports nothing back, so that `chosen` follows only a real
    // change. It is emitted last, when current() already returns the new index.
    if (index < 0 || index >= m_parts.size() || index == m_current) return;
    setCurrent(index);
    emit chosen(index);
}

int Segmented::partAt(int x) const {
    if (m_parts.isEmpty() || width() <= 0) return -1;
    // Multiplying first keeps the precision in whole numbers: x = 150 of 300 px with 4 parts gives
    // 600 / 300 = 2. A drag can end outside the widget, so the result is bounded: x = 300 gives 4,
    // held to 3.
    const int i = x * static_cast<int>(m_parts.size()) / width();
    return qBound(0, i, static_cast<int>(m_parts.size()) - 1);
}

void Segmented::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    // Half a pixel in on each side, so that the 1 px border is not cut off at the widget's edge.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_st.radius;
    const int in = m_st.inset;
    p.setPen(QPen(hasFocus() ? theme::accent() : t.border, 1));
    p.setBrush(theme::active().hoverWash);
    p.drawRoundedRect(outer, radius, radius);
    const int n = static_cast<int>(m_parts.size());
    const qreal w = (width() - 2 * in) / qreal(n);
    for (int i = 0; i < n; ++i) {
        const QRectF cell(in + i * w, in, w, height() - 2 * in);
        const bool selected = i == m_current;
        if (selected) {
            p.setPen(QPen(t.border, 1));
            p.setBrush(t.surface);
            // The cell lies `in` pixels inside the outer shape, so a radius smaller by as much
            // keeps the two corners parallel.
            p.drawRoundedRect(cell, radius - in, radius - in);
        } else if (i == m_hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme::active().segmentHover);
            p.drawRoundedRect(cell, radius - in, radius - in);
        }
        const QColor c = selected ? t.foreground : t.muted;
        const QFontMetrics fm(labelFont());
        const Part& part = m_parts.at(i);
        const int textW = fm.horizontalAdvance(part.label);
        // Glyph, gap and label are centred as one block; `x` then moves past the glyph to where
        // the label starts.
        qreal x = cell.center().x() - (textW + glyphRoom(part)) / 2.0;
        if (part.glyph) {
            paintGlyph(p, QRectF(x, cell.y(), m_st.glyph, cell.height()), *part.glyph, c, m_st.glyph);
            x += glyphRoom(part);
        }
        p.setPen(c);
        // The chosen segment's label is one weight step bolder.
        p.setFont(selected ? m_st.text.withWeight(m_st.text.weight + 100).font() : labelFont());
        // `textW` was measured at the normal weight; the 4 extra pixels leave room for the bolder
        // label of the chosen segment.
        p.drawText(QRectF(x, cell.y(), textW + 4, cell.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   part.label);
    }
}

void Segmented::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) choose(partAt(static_cast<int>(event->position().x())));
}

void Segmented::mouseMoveEvent(QMouseEvent* event) {
    const int i = partAt(static_cast<int>(event->position().x()));
    if (i != m_hover) {
        m_hover = i;
        update();
    }
}

void Segmented::leaveEvent(QEvent*) {
    // -1 matches no segment, so the hover fill goes away.
    m_hover = -1;
    update();
}

void Segmented::keyPressEvent(QKeyEvent* event) {
    // At either end the new index is out of range and choose ignores it, so the selection stops
    // there and does not wrap round.
    if (event->key() == Qt::Key_Left) return choose(m_current - 1);
    if (event->key() == Qt::Key_Right) return choose(m_current + 1);
    QWidget::keyPressEvent(event);
}

} // namespace ui
