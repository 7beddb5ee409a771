/*
 * Decodes a chosen rectangle of an encoded picture off the calling thread. request() stores the
 * wish in m_next and starts a coroutine if none is running; that coroutine hands one job at a time
 * to a shared single-thread pool and emits decoded() back on its own side. Regions are given in
 * upright coordinates and mapped back to stored ones before reading.
 */
#include "screens/viewer/region_decoder.h"

#include "task_util.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QImageIOHandler>
#include <QImageReader>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// One decoder thread for every viewer: region decodes are large, and more of them at once
// would only multiply the memory they take.
QThreadPool* decodePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

QMutex probeLock;
std::function<void()>& probe() {
    static std::function<void()> f;
    return f;
}

// Maps the stored picture's pixels onto the displayed ones, as QImageReader's automatic
// transform does: mirror and flip first, then a quarter turn clockwise.
QTransform storedToDisplayed(QSize stored, QImageIOHandler::Transformations t) {
    const bool mirror = t & QImageIOHandler::TransformationMirror;
    const bool flip = t & QImageIOHandler::TransformationFlip;
    // With a 400×300 stored picture and only a quarter turn, stored (x, y) is shown at (300 − y,
    // x) in a 300×400 picture.
    QTransform m(mirror ? -1 : 1, 0, 0, flip ? -1 : 1, mirror ? stored.width() : 0,
                 flip ? stored.height() : 0);
    if (t & QImageIOHandler::TransformationRotate90)
        m *= QTransform(0, 1, -1, 0, stored.height(), 0);
    return m;
}

} // namespace

RegionDecoder::RegionDecoder(QByteArray encoded, QObject* parent)
    : QObject(parent), m_encoded(std::move(encoded)) {}

RegionDecoder::~RegionDecoder() = default;

void RegionDecoder::setWorkerProbe(std::function<void()> f) {
    const QMutexLocker lock(&probeLock);
    probe() = std::move(f);
}

// Works from its arguments alone, so it can run on the worker without touching a RegionDecoder.
QImage RegionDecoder::decode(const QByteArray& encoded, QRect region, QSize scaled) {
    QBuffer buffer;
    buffer.setData(encoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || region.isEmpty() || scaled.isEmpty()) return {};
    const QImageIOHandler::Transformations t = reader.transformation();
    // The reader clips and scales the stored picture and turns it upright afterwards.
    const QRect clip = storedToDisplayed(stored, t)
                           .inverted()
                           .mapRect(QRectF(region))
                           .toAlignedRect()
                           .intersected(QRect(QPoint(), stored));
    if (clip.isEmpty()) return {};
    reader.setClipRect(clip);
    // Scaling comes before the turn, so a quarter turn swaps the sides: 100×50 wanted on screen is
    // read as 50×100.
    reader.setScaledSize(t & QImageIOHandler::TransformationRotate90 ? scaled.transposed() : scaled);
    return reader.read();
}

void RegionDecoder::request(QRect region, QSize scaled) {
    m_next = Request{region, scaled};
    // The pointer is a parameter, not a capture, because parameters are copied into the
    // coroutine's frame while captures would die with this temporary lambda.
    if (!m_running) spawn([](QPointer<RegionDecoder> self) -> QCoro::Task<void> {
        self->m_running = true;
        // m_next is emptied before each decode, so a request made meanwhile is found on the next
        // pass. The test of self matters as well, since a slot on decoded() may delete this
        // object.
        while (self && self->m_next) {
            const Request wanted = *self->m_next;
            self->m_next.reset();
            const auto job = [encoded = self->m_encoded, wanted] {
                std::function<void()> observe;
                {
                    // The lock covers only the copy, so a probe that blocks does not hold up
                    // setWorkerProbe().
                    const QMutexLocker lock(&probeLock);
                    observe = probe();
                }
                if (observe) observe();
                return decode(encoded, wanted.region, wanted.scaled);
            };
            const QFuture<QImage> running = QtConcurrent::run(decodePool(), job);
            QImage tile = co_await running;
            if (!self) co_return;
            // A failed decode emits nothing; the loop just goes on.
            if (!tile.isNull()) emit self->decoded(std::move(tile), wanted.region);
        }
        if (self) self->m_running = false;
    }(this));
}
