/*
 * Lays out a leading widget, a title and actions in one row above a painted bottom border. Each
 * setter schedules the parts it drops for deletion, stores the new ones and calls relayout(),
 * which rebuilds the row from the stored pointers. Widgets handed in become children of the bar.
 */
#include "widgets/top_bar.h"

#include "ui/theme.h"
#include "widgets/text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace ui {

TopBar::TopBar(QWidget* parent, const TopBarStyle& s)
    : QWidget(parent), m_st(s), m_layout(new QHBoxLayout(this)) {
    setFixedHeight(m_st.height);
    m_layout->setSpacing(m_st.spacing);
    relayout();
}

void TopBar::setLeading(QWidget* button) {
    if (m_leading && m_leading != button) m_leading->deleteLater();
    m_leading = button;
    relayout();
}

void TopBar::setTitle(QWidget* title) {
    if (m_title && m_title != title) m_title->deleteLater();
    m_title = title;
    relayout();
}

void TopBar::setActions(const QList<QWidget*>& actions) {
    for (QWidget* w : m_actions)
        if (!actions.contains(w)) w->deleteLater();
    m_actions = actions;
    relayout();
}

void TopBar::relayout() {
    // Deleting a layout item leaves its widget alive, so parts that stay can be added again below.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    // The bottom margin equals the border height, which keeps the children off the line drawn in
    // paintEvent().
    m_layout->setContentsMargins(m_leading ? m_st.leftWithLeading : m_st.left, 0, m_st.right,
                                 m_st.border);
    if (m_leading) {
        m_leading->setParent(this);
        m_layout->addWidget(m_leading);
        m_layout->addSpacing(m_st.spacing);
        m_leading->show();
    }
    if (m_title) {
        // A long title is cut with an ellipsis; it never widens the window.
        if (auto* text = qobject_cast<Text*>(m_title)) text->setElided(true);
        m_title->setParent(this);
        m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_layout->addWidget(m_title, 1);
        m_title->show();
    } else {
        m_layout->addStretch(1);
    }
    for (QWidget* w : m_actions) {
        w->setParent(this);
        m_layout->addWidget(w);
        w->show();
    }
}

void TopBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Tok& t = Tok::of(this);
    p.fillRect(rect(), t.background);
    p.fillRect(QRect(0, height() - m_st.border, width(), m_st.border), t.border);
}

} // namespace ui
