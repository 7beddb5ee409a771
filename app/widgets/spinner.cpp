/*
 * Draws an arc turned by an endless animation. The animation runs only between showEvent and
 * hideEvent, so a hidden spinner causes no ticks; each tick stores the angle and asks for a
 * repaint.
 */
#include "widgets/spinner.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ui {

Spinner::Spinner(QWidget* parent, int diameter, Role role, const SpinnerStyle& s)
    : QWidget(parent), m_st(s), m_diameter(diameter), m_role(role),
      m_anim(new QVariantAnimation(this)) {
    m_anim->setStartValue(0.0);
    // 360 looks the same as 0, so the loop restarts without a jump.
    m_anim->setEndValue(360.0);
    m_anim->setDuration(m_st.periodMs);
    m_anim->setLoopCount(-1);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toReal();
        update();
    });
    setMinimumSize(sizeHint());
}

void Spinner::showEvent(QShowEvent*) {
    m_anim->start();
}
void Spinner::hideEvent(QHideEvent*) {
    m_anim->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = this->stroke();
    // The pen lies half outside the arc's line, so one stroke comes off: a diameter of 22 with a
    // stroke of 2 needs a box of 20.
    const qreal d = m_diameter - stroke;
    const QRectF box((width() - d) / 2, (height() - d) / 2, d, d);
    QPen pen(color(m_role), stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // drawArc takes sixteenths of a degree and counts counterclockwise; the minus sign makes the
    // arc turn clockwise, 90 degrees becoming -1440.
    p.drawArc(box, static_cast<int>(-m_angle * 16), m_st.sweep * 16);
}

// The page has no parent yet: the caller must place it in a layout or delete it.
QWidget* spinnerPage(int top) {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, top, 0, 0);
    col->addWidget(new Spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
    col->addStretch(1);
    return page;
}

} // namespace ui
