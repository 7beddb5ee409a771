/*
 * Holds decoded pictures in a cache weighed by their bytes and, apart from it, the ids that failed
 * with the time each may be retried. A lapsed failure is removed only when failed() next looks it
 * up.
 */
#include "screens/files/thumbnail_cache.h"

#include <QDateTime>

namespace {
// Failed versions are only names; past this many the oldest knowledge is simply dropped
// (at worst a damaged file is tried once more).
constexpr qsizetype kFailedLimit = 20000;
} // namespace

ThumbnailCache::ThumbnailCache(qint64 budgetBytes) : m_pictures(budgetBytes) {}

ThumbnailCache& ThumbnailCache::shared() {
    static ThumbnailCache cache;
    return cache;
}

const QImage* ThumbnailCache::find(const QString& id) {
    return m_pictures.object(id);
}

void ThumbnailCache::insert(const QString& id, const QImage& picture) {
    const qint64 cost = costOf(picture);
    if (cost > budget()) return;
    // The cache owns this copy and deletes it on eviction, so a pointer from find() must not be
    // kept across an insert.
    m_pictures.insert(id, new QImage(picture), cost);
}

void ThumbnailCache::markFailed(const QString& id, qint64 retryAfterMs) {
    if (m_failed.size() >= kFailedLimit) m_failed.clear();
    m_failed.insert(id, retryAfterMs > 0
                            ? QDateTime::currentMSecsSinceEpoch() + retryAfterMs
                            : 0);
}

bool ThumbnailCache::failed(const QString& id) {
    const auto it = m_failed.constFind(id);
    if (it == m_failed.constEnd()) return false;
    if (*it == 0 || QDateTime::currentMSecsSinceEpoch() < *it) return true;
    m_failed.erase(it);
    return false;
}

qint64 ThumbnailCache::costOf(const QImage& picture) {
    // Widened first so the product cannot overflow int; 100 x 100 at 32 bits costs 40000 bytes.
    return qint64(picture.width()) * picture.height() * std::max(1, picture.depth()) / 8;
}
