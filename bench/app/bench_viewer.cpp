// The image viewer on 24-megapixel JPEGs served by the stand-in service: the time from
// opening the viewer to its first painted frame of the picture, beside ImageMagick's
// `convert` decoding the same file to a bitmap, and the process's memory while paging
// through 50 such pictures. Prints figures only; the targets are a time within 1.5× of
// convert's and a memory use that does not grow page by page. Zoomed to 6x, the time until
// the visible region shows at full resolution, beside decoding the whole file at full size
// in the same process (what a viewer without region decoding would do first). Run by hand:
//   build/bench/app/bench_viewer [--pages N]

#include "devservice.h"
#include "nav/nav.h"
#include "screens/viewer/image_view.h"
#include "screens/viewer/viewer_screen.h"
#include "screens/viewer/zoom_image.h"
#include "test_util.h"

#include <QImageReader>
#include "ui/theme.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// A photo-like picture: gradients, shapes and grain, so that the JPEG is as hard to decode
// as a camera's (a flat picture decodes much faster).
QImage photo(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(60, 120, 200));
    sky.setColorAt(1, QColor(240, 170, 110));
    p.fillRect(image.rect(), sky);
    QRandomGenerator rng(42);
    for (int i = 0; i < 400; ++i) {
        p.setBrush(QColor::fromRgb(rng.generate()));
        p.setPen(Qt::NoPen);
        p.setOpacity(0.25);
        const int r = 20 + rng.bounded(300);
        p.drawEllipse(QPoint(rng.bounded(size.width()), rng.bounded(size.height())), r, r);
    }
    p.end();
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(rng.bounded(24)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return image;
}

// Starts the peak count afresh from the current use (Linux), so that a peak measures one phase.
void resetPeak() {
    QFile refs(u"/proc/self/clear_refs"_s);
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// Resident and peak resident memory of this process, in MiB.
std::pair<double, double> memoryMiB() {
    QFile status(u"/proc/self/status"_s);
    double rss = 0, hwm = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const auto kib = [&] {
                return line.simplified().split(' ').value(1).toDouble() / 1024;
            };
            if (line.startsWith("VmRSS:")) rss = kib();
            if (line.startsWith("VmHWM:")) hwm = kib();
        }
    }
    return {rss, hwm};
}

DriveItem item(const QString& key, qint64 size) {
    DriveItem i;
    i.key = i.name = i.path = key;
    i.size = size;
    return i;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int pages = 50;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(u"--pages"_s); at >= 0 && at + 1 < args.size())
        pages = std::max(2, args.at(at + 1).toInt());
    theme::install();

    QTemporaryDir dir;
    const QString jpeg = dir.filePath(u"photo.jpg"_s);
    {
        const QImage picture = photo({6000, 4000});
        if (!picture.save(jpeg, "JPG", 90)) {
            std::fprintf(stderr, "could not write the picture\n");
            return 1;
        }
    }
    const qint64 size = QFileInfo(jpeg).size();
    std::printf("picture: 6000x4000 (24 MP) JPEG, %.1f MiB\n", size / 1048576.0);

    // The reference: ImageMagick decoding the same file into a bitmap (written nowhere).
    const QString convert = QStandardPaths::findExecutable(u"convert"_s);
    double convertMs = -1;
    if (!convert.isEmpty()) {
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer t;
            t.start();
            QProcess p;
            p.start(convert, {jpeg, u"bmp:/dev/null"_s});
            if (!p.waitForFinished(120'000) || p.exitCode() != 0) {
                convertMs = -1;
                break;
            }
            const double ms = t.nsecsElapsed() / 1e6;
            convertMs = convertMs < 0 ? ms : std::min(convertMs, ms);
        }
    }
    if (convertMs < 0) {
        std::printf("convert (ImageMagick): not available\n");
    } else {
        std::printf("convert (ImageMagick) to a bitmap:  %8.1f ms (best of 3)\n", convertMs);
        // What of that is the program starting, not decoding.
        double startMs = -1;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer t;
            t.start();
            QProcess p;
            p.start(convert, {u"-version"_s});
            p.waitForFinished(60'000);
            const double ms = t.nsecsElapsed() / 1e6;
            startMs = startMs < 0 ? ms : std::min(startMs, ms);
        }
        std::printf("  of which starting convert (-version): %6.1f ms\n", startMs);
    }

    DevService service;
    if (!service.start()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    const QString email = u"bench@pelloria.test"_s;
    service.createAccount(email, u"pw-123456"_s);
    const Api api(service.signIn(email));
    for (int i = 0; i < pages; ++i)
        service.putFileFromDisk(email, u"p%1.jpg"_s.arg(i, 2, 10, QChar(u'0')), jpeg);

    QWidget window;
    window.resize(1280, 800);
    auto* nav = new Navigator(&window);
    nav->resize(window.size());
    nav->push(new QWidget);
    window.show();
    QTest::qWaitForWindowExposed(&window);

    // Opening to the first painted frame of the picture, address request included, as after
    // pressing Enter on the file.
    double bestMs = -1;
    for (int run = 0; run < 3; ++run) {
        bool shown = false;
        QElapsedTimer t;
        t.start();
        auto* viewer = new ViewerScreen(api, {item(u"p00.jpg"_s, size)}, 0, [](DriveItem) {});
        nav->push(viewer);
        double ms = -1;
        waitUntil(
            [&] {
                auto* view = qobject_cast<ImageView*>(viewer->content(0));
                if (view && !shown) {
                    shown = true;
                    QObject::connect(view, &ImageView::shown, viewer,
                                     [&] { ms = t.nsecsElapsed() / 1e6; });
                }
                return ms >= 0 || (view && view->failed());
            },
            60'000);
        if (ms >= 0) bestMs = bestMs < 0 ? ms : std::min(bestMs, ms);
        nav->pop();
        QTest::qWait(100);
    }
    if (bestMs < 0) {
        std::printf("viewer: the picture was never shown\n");
    } else {
        std::printf("viewer, open to first painted frame: %8.1f ms (best of 3)\n", bestMs);
        if (convertMs > 0)
            std::printf("ratio viewer / convert: %.2f (target <= 1.5)\n", bestMs / convertMs);
    }

    // Zoomed in to 6x: the region in view decoded again at full resolution.
    {
        auto* viewer = new ViewerScreen(api, {item(u"p00.jpg"_s, size)}, 0, [](DriveItem) {});
        nav->push(viewer);
        ImageView* view = nullptr;
        waitUntil(
            [&] {
                view = qobject_cast<ImageView*>(viewer->content(0));
                return view && (!view->zoomArea()->image().isNull() || view->failed());
            },
            60'000);
        ZoomImage* zoom = view && !view->failed() ? view->zoomArea() : nullptr;
        // Once: zoomed out and in again, the decoded region is still at hand.
        double best = -1;
        for (int run = 0; zoom && run < 1; ++run) {
            QElapsedTimer t;
            t.start();
            zoom->setZoom(6);
            const bool sharp = waitUntil(
                [&] {
                    // At the picture's own resolution (6x of fit is past it here).
                    return !zoom->detail().isNull() &&
                           zoom->detail().width() == zoom->detailRegion().width() &&
                           zoom->detailRegion().contains(zoom->visibleRegion());
                },
                60'000);
            if (sharp) best = best < 0 ? t.nsecsElapsed() / 1e6 : std::min(best, t.nsecsElapsed() / 1e6);
        }
        QFile file(jpeg);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        double fullMs = -1;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer t;
            t.start();
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            const QImage whole = QImageReader(&buffer).read();
            const double ms = t.nsecsElapsed() / 1e6;
            if (!whole.isNull()) fullMs = fullMs < 0 ? ms : std::min(fullMs, ms);
        }
        if (best < 0) {
            std::printf("viewer at 6x: the region was never decoded\n");
        } else {
            std::printf("viewer at 6x, region in view decoded:  %8.1f ms (%dx%d px)\n",
                        best, zoom->detail().width(), zoom->detail().height());
            std::printf("whole picture decoded at full size:   %8.1f ms (best of 3, QImageReader)\n",
                        fullMs);
        }
        nav->pop();
        QTest::qWait(100);
    }

    // Paging through every picture: memory should settle, not climb with the page number.
    QList<DriveItem> items;
    for (int i = 0; i < pages; ++i)
        items << item(u"p%1.jpg"_s.arg(i, 2, 10, QChar(u'0')), size);
    QTest::qWait(200);
    resetPeak();
    const auto [startRss, startHwm] = memoryMiB();
    std::printf("memory before paging: %.0f MiB resident\n", startRss);
    (void)startHwm;
    auto* viewer = new ViewerScreen(api, items, 0, [](DriveItem) {});
    nav->push(viewer);
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < pages; ++i) {
        viewer->goTo(i);
        waitUntil(
            [&] {
                auto* view = qobject_cast<ImageView*>(viewer->content(i));
                return view && (!view->zoomArea()->image().isNull() || view->failed());
            },
            60'000);
        QTest::qWait(20);
        const auto [rss, hwm] = memoryMiB();
        if (i == 0 || i == 9 || i == pages / 2 - 1 || i == pages - 1)
            std::printf("  page %2d: %.0f MiB resident, peak %.0f MiB\n", i + 1, rss, hwm);
    }
    const auto [endRss, endHwm] = memoryMiB();
    std::printf("paged %d pictures in %.1f s; resident %.0f -> %.0f MiB, peak %.0f MiB\n", pages,
                all.nsecsElapsed() / 1e9, startRss, endRss, endHwm);
    std::printf("one decoded 24 MP picture at full size would take %.0f MiB\n",
                6000.0 * 4000 * 4 / 1048576.0);
    nav->pop();
    QTest::qWait(100);
    service.stop();
    return 0;
}
