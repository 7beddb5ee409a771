#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

class QNativeGestureEvent;

// A picture in a pan-and-zoom area: shown whole (never enlarged past its natural size) and
// zoomable up to a limit with Ctrl+wheel, a pinch or a double-click, panned by dragging or
// the wheel once zoomed. A click that is not part of a double-click is a tap; a sideways
// drag while not zoomed is a swipe, which the viewer turns into paging.
// The picture may be a scaled-down decode of a larger source: zoomed in past its
// resolution, the area asks for the visible region at the resolution it is shown at
// (`detailWanted`) and draws that tile over the picture once it comes (`setDetail`).
class ZoomImage : public QWidget {
    Q_OBJECT
public:
    explicit ZoomImage(qreal maxZoom, QWidget* parent = nullptr);

    // `sourceSize`: the full-resolution size `image` was decoded from (its own size when
    // not given); zoom and geometry follow the source, detail regions are in its pixels.
    void setImage(QImage image, QSize sourceSize = {});
    [[nodiscard]] const QImage& image() const { return m_image; }
    // 1 is "fit"; the limit is the constructor's.
    [[nodiscard]] qreal zoom() const { return m_zoom; }
    void setZoom(qreal zoom, QPointF anchor);
    void setZoom(qreal zoom) { setZoom(zoom, QRectF(rect()).center()); }
    [[nodiscard]] qreal maxZoom() const { return m_maxZoom; }
    // One keyboard step about the view's centre, and back to fit.
    static constexpr qreal kZoomStep = 1.5;
    void zoomIn() { setZoom(m_zoom * kZoomStep); }
    void zoomOut() { setZoom(m_zoom / kZoomStep); }
    void zoomToFit() { setZoom(1); }

    [[nodiscard]] QSize sourceSize() const { return m_source; }
    // The sharper tile drawn over the picture and the source region it covers (null when
    // the picture itself is sharp enough at this zoom).
    [[nodiscard]] const QImage& detail() const { return m_detail; }
    [[nodiscard]] QRect detailRegion() const { return m_detailRegion; }
    // The source region the view shows now, in source pixels.
    [[nodiscard]] QRect visibleRegion() const;
    void setDetail(QImage tile, QRect region);

signals:
    void tapped();
    // +1 for the next page, -1 for the previous one.
    void swiped(int direction);
    // After the first frame with the picture was painted.
    void painted();
    // The picture is shown larger than it was decoded: `region` of the source (in its
    // pixels) is wanted decoded at `scaled`.
    void detailWanted(QRect region, QSize scaled);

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
    // The source's size in logical pixels at 100%.
    [[nodiscard]] QSizeF naturalSize() const;
    void clampPan();
    // Asks for a sharper tile when the view needs one the current tile does not cover.
    void wantDetail();

    QImage m_image;
    QSize m_source;
    QImage m_detail;
    QRect m_detailRegion;
    qreal m_detailScale = 0; // device pixels per source pixel in the tile
    QRect m_asked;           // the region last asked for, and at what scale
    qreal m_askedScale = 0;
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
