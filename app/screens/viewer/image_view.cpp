#include "screens/viewer/image_view.h"

#include "screens/viewer/region_decoder.h"
#include "screens/viewer/viewer_parts.h"
#include "screens/viewer/zoom_image.h"
#include "net/http.h"
#include "task_util.h"
#include "net/curl_client.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

ImageView::ImageView(QUrl url, qint64 size, std::function<QWidget*()> errorView,
                     QWidget* parent, const ui::ViewerLoadingStyle& s)
    : QWidget(parent), m_st(s), m_url(std::move(url)), m_size(size), m_errorView(std::move(errorView)),
      m_zoom(new ZoomImage(6, this)) {
    setObjectName(u"imageView"_s);
    m_zoom->hide();
    connect(m_zoom, &ZoomImage::tapped, this, &ImageView::tapped);
    connect(m_zoom, &ZoomImage::swiped, this, &ImageView::swiped);
    connect(m_zoom, &ZoomImage::painted, this, &ImageView::shown);
    spawn(load());
}

ImageView::~ImageView() {
    *m_alive = false;
}

QSize ImageView::decodeSize(QSize natural, QSize box) {
    if (natural.isEmpty() || box.isEmpty()) return natural;
    if (natural.width() <= box.width() && natural.height() <= box.height()) return natural;
    return natural.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

ImageView::Decoded ImageView::decodeForScreen(const QByteArray& bytes, QSize box, qreal dpr) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The reader scales the picture as stored and turns it upright afterwards: a photo
    // stored on its side is fitted to the screen turned the same way.
    const bool onItsSide = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize natural = reader.size();
    if (natural.isValid())
        reader.setScaledSize(decodeSize(natural, onItsSide ? box.transposed() : box));
    Decoded out{reader.read(), natural};
    if (onItsSide) out.source.transpose();
    out.image.setDevicePixelRatio(dpr);
    return out;
}

QCoro::Task<void> ImageView::load() {
    QPointer<ImageView> self(this);
    if (m_size > kImageLimit) {
        fail(); // far larger than any picture worth decoding here: not fetched at all
        co_return;
    }
    // The file's own size when known, else the limit.
    const qint64 limit = m_size > 0 ? m_size : kImageLimit;
    const std::shared_ptr<bool> alive = m_alive;
    auto request = std::make_unique<CurlRequest>("GET", m_url.toString(QUrl::FullyEncoded));
    request->setHeader("User-Agent", "PelloriaApp/2.0");
    QByteArray bytes;
    bool tooLarge = false;
    CurlRequest* r = request.get();
    request->setSink([&, r](const char* data, qint64 length) -> bool {
        if (!*alive || r->status() >= 400) return false; // the page went, or a refusal's body
        if (bytes.isEmpty()) {
            const qint64 announced = r->contentLength().value_or(-1);
            if (m_size <= 0 && announced > kImageLimit) {
                tooLarge = true;
                return false;
            }
            bytes.reserve(std::min(limit, announced > 0 ? announced : limit));
        }
        const qint64 room = limit - bytes.size();
        if (m_size <= 0 && length > room) {
            tooLarge = true; // past the limit with no end in sight
            return false;
        }
        bytes.append(data, std::min(length, room));
        m_received = bytes.size();
        m_total = m_size > 0 ? m_size : r->contentLength().value_or(0);
        update();
        return bytes.size() < limit; // the file's size read: nothing more is wanted
    });
    co_await request->run();
    if (!self) co_return;
    const bool ok = !request->failure() && request->status() > 0 && request->status() < 400 &&
                    !tooLarge && !bytes.isEmpty();
    request.reset();
    if (!ok) {
        fail();
        co_return;
    }
    bytes.squeeze(); // read with room for the limit; kept for zooming at its own size
    // Decoded on a worker straight to the screen's size: a large photo never exists in
    // memory at full resolution, and the UI thread never waits on the decoder.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    const QSize box = (screen ? screen->size() : QSize(1920, 1080)) * dpr;
    // Built outside the co_await: GCC 12 destroys temporaries of an awaited call early.
    const auto decode = [bytes, box, dpr]() { return decodeForScreen(bytes, box, dpr); };
    const QFuture<Decoded> decoded = QtConcurrent::run(decode);
    Decoded result = co_await decoded;
    if (!self) co_return;
    if (result.image.isNull()) {
        fail();
        co_return;
    }
    m_done = true;
    QSize source = result.source;
    if (!source.isValid() || source.width() <= result.image.width()) {
        source = result.image.size(); // decoded whole: nothing sharper to come
    } else {
        // Zoomed in past the decoded picture, the visible part is decoded again from the
        // file's bytes (kept, at most the size limit) at the resolution it is shown at.
        m_regions = new RegionDecoder(std::move(bytes), this);
        connect(m_zoom, &ZoomImage::detailWanted, m_regions, &RegionDecoder::request);
        connect(m_regions, &RegionDecoder::decoded, m_zoom, &ZoomImage::setDetail);
    }
    m_zoom->setImage(std::move(result.image), source);
    m_zoom->setGeometry(rect());
    m_zoom->show();
    update();
}

void ImageView::fail() {
    m_done = true;
    m_failed = true;
    m_zoom->hide();
    viewer_parts::fillWith(this, m_errorView());
}

void ImageView::resizeEvent(QResizeEvent*) {
    m_zoom->setGeometry(rect());
}

void ImageView::paintEvent(QPaintEvent*) {
    if (m_done) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(width() / 2.0 - m_st.ring / 2, height() / 2.0 - m_st.ring / 2, m_st.ring, m_st.ring);
    p.setPen(QPen(viewer_parts::ink(theme::viewerTrackAlpha), m_st.ringPen));
    p.drawEllipse(ring);
    p.setPen(QPen(viewer_parts::ink(), m_st.ringPen, Qt::SolidLine, Qt::RoundCap));
    // Loaded over expected bytes when the size is known; a quarter arc otherwise.
    const qreal fraction =
        m_total > 0 ? std::clamp(static_cast<qreal>(m_received) / m_total, 0.0, 1.0) : 0.25;
    p.drawArc(ring, 90 * 16, -static_cast<int>(fraction * 360 * 16));
}
