#include "screens/sharing/share_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace share_widgets {

Card::Card(QWidget* parent, int padding) : QFrame(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(padding, padding, padding, padding);
    col->setSpacing(10);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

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
    p.setPen(Qt::NoPen);
    p.setBrush(Tok::of(this).fill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

ElidedText::ElidedText(const QString& text, qreal px, int weight, ui::Role role, QWidget* parent)
    : QWidget(parent), m_text(text), m_font(theme::font(px, weight)), m_role(role) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setToolTip(text);
}

void ElidedText::setOpacity(qreal opacity) {
    m_opacity = opacity;
    update();
}

QSize ElidedText::sizeHint() const {
    const QFontMetrics fm(m_font);
    return {fm.horizontalAdvance(m_text) + 2, fm.height() + 2};
}

QSize ElidedText::minimumSizeHint() const {
    return {20, QFontMetrics(m_font).height() + 2};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.setPen(ui::color(m_role));
    p.setFont(m_font);
    const QFontMetrics fm(m_font);
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(m_text, Qt::ElideRight, width()));
}

QWidget* caption(const QString& text) {
    auto* label = new ui::Text(text.toUpper(), 11.5, 600, ui::Role::Muted);
    label->setFont(theme::font(11.5, 600, 0.6));
    label->setContentsMargins(4, 18, 4, 8);
    return label;
}

QWidget* centered(QWidget* content, int top) {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(12, top, 12, 24);
    content->setMaximumWidth(760);
    row->addWidget(content);
    return page;
}

} // namespace share_widgets
