/*
 * Provides a wrapping layout and several small controls that paint themselves. FlowLayout runs one
 * arranging pass for both measuring and placing, so the height it reports matches the rows it lays
 * out. The chip and the switch leave their checked state to QAbstractButton, while Segmented keeps
 * its own current and hovered index and feeds mouse and arrow keys through choose. Colours from
 * the theme tokens are read at paint time, so a repaint is enough to pick up new ones. The style
 * objects are held by reference and must outlive the widgets.
 */
#include "widgets/controls.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace ui {

// --- FlowLayout ---

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_h(hSpacing), m_v(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, not the widgets inside them, which remain with their parent widget.
// The loop ends because takeAt returns null on an empty list.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    // An index out of range yields null, which is how Qt's layout code detects the end when it
    // walks the items.
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    // QList::takeAt requires a valid index, so the range is checked first. The caller owns the
    // returned item.
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const {
    // A dry run at the origin: no item is moved, only the resulting height is used.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    // Takes the widest and the tallest single item, not their sum, because items can wrap down to
    // one per row. The real height comes from heightForWidth.
    for (const QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

void FlowLayout::clear() {
    while (QLayoutItem* item = takeAt(0)) {
        // The widget is deleted later, from the event loop, so clear can be called from a signal
        // handler of one of these widgets. The item is only a wrapper and can go at once.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

// Walks the items with a cursor and returns the total height including margins; geometry is set
// only when `apply` is true. At width 100 with 8 px gaps, three items of 40 by 30 put two on the
// first row (x = 0 and 48). The third would end at 136, so it goes to y = 38 and the height is 68.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        // A hidden widget takes neither a place nor a gap.
        if (item->widget() && item->widget()->isHidden()) continue;
        const QSize hint = item->sizeHint();
        // QRect::right() is x + width - 1, hence the + 1, which lets an item that fits exactly
        // stay on the row. The lineHeight test keeps an item wider than the area from wrapping off
        // a row that is still empty.
        if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + m_v;
            lineHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_h;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // y already includes the top margin, so only the bottom one is added; subtracting rect.y()
    // makes the result independent of position.
    return y + lineHeight - rect.y() + m.bottom();
}

// --- Chip ---

Chip::Chip(const QString& label, QWidget* parent, const ChipStyle& s)
    : QAbstractButton(parent), m_st(s) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab but not by clicking, so the focus border follows keyboard use.
    setFocusPolicy(Qt::TabFocus);
    setFont(m_st.text.font());
}

QSize Chip::sizeHint() const {
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * m_st.padding, m_st.height};
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    // Half a pixel in on each side, so the 1 px border isn't cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor accent = theme::accent();
    if (isChecked()) {
        p.setPen(QPen(theme::withAlpha(accent, m_st.checkedBorderAlpha), 1));
        p.setBrush(theme::withAlpha(accent, m_st.checkedFillAlpha));
    } else {
        // Focus is shown through the border and hover through the fill, so both can be seen
        // together on an unchecked chip.
        p.setPen(QPen(hasFocus() ? accent : t.borderStrong, 1));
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

// --- LabelledSwitch ---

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
    // extraWidth has to cover the track and the space around it, as only the label is measured
    // here.
    return {QFontMetrics(font()).horizontalAdvance(text()) + m_st.extraWidth, m_st.height};
}

void LabelledSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    p.setPen(t.foreground);
    p.setFont(font());
    // The right side is held back by labelRoom so that the label stays clear of the track.
    p.drawText(rect().adjusted(0, 0, -m_st.labelRoom, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    const QSize ts = m_st.track;
    const QRectF track(width() - ts.width() - m_st.trackRight, (height() - ts.height()) / 2.0,
                       ts.width(), ts.height());
    const qreal round = ts.height() / 2.0;
    if (hasFocus()) {
        const qreal g = m_st.focusGap;
        p.setPen(QPen(theme::accent(), m_st.focusWidth));
        p.setBrush(Qt::NoBrush);
        // The ring's radius grows by the same gap as its box, which keeps its ends concentric with
        // the track's.
        p.drawRoundedRect(track.adjusted(-g, -g, g, g), round + g, round + g);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? theme::accent() : t.borderStrong);
    p.drawRoundedRect(track, round, round);
    p.setBrush(theme::active().onAccent);
    // QRectF::right() is x + width, without QRect's off-by-one. For a 36 px track at x = 100 with
    // a 14 px knob inset by 3, the knob sits at 103 when off and 136 - 3 - 14 = 119 when on.
    const qreal knobX = isChecked() ? track.right() - m_st.knobInset - m_st.knob
                                    : track.left() + m_st.knobInset;
    p.drawEllipse(QRectF(knobX, track.top() + m_st.knobInset, m_st.knob, m_st.knob));
}

// --- Segmented ---

Segmented::Segmented(QList<Part> parts, bool compact, QWidget* parent)
    : Segmented(std::move(parts), compact ? st::segmentedCompact : st::segmented, parent) {
    // Runs after the delegated constructor and replaces the policy set there: the compact form
    // keeps its hinted width, the other one stretches.
    setSizePolicy(compact ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

Segmented::Segmented(QList<Part> parts, const SegmentedStyle& s, QWidget* parent)
    : QWidget(parent), m_st(s), m_parts(std::move(parts)) {
    // Without tracking, move events arrive only while a button is held, and hover would not work.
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

// Segments share one width, that of the widest label with its glyph. Labels of 30 and 50 px with
// padding 10 and inset 2 give 2 * 70 + 4 = 144.
QSize Segmented::sizeHint() const {
    const QFontMetrics fm(labelFont());
    int widest = 0;
    for (const Part& part : m_parts)
        widest = qMax(widest, fm.horizontalAdvance(part.label) + glyphRoom(part));
    const int segment = widest + 2 * m_st.padding;
    return {segment * static_cast<int>(m_parts.size()) + 2 * m_st.inset, m_st.height};
}

// Changes the selection without emitting `chosen`, so code can sync the control without triggering
// its own handler. Invalid or unchanged indexes are ignored. Assistive tools are told explicitly,
// as a custom painted widget has no other way to report the change.
void Segmented::setCurrent(int index) {
    if (index < 0 || index >= m_parts.size() || index == m_current) return;
    m_current = index;
    update();
    QAccessibleEvent event(this, QAccessible::Selection);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

void Segmented::choose(int index) {
    // Repeats setCurrent's test because that returns nothing, and `chosen` must be emitted only on
    // a real change.
    if (index < 0 || index >= m_parts.size() || index == m_current) return;
    setCurrent(index);
    emit chosen(index);
}

// Splits the full width evenly and ignores the inset, so the outer strips belong to the end
// segments. With 3 parts over 300 px, x = 150 gives 1, and x = 300 gives 3, which is bound to 2.
// The result is -1 when there is nothing to hit, and choose rejects that.
int Segmented::partAt(int x) const {
    if (m_parts.isEmpty() || width() <= 0) return -1;
    const int i = x * static_cast<int>(m_parts.size()) / width();
    return qBound(0, i, static_cast<int>(m_parts.size()) - 1);
}

void Segmented::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_st.radius;
    const int in = m_st.inset;
    p.setPen(QPen(hasFocus() ? theme::accent() : t.border, 1));
    p.setBrush(theme::active().hoverWash);
    p.drawRoundedRect(outer, radius, radius);
    const int n = static_cast<int>(m_parts.size());
    // Floating point, so that widths that don't divide evenly leave no leftover strip at the
    // right.
    const qreal w = (width() - 2 * in) / qreal(n);
    for (int i = 0; i < n; ++i) {
        const QRectF cell(in + i * w, in, w, height() - 2 * in);
        const bool selected = i == m_current;
        if (selected) {
            p.setPen(QPen(t.border, 1));
            p.setBrush(t.surface);
            // The inner radius is smaller by the inset, so the corners run parallel to the outer
            // frame.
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
        // Glyph and label are centred together: in a cell centred at 50, a 30 px label with 20 px
        // of glyph room starts at 25 and its text at 45.
        qreal x = cell.center().x() - (textW + glyphRoom(part)) / 2.0;
        if (part.glyph) {
            paintGlyph(p, QRectF(x, cell.y(), m_st.glyph, cell.height()), *part.glyph, c, m_st.glyph);
            x += glyphRoom(part);
        }
        p.setPen(c);
        // The chosen segment's label is one weight step bolder.
        p.setFont(selected ? m_st.text.withWeight(m_st.text.weight + 100).font() : labelFont());
        // textW is measured at the regular weight; the 4 px leave room for the bolder label of the
        // chosen segment.
        p.drawText(QRectF(x, cell.y(), textW + 4, cell.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   part.label);
    }
}

void Segmented::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) choose(partAt(static_cast<int>(event->position().x())));
}

void Segmented::mouseMoveEvent(QMouseEvent* event) {
    const int i = partAt(static_cast<int>(event->position().x()));
    // Repaints only when the pointer enters another segment, not on each move.
    if (i != m_hover) {
        m_hover = i;
        update();
    }
}

void Segmented::leaveEvent(QEvent*) {
    // -1 matches no segment in paintEvent, so the hover fill disappears.
    m_hover = -1;
    update();
}

void Segmented::keyPressEvent(QKeyEvent* event) {
    // Stepping past either end gives an index that choose ignores, so the selection doesn't wrap
    // round. Other keys go to the base class.
    if (event->key() == Qt::Key_Left) return choose(m_current - 1);
    if (event->key() == Qt::Key_Right) return choose(m_current + 1);
    QWidget::keyPressEvent(event);
}

// --- Pill ---

Pill::Pill(const QString& text, QColor color, qreal fillAlpha, qreal px, int weight,
           QWidget* parent, const PillStyle& s)
    : QWidget(parent), m_st(s), m_text(text), m_color(std::move(color)), m_alpha(fillAlpha),
      m_font(theme::font(px, weight)) {
    // Fixed both ways, so a layout can't stretch the pill beyond its text and padding.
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
    // Half the height as radius makes the ends full semicircles at any size.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setPen(m_color);
    p.setFont(m_font);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace ui
