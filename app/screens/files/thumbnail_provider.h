#pragma once

#include "service/api.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>

#include <functional>

class QAbstractItemView;
class QThread;
class QThreadPool;
class ThumbnailCache;

// Pictures of the image files in a list, for its row delegate to paint in place of the
// kind icon. The delegate asks while it paints a row; a picture not made yet is queued and
// the row keeps its icon until it arrives. The file itself is the source (read through its
// download address, never past a bound), so a few fetches run at a time, rows scrolled
// away before their turn are dropped, and the decoding (straight to the tile's size)
// happens on a small pool of worker threads: painting never waits on any of it.
class ThumbnailProvider : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFetchLimit = 16 * 1024 * 1024;
    static constexpr int kMaxFetches = 3;

    // `scope` tells apart items of different drives that may share a key (another owner's
    // shared folder, a public link); `cache` defaults to the process's shared one.
    ThumbnailProvider(QAbstractItemView* view, Api api, QString scope,
                      ThumbnailCache* cache = nullptr);
    ~ThumbnailProvider() override;

    // The square picture of `item` at `side` logical pixels (device pixels follow the
    // view's screen), or a null pixmap while there is none; `index` is the row painting it.
    [[nodiscard]] QImage thumbnail(const DriveItem& item, const QModelIndex& index, int side);
    // Whether a picture is made for this item at all: an image of a kind the decoder
    // reads, no larger than the bound.
    [[nodiscard]] static bool wanted(const DriveItem& item);
    // The cache and version key of an item's picture.
    [[nodiscard]] QString idOf(const DriveItem& item, int sidePx) const;

    [[nodiscard]] ThumbnailCache* cache() const { return m_cache; }
    [[nodiscard]] int running() const { return m_running; }
    [[nodiscard]] int queued() const { return static_cast<int>(m_queue.size()); }

    // The decoder's square picture of `bytes`: cropped to fill the square, rounded by the
    // kind icon's radius; null when the bytes are no image the decoder reads. Any thread.
    [[nodiscard]] static QImage decode(const QByteArray& bytes, int sidePx, qreal radiusPx);
    // Told the thread of every decode; for checks that it is never the UI thread.
    static void setDecodeObserver(std::function<void(QThread*)> observer);

signals:
    // A picture (or a failure) settled for the item's key.
    void settled(const QString& key);

private:
    struct Job {
        QString id;
        DriveItem item;
        QPersistentModelIndex index;
        int sidePx = 0;
        qreal dpr = 1;
    };
    void schedulePump();
    void pump();
    [[nodiscard]] bool onScreen(const QPersistentModelIndex& index) const;
    QCoro::Task<void> fetch(Job job);

    QPointer<QAbstractItemView> m_view;
    Api m_api;
    QString m_scope;
    ThumbnailCache* m_cache;
    QList<Job> m_queue;
    QSet<QString> m_pending; // queued or running
    int m_running = 0;
    bool m_pumpScheduled = false;
};
