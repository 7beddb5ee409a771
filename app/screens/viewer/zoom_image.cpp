#include "screens/viewer/zoom_image.h"

#include <QApplication>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
// Farther than this, a press and release are a drag rather than a click.
constexpr qreal kDragSlop = 8;
// A sideways drag this long at fit scale turns the page.
constexpr qreal kSwipeDistance = 80;
// Where a double-click zooms in to.
constexpr qreal kDoubleClickZoom = 2.5;
} // namespace

ZoomImage::ZoomImage(qreal maxZoom, QWidget* parent) : QWidget(parent), m_maxZoom(maxZoom) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    setFocusPolicy(Qt::NoFocus);
}

void ZoomImage::setImage(QImage image) {
    m_image = std::move(image);
    m_zoom = 1;
    m_pan = {};
    m_paintedOnce = false;
    update();
}

qreal ZoomImage::fitScale() const {
    if (m_image.isNull() || width() <= 0 || height() <= 0) return 1;
    // The decoder may hand over a picture already scaled for a high-density screen.
    const QSizeF natural = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    return std::min({1.0, width() / natural.width(), height() / natural.height()});
}

QRectF ZoomImage::imageRect() const {
    const QSizeF natural = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    const QSizeF shown = natural * fitScale() * m_zoom;
    const QPointF centre = QRectF(rect()).center() + m_pan;
    return {centre - QPointF(shown.width() / 2, shown.height() / 2), shown};
}

void ZoomImage::clampPan() {
    const QSizeF natural = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    const QSizeF shown = natural * fitScale() * m_zoom;
    const qreal maxX = std::max(0.0, (shown.width() - width()) / 2);
    const qreal maxY = std::max(0.0, (shown.height() - height()) / 2);
    m_pan.setX(std::clamp(m_pan.x(), -maxX, maxX));
    m_pan.setY(std::clamp(m_pan.y(), -maxY, maxY));
}

void ZoomImage::setZoom(qreal zoom, QPointF anchor) {
    zoom = std::clamp(zoom, 1.0, m_maxZoom);
    if (m_image.isNull() || qFuzzyCompare(zoom, m_zoom)) return;
    // Keep the point under `anchor` where it is.
    const QPointF centre = QRectF(rect()).center();
    const QPointF fromCentre = anchor - centre - m_pan;
    m_pan -= fromCentre * (zoom / m_zoom - 1);
    m_zoom = zoom;
    clampPan();
    update();
}

void ZoomImage::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(imageRect(), m_image);
    if (!m_paintedOnce) {
        m_paintedOnce = true;
        emit painted();
    }
}

void ZoomImage::resizeEvent(QResizeEvent*) {
    clampPan();
}

void ZoomImage::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        setZoom(m_zoom * std::pow(1.0015, delta.y()), event->position());
        event->accept();
        return;
    }
    if (m_zoom > 1) {
        m_pan += QPointF(delta) / 2;
        clampPan();
        update();
        event->accept();
        return;
    }
    event->ignore(); // the viewer pages with it
}

void ZoomImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_dragged = false;
    m_doubleClicked = false; // a new press starts a new gesture
    m_pressAt = m_lastPos = event->position();
}

void ZoomImage::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed) return;
    const QPointF pos = event->position();
    if ((pos - m_pressAt).manhattanLength() > kDragSlop) m_dragged = true;
    if (m_zoom > 1) {
        m_pan += pos - m_lastPos;
        clampPan();
        update();
    }
    m_lastPos = pos;
}

void ZoomImage::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed) return;
    m_pressed = false;
    const QPointF moved = event->position() - m_pressAt;
    if (m_doubleClicked) {
        m_doubleClicked = false;
        return;
    }
    if (!m_dragged) {
        // A tap waits out the double-click interval so that a double-click only zooms.
        if (m_tapTimer) killTimer(m_tapTimer);
        m_tapTimer = startTimer(QApplication::doubleClickInterval());
        return;
    }
    if (m_zoom <= 1 && std::abs(moved.x()) > kSwipeDistance &&
        std::abs(moved.x()) > std::abs(moved.y()))
        emit swiped(moved.x() < 0 ? 1 : -1);
}

void ZoomImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (m_tapTimer) {
        killTimer(m_tapTimer);
        m_tapTimer = 0;
    }
    m_doubleClicked = true;
    m_pressed = true;
    m_dragged = false;
    m_pressAt = m_lastPos = event->position();
    setZoom(m_zoom > 1 ? 1 : std::min(kDoubleClickZoom, m_maxZoom), event->position());
}

void ZoomImage::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_tapTimer) return;
    killTimer(m_tapTimer);
    m_tapTimer = 0;
    emit tapped();
}

bool ZoomImage::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            setZoom(m_zoom * (1 + g->value()), g->position());
            return true;
        }
    } else if (event->type() == QEvent::Gesture) {
        auto* g = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(g->gesture(Qt::PinchGesture))) {
            const QPointF at = mapFromGlobal(pinch->centerPoint().toPoint());
            setZoom(m_zoom * pinch->scaleFactor(), at);
            return true;
        }
    }
    return QWidget::event(event);
}
