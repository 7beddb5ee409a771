/*
 * Shows one wrapped, muted paragraph on a rounded panel painted in the theme's fill colour.
 */
#include "screens/sharing/share_note.h"

#include "ui/theme.h"
#include "widgets/text.h"

#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace share_widgets {

Note::Note(const QString& text, QWidget* parent) : QFrame(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 12);
    auto* label = new ui::Text(text, 12.5, 400, ui::Role::Muted);
    label->setWordWrap(true);
    label->setObjectName(u"shareNote"_s);
    col->addWidget(label);
}

void Note::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without a pen there is no outline to keep inside, so the rectangle needs no half-pixel inset
    // and covers the whole widget.
    p.setPen(Qt::NoPen);
    p.setBrush(Tok::of(this).fill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

} // namespace share_widgets
