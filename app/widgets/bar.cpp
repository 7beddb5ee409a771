/*
 * Draws a progress track either filled to a known fraction or crossed by a looping runner while
 * the amount is unknown, with setValue starting or stopping the animation whose phase each repaint
 * hands to paintBar.
 */
#include "widgets/bar.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

namespace ui {

Bar::Bar(std::optional<qreal> value, QColor c, QWidget* parent, const BarStyle& s)
    : QWidget(parent), m_st(s), m_value(value), m_color(std::move(c)),
      m_anim(new QVariantAnimation(this)) {
    setFixedHeight(m_st.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(m_st.periodMs);
    m_anim->setLoopCount(-1);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        update();
    });
    // Called here so that a bar built without a value starts its runner at once.
    setValue(value);
}

void Bar::setValue(std::optional<qreal> value) {
    m_value = value;
    // An empty value means unknown, while 0 is a known amount. Starting an animation that already
    // runs leaves it undisturbed.
    if (m_value)
        m_anim->stop();
    else
        m_anim->start();
    update();
}

void paintBar(QPainter& p, const QRectF& r, std::optional<qreal> value, qreal phase,
              const QColor& color, const BarStyle& s) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::active().linearTrack);
    const qreal radius = s.radius;
    p.drawRoundedRect(r, radius, radius);
    p.setBrush(color);
    if (value) {
        const qreal v = std::clamp(*value, 0.0, 1.0);
        if (v > 0) p.drawRoundedRect(QRectF(r.x(), r.y(), r.width() * v, r.height()), radius, radius);
    } else {
        // The runner starts wholly left of the track and ends wholly right of it, hence the clip.
        // With a 200 px track and a 50 px runner, x goes from -50 to 200, and phase 0.5 gives 75,
        // the centre.
        const qreal w = r.width() * s.runnerFraction;
        p.setClipRect(r);
        p.drawRoundedRect(QRectF(r.x() - w + (r.width() + w) * phase, r.y(), w, r.height()), radius,
                          radius);
    }
    p.restore();
}

void Bar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBar(p, rect(), m_value, m_phase, m_color, m_st);
}

} // namespace ui
