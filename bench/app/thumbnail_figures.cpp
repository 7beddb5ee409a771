// The files list scrolled with pictures of its images, beside the same list without them:
// every eighth of the rows is a JPEG on the stand-in service. Figures: frame times of a
// scroll through all rows with no pictures (the reference), with pictures being fetched
// and decoded while it scrolls (cold), and with all of them cached (warm); and, screen by
// screen, how long the pictures of a screen take to appear.
#include "thumbnail_figures.h"

#include "devservice.h"
#include "screens/files/file_list_view.h"
#include "screens/files/thumbnail_cache.h"
#include "screens/files/thumbnail_provider.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QByteArray photoJpeg(int seed) {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 640, 480);
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 220));
    sky.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 120, 160));
    p.fillRect(image.rect(), sky);
    QRandomGenerator rng(seed);
    for (int i = 0; i < 40; ++i) {
        p.setOpacity(0.3);
        p.setBrush(QColor::fromRgb(rng.generate()));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(rng.bounded(640), rng.bounded(480)), 10 + rng.bounded(90),
                      10 + rng.bounded(90));
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Frame by frame, 3 rows a step, top to bottom: the time of each frame, from the scroll to
// its paint, plus one turn of the event loop for whatever else the UI thread has to do
// between frames (here: starting fetches, taking their answers and decoded pictures).
std::vector<double> scrollThrough(FileListView* view, int& paints) {
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    std::vector<double> frames;
    for (int y = 0; y <= bar->maximum(); y += FileRowDelegate::rowHeight * 3) {
        const int before = paints;
        QElapsedTimer t;
        t.start();
        bar->setValue(y);
        view->viewport()->repaint();
        while (paints == before)
            QApplication::processEvents();
        QApplication::processEvents();
        frames.push_back(t.nsecsElapsed() / 1e6);
    }
    return frames;
}

void printFrames(const char* what, std::vector<double> frames) {
    std::sort(frames.begin(), frames.end());
    std::printf("  %-34s %zu frames; median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n",
                what, frames.size(), median(frames), frames[frames.size() * 99 / 100],
                frames.back());
}

} // namespace

void printThumbnailFigures(FileListView* view, FileListModel* model, int n, int& paints) {
    DevService service;
    if (!service.start()) {
        std::printf("thumbnails: the stand-in service did not start\n");
        return;
    }
    const QString email = u"bench@pelloria.test"_s;
    service.createAccount(email, u"pw-123456"_s);
    const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-3);
    QList<DriveItem> items;
    int photos = 0;
    qint64 photoBytes = 0;
    for (int i = 0; i < n; ++i) {
        DriveItem item;
        item.name = i % 8 == 1 ? u"Photo %1.jpg"_s.arg(i, 5, 10, QChar(u'0'))
                               : u"Document number %1 with a longer name.pdf"_s.arg(i);
        item.key = u"bench/"_s + item.name;
        item.path = item.key;
        item.modified = when.addSecs(i);
        if (i % 8 == 1) {
            const QByteArray jpeg = photoJpeg(i);
            service.putFile(email, item.key, jpeg);
            item.size = jpeg.size();
            photoBytes += jpeg.size();
            ++photos;
        } else {
            item.size = 1000LL * (i + 1);
        }
        items << item;
    }
    std::printf("thumbnails: %d rows, %d of them 640x480 JPEGs (%.1f KiB on average) on the "
                "stand-in service; nproc %d; up to %d fetches at once; cache budget %lld MiB\n",
                n, photos, photoBytes / 1024.0 / std::max(1, photos), QThread::idealThreadCount(),
                ThumbnailProvider::kMaxFetches,
                static_cast<long long>(ThumbnailCache::shared().budget() >> 20));

    model->setItems(items);
    QApplication::processEvents();
    printFrames("without pictures (reference)", scrollThrough(view, paints));

    view->showThumbnails(Api(service.signIn(email)), QString());
    auto* provider = view->rowDelegate()->thumbnails();
    printFrames("with pictures, fetched meanwhile", scrollThrough(view, paints));
    std::printf("  %d pictures arrived during that scroll (the rest were passed before their turn)\n",
                ThumbnailCache::shared().count());

    // A screen at a time, waiting for its pictures: the time from the scroll until every
    // picture of the screen is painted.
    QScrollBar* bar = view->verticalScrollBar();
    std::vector<double> screens;
    QElapsedTimer all;
    all.start();
    for (int y = 0; y < bar->maximum() + bar->pageStep(); y += bar->pageStep()) {
        QElapsedTimer t;
        t.start();
        bar->setValue(std::min(y, bar->maximum()));
        view->viewport()->repaint();
        while (provider->queued() > 0 || provider->running() > 0)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        screens.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("  screen by screen, pictures in place  %zu screens in %.0f ms; median %.1f ms a "
                "screen, worst %.1f ms\n",
                screens.size(), all.nsecsElapsed() / 1e6, median(screens),
                *std::max_element(screens.begin(), screens.end()));
    std::printf("  cached: %d pictures, %.1f MiB\n", ThumbnailCache::shared().count(),
                ThumbnailCache::shared().cost() / 1048576.0);
    printFrames("with pictures, all cached", scrollThrough(view, paints));
}
