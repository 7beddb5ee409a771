#include "screens/files/list_header.h"

#include "screens/files/file_row_delegate.h"
#include "widgets/ui.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

ListHeader::ListHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(ui::st::fileRow.headerHeight);
}

void ListHeader::setRightText(const QString& text) {
    m_right = text;
    update();
}

void ListHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    const ui::FileRowStyle& s = ui::st::fileRow;
    const int inset = s.inset;
    // The panel's rounded top; its lower corners fall below the header and are clipped.
    const QRectF box(inset + 0.5, 0.5, width() - 2 * inset - 1, height() + 2 * s.radius);
    QPainterPath path;
    path.addRoundedRect(box, s.radius, s.radius);
    p.save();
    p.setClipRect(QRect(0, 0, width(), height() - 1));
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.fill);
    p.drawPath(path);
    p.restore();
    p.fillRect(QRect(inset, height() - 1, width() - 2 * inset, 1), t.border);
    p.setPen(t.muted);
    p.setFont(s.headerLeft.font());
    const QRect text(inset + s.headerPad, 0, width() - 2 * (inset + s.headerPad), height() - 1);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, u"Name"_s);
    p.setFont(s.headerRight.font());
    p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, m_right);
}
