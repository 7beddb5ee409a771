/*
 * Draws the four section tabs and turns clicks and keys into changes of the shared HomeNav tab
 * value. The bar keeps no selection of its own: input handlers set the shared value, whose change
 * handler then updates the accessible description and repaints. Only the hovered cell is local
 * state, and painting combines it with the selection and the keyboard focus.
 */
#include "screens/home/tab_bar.h"

#include "nav/home_nav.h"
#include "ui/theme.h"
#include "widgets/paint.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {
struct TabItem {
    util::Glyph glyph;
    const char* label;
};
// Indexed by the tab number, so the order here must match the order of the home screen's pages,
// and the shared value must stay within 0 to 3.
constexpr TabItem tabItems[] = {{util::Glyph::Folder, "Files"},
                                {util::Glyph::Users, "Shared"},
                                {util::Glyph::Transfers, "Transfers"},
                                {util::Glyph::Settings, "Settings"}};
} // namespace

// The style is kept by reference and read on every paint, so it must outlive the bar.
TabBar::TabBar(QWidget* parent, const ui::TabBarStyle& s) : QWidget(parent), m_st(s) {
    setFixedHeight(m_st.height);
    // Without tracking, move events arrive only while a button is held and the hover wash would
    // not follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // A stop of its own for the keyboard: the arrows move between the sections.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(u"Sections"_s);
    auto describe = [this] {
        setAccessibleDescription(QString::fromLatin1(tabItems[HomeNav::tab().value()].label));
        update();
    };
    describe();
    HomeNav::tab().onChange(this, describe);
}

void TabBar::keyPressEvent(QKeyEvent* event) {
    const int current = HomeNav::tab().value();
    // Left on the first tab gives -1 and Right on the last gives 4; the range check below drops
    // both, so the arrows stop at the ends instead of wrapping.
    int to = -1;
    switch (event->key()) {
    case Qt::Key_Left: to = current - 1; break;
    case Qt::Key_Right: to = current + 1; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = 3; break;
    default: QWidget::keyPressEvent(event); return;
    }
    if (to >= 0 && to < 4 && to != current) HomeNav::tab().set(to);
}

void TabBar::focusInEvent(QFocusEvent*) { update(); }
void TabBar::focusOutEvent(QFocusEvent*) { update(); }

void TabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    p.fillRect(rect(), t.background);
    p.fillRect(QRect(0, 0, width(), m_st.border), t.border);
    const int n = 4;
    const qreal w = width() / qreal(n);
    for (int i = 0; i < n; ++i) {
        const bool selected = HomeNav::tab().value() == i;
        const QColor c = selected ? theme::accent() : t.muted;
        // Cells share the width equally: at 400 pixels each is 100 wide, so cell 2 starts at 200
        // and its wash is centred on 250.
        const QRectF cell(i * w, m_st.border, w, height() - m_st.border);
        const QRectF wash(cell.center().x() - m_st.washWidth / 2, m_st.washInset, m_st.washWidth,
                          height() - 2 * m_st.washInset);
        if (m_hover == i && !selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme::active().hoverWash);
            p.drawRoundedRect(wash, m_st.washRadius, m_st.washRadius);
        }
        if (selected && hasFocus()) {
            p.setPen(QPen(theme::accent(), m_st.focusPen));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(wash, m_st.washRadius, m_st.washRadius);
        }
        ui::paintGlyph(p, QRectF(cell.x(), m_st.glyphTop, w, m_st.glyph), tabItems[i].glyph, c,
                       m_st.glyph);
        p.setPen(c);
        p.setFont((selected ? m_st.selectedLabel : m_st.label).font());
        p.drawText(QRectF(cell.x(), m_st.glyphTop + m_st.glyph + m_st.labelGap, w, m_st.labelHeight),
                   Qt::AlignHCenter | Qt::AlignTop, QString::fromLatin1(tabItems[i].label));
    }
}

void TabBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // At a width of 400, a release at x = 250 gives 2.5, cut to cell 2. A press can be released
    // outside the bar, and x = 400 gives 4, hence the range check.
    const int i = static_cast<int>(event->position().x() / (width() / 4.0));
    if (i >= 0 && i < 4) HomeNav::tab().set(i);
}

void TabBar::mouseMoveEvent(QMouseEvent* event) {
    const int i = static_cast<int>(event->position().x() / (width() / 4.0));
    // Repaints only when the pointer enters another cell, not on every move.
    if (i != m_hover) {
        m_hover = i;
        update();
    }
}

void TabBar::leaveEvent(QEvent*) {
    // -1 matches no cell, so the wash disappears.
    m_hover = -1;
    update();
}
