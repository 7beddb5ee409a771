#include "screens/files/list_header.h"

#include "screens/files/file_row_delegate.h"
#include "widgets/ui.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

ListHeader::ListHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(41);
}

void ListHeader::setRightText(const QString& text) {
    m_right = text;
    update();
}

void ListHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    const int inset = FileRowDelegate::inset;
    const QRectF box(inset + 0.5, 0.5, width() - 2 * inset - 1, height() + 20);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    p.save();
    p.setClipRect(QRect(0, 0, width(), height() - 1));
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.fill);
    p.drawPath(path);
    p.restore();
    p.fillRect(QRect(inset, height() - 1, width() - 2 * inset, 1), t.border);
    p.setPen(t.muted);
    p.setFont(theme::font(12.5, 600));
    const QRect text(inset + 16, 0, width() - 2 * inset - 32, height() - 1);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, u"Name"_s);
    p.setFont(theme::font(12.5, 500));
    p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, m_right);
}
