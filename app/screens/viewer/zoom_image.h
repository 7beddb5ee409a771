#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

class QNativeGestureEvent;

// A picture in a pan-and-zoom area: shown whole (never enlarged past its natural size) and
// zoomable up to a limit with Ctrl+wheel, a pinch or a double-click, panned by dragging or
// the wheel once zoomed. A click that is not part of a double-click is a tap; a sideways
// drag while not zoomed is a swipe, which the viewer turns into paging.
class ZoomImage : public QWidget {
    Q_OBJECT
public:
    explicit ZoomImage(qreal maxZoom, QWidget* parent = nullptr);

    void setImage(QImage image);
    [[nodiscard]] const QImage& image() const { return m_image; }
    // 1 is "fit"; the limit is the constructor's.
    [[nodiscard]] qreal zoom() const { return m_zoom; }
    void setZoom(qreal zoom, QPointF anchor);
    void setZoom(qreal zoom) { setZoom(zoom, rect().center()); }
    [[nodiscard]] qreal maxZoom() const { return m_maxZoom; }

signals:
    void tapped();
    // +1 for the next page, -1 for the previous one.
    void swiped(int direction);
    // After the first frame with the picture was painted.
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The scale at zoom 1: the picture fits, and is never drawn larger than it is.
    [[nodiscard]] qreal fitScale() const;
    [[nodiscard]] QRectF imageRect() const;
    void clampPan();

    QImage m_image;
    qreal m_maxZoom;
    qreal m_zoom = 1;
    QPointF m_pan; // offset of the picture's centre from the widget's centre
    QPointF m_pressAt;
    QPointF m_lastPos;
    bool m_pressed = false;
    bool m_dragged = false;
    bool m_doubleClicked = false;
    bool m_paintedOnce = false;
    int m_tapTimer = 0;

    void timerEvent(QTimerEvent* event) override;
};
