/*
 * Draws a picture with pan and zoom, and asks for a sharper tile when the screen could show more
 * pixels than the loaded image holds. m_zoom is relative to the fitted size, where it is 1, and
 * m_pan is the offset of the picture's centre from the widget's; imageRect turns both into the
 * drawn rectangle. After a zoom, pan or resize, clampPan runs first and then wantDetail, which may
 * emit detailWanted. The answer comes back through setDetail and is painted over the base image.
 * Mouse input is sorted into pans, swipes, taps and double-clicks.
 */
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
    // Leaves the keyboard with the viewer, which handles the paging and zoom keys.
    setFocusPolicy(Qt::NoFocus);
}

// sourceSize is the size of the full picture, of which the image may be a reduced decode; without
// a valid one the image itself counts as full size. The old tile and request are cleared so that
// they cannot be taken for the new picture's.
void ZoomImage::setImage(QImage image, QSize sourceSize) {
    m_image = std::move(image);
    m_source = sourceSize.isValid() ? sourceSize : m_image.size();
    m_detail = {};
    m_detailRegion = m_asked = {};
    m_detailScale = m_askedScale = 0;
    m_zoom = 1;
    m_pan = {};
    m_paintedOnce = false;
    update();
}

QSizeF ZoomImage::naturalSize() const {
    // The decoder may hand over a picture already scaled for a high-density screen.
    return QSizeF(m_source) / m_image.devicePixelRatio();
}

qreal ZoomImage::fitScale() const {
    if (m_image.isNull() || m_source.isEmpty() || width() <= 0 || height() <= 0) return 1;
    const QSizeF natural = naturalSize();
    // The 1.0 keeps small pictures from being enlarged. A picture of 4000 by 3000 in a widget of
    // 1000 by 600 gives the lesser of 0.25 and 0.2, and so shows at 800 by 600.
    return std::min({1.0, width() / natural.width(), height() / natural.height()});
}

QRectF ZoomImage::imageRect() const {
    const QSizeF shown = naturalSize() * fitScale() * m_zoom;
    const QPointF centre = QRectF(rect()).center() + m_pan;
    return {centre - QPointF(shown.width() / 2, shown.height() / 2), shown};
}

void ZoomImage::clampPan() {
    const QSizeF shown = naturalSize() * fitScale() * m_zoom;
    // Half the overhang is the furthest the centre may move: 1600 shown in 1000 allows 300 either
    // way. An axis that fits allows 0 and stays centred.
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
    // With the anchor 100 right of the picture's centre, going from 1 to 2 moves the centre 100
    // left; the point is then 200 from the centre and still under the anchor. clampPan may shift
    // it near an edge.
    const QPointF fromCentre = anchor - centre - m_pan;
    m_pan -= fromCentre * (zoom / m_zoom - 1);
    m_zoom = zoom;
    clampPan();
    update();
    wantDetail();
}

QRect ZoomImage::visibleRegion() const {
    const QRectF shown = imageRect();
    const QRectF visible = QRectF(rect()).intersected(shown);
    if (visible.isEmpty() || shown.isEmpty()) return {};
    // Source pixels per logical pixel: a source 4000 wide shown at 2000 gives 2, so a view
    // starting 300 into the picture starts at source column 600. Rounding goes outward, and the
    // last intersection trims what passes the source's edge.
    const qreal perLogical = m_source.width() / shown.width();
    return QRectF((visible.topLeft() - shown.topLeft()) * perLogical, visible.size() * perLogical)
        .toAlignedRect()
        .intersected(QRect(QPoint(), m_source));
}

void ZoomImage::wantDetail() {
    if (m_image.isNull() || m_source.width() <= m_image.width()) return; // already sharp
    const qreal dpr = devicePixelRatioF();
    // Screen pixels per source pixel, to compare with the share the loaded image holds. A source
    // 8000 wide loaded at 2000 has a base of 0.25; shown 4000 wide on a plain screen it needs 0.5,
    // so a tile is asked for.
    const qreal scale = imageRect().width() * dpr / m_source.width();
    const qreal base = static_cast<qreal>(m_image.width()) / m_source.width();
    // A little enlargement of the picture is not worth a decode.
    if (scale <= base * 1.05) {
        if (!m_detail.isNull()) update();
        m_detail = {};
        m_detailRegion = m_asked = {};
        m_detailScale = m_askedScale = 0;
        return;
    }
    // Capped at 1, as the source has no finer pixels to give.
    const qreal wanted = std::min(1.0, scale);
    const QRect need = visibleRegion();
    if (need.isEmpty()) return;
    const auto sameScale = [wanted](qreal s) { return std::abs(s - wanted) <= wanted * 0.02; };
    if (!m_detail.isNull() && sameScale(m_detailScale) && m_detailRegion.contains(need)) return;
    if (sameScale(m_askedScale) && m_asked.contains(need)) return; // on its way
    // A margin around the view, so that a short pan needs no new decode.
    const int mx = need.width() / 4;
    const int my = need.height() / 4;
    const QRect region = need.adjusted(-mx, -my, mx, my).intersected(QRect(QPoint(), m_source));
    const QSize scaled = (QSizeF(region.size()) * wanted).toSize().expandedTo(QSize(1, 1));
    // Recorded before the signal, because setDetail drops a tile while m_askedScale is 0 and a
    // directly connected receiver may answer at once.
    m_asked = region;
    m_askedScale = wanted;
    emit detailWanted(region, scaled);
}

void ZoomImage::setDetail(QImage tile, QRect region) {
    if (tile.isNull() || region.isEmpty() || m_askedScale <= 0) return; // back at fit
    // Measured from the tile that came, so later checks in wantDetail compare with its real
    // sharpness and not with the one requested.
    m_detailScale = static_cast<qreal>(tile.width()) / region.width();
    m_detail = std::move(tile);
    m_detail.setDevicePixelRatio(1);
    m_detailRegion = region;
    update();
}

void ZoomImage::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF shown = imageRect();
    p.drawImage(shown, m_image);
    if (!m_detail.isNull()) {
        const qreal perSource = shown.width() / m_source.width();
        const QRectF target(shown.topLeft() + QPointF(m_detailRegion.topLeft()) * perSource,
                            QSizeF(m_detailRegion.size()) * perSource);
        // Enlarged, the source's own pixels show as crisp blocks, as in any photo viewer.
        const bool enlarged = target.width() * devicePixelRatioF() >= m_detail.width() - 0.5;
        // The half pixel of slack lets a tile drawn at its own size count as enlarged despite
        // rounding; a tile being shrunk is smoothed.
        p.setRenderHint(QPainter::SmoothPixmapTransform, !enlarged);
        p.drawImage(target, m_detail);
    }
    if (!m_paintedOnce) {
        m_paintedOnce = true;
        emit painted();
    }
}

void ZoomImage::resizeEvent(QResizeEvent*) {
    clampPan();
    wantDetail();
}

void ZoomImage::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // The factor is a power, so equal turns back and forth cancel out. A notch of 120 gives
        // about 1.2, and -120 its inverse.
        setZoom(m_zoom * std::pow(1.0015, delta.y()), event->position());
        event->accept();
        return;
    }
    if (m_zoom > 1) {
        m_pan += QPointF(delta) / 2;
        clampPan();
        update();
        wantDetail();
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
    // Once set it stays set until the next press, so returning to the starting point does not turn
    // a drag into a tap.
    if ((pos - m_pressAt).manhattanLength() > kDragSlop) m_dragged = true;
    if (m_zoom > 1) {
        m_pan += pos - m_lastPos;
        clampPan();
        update();
        wantDetail();
    }
    m_lastPos = pos;
}

void ZoomImage::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed) return;
    m_pressed = false;
    const QPointF moved = event->position() - m_pressAt;
    // This release ends a double-click; going on would start the tap timer for it.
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
    // Only at fit scale, where a drag does not pan. Moving 100 left and 20 down emits 1, the next
    // file; moving 100 down and 90 right emits nothing.
    if (m_zoom <= 1 && std::abs(moved.x()) > kSwipeDistance &&
        std::abs(moved.x()) > std::abs(moved.y()))
        emit swiped(moved.x() < 0 ? 1 : -1);
}

void ZoomImage::mouseDoubleClickEvent(QMouseEvent* event) {
    // The release of the first click started this timer; stopping it keeps the double-click from
    // also counting as a tap.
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
    // Qt timers repeat, so it is stopped here to give one tap.
    killTimer(m_tapTimer);
    m_tapTimer = 0;
    emit tapped();
}

bool ZoomImage::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The value is the change for this step, so it is added to 1 and multiplied in.
            setZoom(m_zoom * (1 + g->value()), g->position());
            return true;
        }
    } else if (event->type() == QEvent::Gesture) {
        auto* g = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(g->gesture(Qt::PinchGesture))) {
            const QPointF at = mapFromGlobal(pinch->centerPoint().toPoint());
            // scaleFactor is the change since the last step; the total would compound when
            // multiplied into m_zoom each time.
            setZoom(m_zoom * pinch->scaleFactor(), at);
            return true;
        }
    }
    return QWidget::event(event);
}
