#pragma once

#include <QCache>
#include <QImage>
#include <QHash>
#include <QString>

// Small pictures of images already decoded for the file lists, kept within a fixed memory
// budget so that browsing thousands of photos never grows the process: the least recently
// painted ones go first. One cache is shared by every list of the process (a photo seen in
// the folder and again in search results is decoded once). It also remembers the versions
// whose picture could not be made, so that a damaged file is tried once, not on every paint.
class ThumbnailCache {
public:
    static constexpr qint64 kDefaultBudget = 32 * 1024 * 1024;
    explicit ThumbnailCache(qint64 budgetBytes = kDefaultBudget);

    // The process's cache, with the default budget.
    [[nodiscard]] static ThumbnailCache& shared();

    // The picture stored for `id`, or null; a hit counts as a use for the eviction order.
    [[nodiscard]] const QImage* find(const QString& id);
    // Stores a picture; the oldest ones are dropped until the budget holds. A picture
    // larger than the whole budget is not kept.
    void insert(const QString& id, const QImage& picture);
    // A version whose picture could not be made: for good (bytes the decoder refuses, a
    // refusal of the service), or, after a network failure, until `retryAfterMs` has passed.
    void markFailed(const QString& id, qint64 retryAfterMs = 0);
    [[nodiscard]] bool failed(const QString& id);

    // Bytes held now, and the most they may reach.
    [[nodiscard]] qint64 cost() const { return m_pictures.totalCost(); }
    [[nodiscard]] qint64 budget() const { return m_pictures.maxCost(); }
    // A new budget; pictures over it are dropped at once, oldest first.
    void setBudget(qint64 budgetBytes) { m_pictures.setMaxCost(budgetBytes); }
    [[nodiscard]] int count() const { return static_cast<int>(m_pictures.count()); }
    // The memory a picture takes: its pixels at their depth.
    [[nodiscard]] static qint64 costOf(const QImage& picture);

private:
    QCache<QString, QImage> m_pictures;
    QHash<QString, qint64> m_failed; // id → when it may be tried again (0: never)
};
