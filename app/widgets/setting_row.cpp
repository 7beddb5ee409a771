#include "widgets/setting_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ui {

GlyphIcon::GlyphIcon(util::Glyph glyph, std::function<QColor()> color, int px, QWidget* parent,
                     const GlyphIconStyle& s)
    : QWidget(parent), m_glyph(glyph), m_color(std::move(color)), m_px(px) {
    setFixedSize(px + s.padding, px + s.padding);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlyph(p, rect(), m_glyph, m_color(), m_px);
}

SettingRow::SettingRow(QWidget* icon, const QString& title, const QString& subtitle,
                       QWidget* parent, int titleWeight, const SettingRowStyle& s)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setText(title);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(s.margins);
    m_row->setSpacing(s.spacing);
    if (icon) m_row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(s.textSpacing);
    m_title = new Text(title, s.title.withWeight(titleWeight));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = new Text(subtitle, s.subtitle, Role::Muted);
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

Switch::Switch(QWidget* parent, const SwitchStyle& s) : QAbstractButton(parent), m_st(s) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(m_st.size);
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    if (!isEnabled()) p.setOpacity(m_st.disabledOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? theme::accent() : t.borderStrong);
    const qreal ix = m_st.trackInsetX, iy = m_st.trackInsetY;
    p.drawRoundedRect(QRectF(rect()).adjusted(ix, iy, -ix, -iy), m_st.trackRadius, m_st.trackRadius);
    p.setBrush(theme::active().onAccent);
    const qreal d = m_st.knob;
    const qreal x = isChecked() ? width() - d - m_st.knobInset : m_st.knobInset;
    p.drawEllipse(QRectF(x, (height() - d) / 2, d, d));
}

} // namespace ui
