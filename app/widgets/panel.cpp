/*
 * Stacks widgets in a column and paints the frame around them and the lines between them. The
 * layout leaves gaps one divider wide, and painting reads the rows' current geometry to fill those
 * gaps. A header is an ordinary first element marked by a dynamic property, which painting checks
 * to shade its strip.
 */
#include "widgets/panel.h"

#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ui {

Panel::Panel(const QList<QWidget*>& rows, QWidget* header, QWidget* parent, const PanelStyle& s)
    : QWidget(parent), m_st(s), m_frame(new QWidget(this)), m_rows(new QVBoxLayout) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(m_st.inset, 0, m_st.inset, 0);
    outer->addLayout(m_rows);
    const int d = m_st.divider;
    m_rows->setContentsMargins(d, d, d, d);
    // The room between elements is where the dividers are painted.
    m_rows->setSpacing(d);
    m_frame->hide();
    if (header) {
        header->setProperty("panelHeader", true);
        m_rows->addWidget(header);
    }
    for (QWidget* r : rows)
        addRow(r);
}

void Panel::addRow(QWidget* row) {
    m_rows->addWidget(row);
}

QList<QWidget*> Panel::elements() const {
    QList<QWidget*> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget* w = m_rows->itemAt(i)->widget()) out << w;
    return out;
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    const int in = m_st.inset;
    const int d = m_st.divider;
    const QRectF column(in, 0, width() - 2 * in, height());
    // Inset by half the pen width so the whole border stays within the column.
    const QRectF box = column.adjusted(d / 2.0, d / 2.0, -d / 2.0, -d / 2.0);
    QPainterPath path;
    path.addRoundedRect(box, m_st.radius, m_st.radius);
    const QList<QWidget*> els = elements();
    // A header strip is filled; the fill is clipped to the rounded corners.
    if (!els.isEmpty() && els.first()->property("panelHeader").toBool()) {
        p.save();
        p.setClipPath(path);
        // QRect::bottom() is the last row inside, hence the + 1: a header at y 1, 40 high, has
        // bottom 40 and is filled down to 41.
        p.fillRect(QRectF(in, 0, column.width(), els.first()->geometry().bottom() + 1), t.fill);
        p.restore();
    }
    p.setPen(QPen(t.border, d));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 1; i < els.size(); ++i) {
        // The line fills the gap just above each element but the first: with a divider of 1, an
        // element at y 42 gets its line at 41.
        const int y = els.at(i)->geometry().top() - d;
        p.fillRect(QRect(in + d, y, width() - 2 * (in + d), d), t.border);
    }
}

} // namespace ui
