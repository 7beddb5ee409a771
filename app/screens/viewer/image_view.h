#pragma once

#include "ui/style.h"

#include <QCoroTask>
#include <QImage>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class RegionDecoder;
class ZoomImage;

// A picture from a network address: downloaded with progress, then decoded on a worker
// thread straight to the size it is shown at (a large photo never exists in memory at
// full resolution), into a pan-and-zoom area of up to 6×; zoomed in past that size, the
// visible region is decoded again at the resolution it is shown at. At most the file's size (`size`,
// 0 when unknown) is read, and never more than kImageLimit: a larger file shows the error
// view without being fetched, and a source that sends more is cut off and refused.
class ImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kImageLimit = 64 * 1024 * 1024;
    ImageView(QUrl url, qint64 size, std::function<QWidget*()> errorView,
              QWidget* parent = nullptr, const ui::ViewerLoadingStyle& s = ui::st::viewerLoading);
    ~ImageView() override;
    [[nodiscard]] ZoomImage* zoomArea() const { return m_zoom; }
    [[nodiscard]] bool failed() const { return m_failed; }
    // Decodes the visible region when zoomed in; null while loading or when the picture
    // was decoded whole.
    [[nodiscard]] RegionDecoder* regions() const { return m_regions; }
    // The size the picture is decoded at, for a natural size, in a box (device pixels).
    [[nodiscard]] static QSize decodeSize(QSize natural, QSize box);
    // A picture decoded to fit `box` (device pixels), upright (EXIF orientation applied),
    // with the full size it was decoded from; a null image when it can't be decoded.
    struct Decoded {
        QImage image;
        QSize source;
    };
    [[nodiscard]] static Decoded decodeForScreen(const QByteArray& bytes, QSize box, qreal dpr);

signals:
    void tapped();
    void swiped(int direction);
    void shown(); // first frame with the picture painted

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> load();
    void fail();

    const ui::ViewerLoadingStyle& m_st;
    QUrl m_url;
    qint64 m_size;
    std::function<QWidget*()> m_errorView;
    ZoomImage* m_zoom;
    RegionDecoder* m_regions = nullptr;
    qint64 m_received = 0;
    qint64 m_total = 0;
    bool m_done = false;
    bool m_failed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
