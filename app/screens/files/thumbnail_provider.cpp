#include "screens/files/thumbnail_provider.h"

#include "net/curl_client.h"
#include "screens/files/thumbnail_cache.h"
#include "screens/viewer/viewer_screen.h"
#include "task_util.h"
#include "ui/style.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Decoding is short work on small pictures: a few threads keep it off the UI thread
// without taking every core from the transfers.
QThreadPool& decodePool() {
    // Owned by the application, so that a decode still running at exit is waited for.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 3));
        pool->setExpiryTimeout(10000);
    }
    return *pool;
}

std::mutex observerLock;
std::function<void(QThread*)>& observer() {
    static std::function<void(QThread*)> f;
    return f;
}

// A picture whose file could not be reached (no network, a dropped connection) is tried
// again after this long; one the service refused or the decoder could not read, only when
// the file changes.
constexpr qint64 kRetryAfterMs = 60'000;

struct Fetched {
    QByteArray bytes; // empty when nothing usable came
    bool transient = false;
};

// The file's bytes from its address, never more than `limit`: nothing for a refusal, a
// dropped connection or a body running past the bound.
QCoro::Task<Fetched> fetchBounded(QString url, qint64 knownSize, qint64 limit) {
    struct Received {
        QByteArray bytes;
        bool tooLarge = false;
    };
    const qint64 want = knownSize > 0 ? std::min(knownSize, limit) : limit;
    auto got = std::make_shared<Received>();
    auto request = std::make_unique<CurlRequest>("GET", url);
    request->setHeader("User-Agent", "PelloriaApp/2.0");
    CurlRequest* r = request.get();
    // The sink runs on a transfer thread: it touches only its own buffer and the request's
    // thread-safe status.
    request->setSink([got, r, want, knownSize](const char* data, qint64 length) -> bool {
        if (r->status() >= 400) return false;
        const qint64 room = want - got->bytes.size();
        if (knownSize <= 0 && length > room) {
            got->tooLarge = true;
            return false;
        }
        got->bytes.append(data, std::min(length, room));
        return got->bytes.size() < want;
    });
    request->setAnyThread(true);
    co_await request->run();
    if (request->failure() || request->status() <= 0) co_return Fetched{{}, true};
    if (request->status() >= 400 || got->tooLarge) co_return Fetched{};
    co_return Fetched{std::move(got->bytes), false};
}

} // namespace

ThumbnailProvider::ThumbnailProvider(QAbstractItemView* view, Api api, QString scope,
                                     ThumbnailCache* cache)
    : QObject(view), m_view(view), m_api(std::move(api)), m_scope(std::move(scope)),
      m_cache(cache ? cache : &ThumbnailCache::shared()) {}

ThumbnailProvider::~ThumbnailProvider() = default;

bool ThumbnailProvider::wanted(const DriveItem& item) {
    if (item.isFolder || item.size > kFetchLimit ||
        viewer_screen::viewKind(item.name) != ViewKind::image)
        return false;
    // A kind this machine's decoder cannot read (heic without its plug-in) is not fetched.
    static const QSet<QString> readable = [] {
        QSet<QString> out;
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            out.insert(QString::fromLatin1(format).toLower());
        return out;
    }();
    const QString ext = item.name.mid(item.name.lastIndexOf(u'.') + 1).toLower();
    return readable.contains(ext);
}

QString ThumbnailProvider::idOf(const DriveItem& item, int sidePx) const {
    // A new version of the file (another modified time or size) is another picture.
    const qint64 when = item.modified ? item.modified->toMSecsSinceEpoch() : 0;
    return m_scope + u'\n' + item.key + u'\n' + QString::number(when) + u'\n' +
           QString::number(item.size) + u'\n' + QString::number(sidePx);
}

void ThumbnailProvider::setDecodeObserver(std::function<void(QThread*)> f) {
    const std::lock_guard lock(observerLock);
    observer() = std::move(f);
}

QImage ThumbnailProvider::thumbnail(const DriveItem& item, const QModelIndex& index, int side) {
    if (!wanted(item) || !m_view) return {};
    const qreal dpr = m_view->devicePixelRatioF();
    const int sidePx = qRound(side * dpr);
    const QString id = idOf(item, sidePx);
    if (const QImage* cached = m_cache->find(id)) return *cached;
    if (m_cache->failed(id) || m_pending.contains(id)) return {};
    m_pending.insert(id);
    m_queue.append(Job{id, item, QPersistentModelIndex(index), sidePx, dpr});
    schedulePump(); // never from inside a paint
    return {};
}

void ThumbnailProvider::schedulePump() {
    if (m_pumpScheduled) return;
    m_pumpScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_pumpScheduled = false;
        pump();
    });
}

bool ThumbnailProvider::onScreen(const QPersistentModelIndex& index) const {
    if (!m_view || !index.isValid() || !m_view->isVisible()) return false;
    return m_view->viewport()->rect().intersects(m_view->visualRect(index));
}

void ThumbnailProvider::pump() {
    // Rows scrolled away (or gone with a new listing) since they asked are dropped: they
    // ask again when they are painted again.
    for (qsizetype i = 0; i < m_queue.size();) {
        if (onScreen(m_queue.at(i).index)) {
            ++i;
            continue;
        }
        m_pending.remove(m_queue.at(i).id);
        m_queue.removeAt(i);
    }
    while (m_running < kMaxFetches && !m_queue.isEmpty()) {
        ++m_running;
        spawn(fetch(m_queue.takeFirst()));
    }
}

QCoro::Task<void> ThumbnailProvider::fetch(Job job) {
    QPointer<ThumbnailProvider> self(this);
    const Api api = m_api;
    const qreal radius = ui::st::fileIcon.radius * job.dpr;
    QImage image;
    bool transient = false;
    try {
        const QString url = co_await api.downloadUrl(job.item.key);
        if (!self) co_return;
        const Fetched fetched = co_await fetchBounded(url, job.item.size, kFetchLimit);
        if (!self) co_return;
        transient = fetched.transient;
        if (!fetched.bytes.isEmpty()) {
            const int sidePx = job.sidePx;
            const auto work = [bytes = fetched.bytes, sidePx, radius] {
                return decode(bytes, sidePx, radius);
            };
            const QFuture<QImage> decoded = QtConcurrent::run(&decodePool(), work);
            image = co_await decoded;
        }
    } catch (const ApiException&) {
        // Refused by the service: as good as a file that is no picture.
    } catch (...) {
        transient = true; // the network, most likely
    }
    if (!self) co_return;
    --m_running;
    m_pending.remove(job.id);
    if (image.isNull()) {
        // The icon stays; the version is not asked for again on every paint.
        m_cache->markFailed(job.id, transient ? kRetryAfterMs : 0);
    } else {
        image.setDevicePixelRatio(job.dpr);
        m_cache->insert(job.id, image);
        if (onScreen(job.index)) m_view->viewport()->update(m_view->visualRect(job.index));
    }
    emit settled(job.item.key);
    pump();
}

QImage ThumbnailProvider::decode(const QByteArray& bytes, int sidePx, qreal radiusPx) {
    {
        const std::lock_guard lock(observerLock);
        if (observer()) observer()(QThread::currentThread());
    }
    if (sidePx <= 0) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    if (natural.isValid() && !natural.isEmpty()) {
        // Decoded straight to the smallest size that still covers the square (never larger
        // than the picture itself), then its middle is kept.
        QSize cover = natural.scaled(sidePx, sidePx, Qt::KeepAspectRatioByExpanding);
        if (cover.width() > natural.width() || cover.height() > natural.height()) cover = natural;
        reader.setScaledSize(cover.expandedTo(QSize(1, 1)));
    }
    const QImage picture = reader.read();
    if (picture.isNull()) return {};
    const QSize src = picture.size();
    const int edge = std::min(src.width(), src.height());
    const QRect middle((src.width() - edge) / 2, (src.height() - edge) / 2, edge, edge);

    QImage tile(sidePx, sidePx, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, sidePx, sidePx), radiusPx, radiusPx);
    p.setClipPath(rounded);
    p.drawImage(QRect(0, 0, sidePx, sidePx), picture, middle);
    p.end();
    return tile;
}
