#include "widgets/setting_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ui {

GlyphIcon::GlyphIcon(util::Glyph glyph, std::function<QColor()> color, int px, QWidget* parent)
    : QWidget(parent), m_glyph(glyph), m_color(std::move(color)), m_px(px) {
    setFixedSize(px + 6, px + 6);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlyph(p, rect(), m_glyph, m_color(), m_px);
}

SettingRow::SettingRow(QWidget* icon, const QString& title, const QString& subtitle,
                       QWidget* parent, int titleWeight)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setText(title);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 12, 14, 12);
    m_row->setSpacing(14);
    if (icon) m_row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new Text(title, 14, titleWeight);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = new Text(subtitle, 12.5, 400, Role::Muted);
        m_subtitle->setWordWrap(true);
        m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(m_subtitle);
    }
    m_row->addLayout(texts, 1);
}

void SettingRow::addTrailing(QWidget* widget) {
    // A switch or icon button at the end of the row has no text of its own: the row's
    // title is what it sets.
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button && button->accessibleName().isEmpty() && button->text().isEmpty() &&
        button->toolTip().isEmpty())
        button->setAccessibleName(m_title->text());
    m_row->addWidget(widget, 0, Qt::AlignVCenter);
}

void SettingRow::paintEvent(QPaintEvent*) {
    if (!underMouse() || !isEnabled()) return;
    QPainter p(this);
    p.fillRect(rect(), Tok::of(this).fill);
}

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 24);
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    if (!isEnabled()) p.setOpacity(0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? theme::accent() : t.borderStrong);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, -2), 10, 10);
    p.setBrush(theme::active().onAccent);
    const qreal d = 16;
    const qreal x = isChecked() ? width() - d - 5 : 5;
    p.drawEllipse(QRectF(x, (height() - d) / 2, d, d));
}

} // namespace ui
