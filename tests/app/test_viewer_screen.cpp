#include "a11y_check.h"
#include "devservice.h"
#include "nav/nav.h"
#include "safe_address.h"
#include "screens/viewer/image_view.h"
#include "screens/viewer/media_view.h"
#include "screens/viewer/pager_button.h"
#include "screens/viewer/region_decoder.h"
#include "screens/viewer/text_view.h"
#include "screens/viewer/unavailable_view.h"
#include "screens/viewer/viewer_bar.h"
#include "screens/viewer/viewer_screen.h"
#include "screens/viewer/zoom_image.h"
#include "net/system_proxy.h"
#include "test_util.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QByteArray encodeImage(const char* format, QSize size) {
    // A new QImage holds undefined pixels, so the whole area is painted before the top left
    // quarter gets its own colour.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(30, 90, 200));
    p.fillRect(QRect(QPoint(0, 0), size / 2), QColor(250, 120, 20));
    // The painter must be finished before the image is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

DriveItem file(const QString& key, qint64 size) {
    DriveItem item;
    item.key = key;
    // For "a/b.txt" the last slash is at 1 and the name starts at 2. Without a slash lastIndexOf
    // gives -1, so the name starts at 0 and equals the key.
    item.name = key.mid(key.lastIndexOf(u'/') + 1);
    item.size = size;
    return item;
}

// A click sent as plain events: QTest would turn clicks close together into double-clicks.
void click(QWidget* w, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // No button is listed as held, since Qt reports the state after the release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A picture whose every pixel differs from its neighbours (a one-pixel checkerboard in
// light and dark), with slow ramps that tell one place from another: any decode smaller
// than the source blurs it to grey, any offset shows. `upright` stores a JPEG turned a
// quarter to the left with the EXIF orientation that turns it back, as cameras do.
QByteArray finePattern(const char* format, QSize size, bool upright = false) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int checker = (x + y) % 2 ? 225 : 30;
            line[x] = qRgb(checker, checker, (x / 16 + y / 16) % 256);
        }
    }
    if (upright) image = image.transformed(QTransform().rotate(-90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(100);
    writer.write(image);
    if (upright) {
        // APP1 "Exif", a big-endian TIFF header and one IFD entry: Orientation (0x0112) = 6.
        static const char exif[] = "\xFF\xE1\x00\x22" "Exif\0\0" "MM\x00\x2A\x00\x00\x00\x08"
                                   "\x00\x01" "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                                   "\x00\x00\x00\x00";
        bytes.insert(2, QByteArray(exif, sizeof(exif) - 1));
    }
    return bytes;
}

void drag(QWidget* w, QPoint from, QPoint to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The largest difference of a channel between what `zoom` paints at 1:1 and `source`.
int paintedAgainstSource(ZoomImage* zoom, const QImage& source) {
    const QImage painted = zoom->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = zoom->visibleRegion().topLeft();
    int worst = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x) {
            const QRgb a = painted.pixel(x, y);
            const QRgb b = source.pixel(origin + QPoint(x, y));
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    return worst;
}

bool matchesSource(ZoomImage* zoom, const QImage& source, int tolerance) {
    const int worst = paintedAgainstSource(zoom, source);
    if (worst > tolerance)
        qWarning("painted pixels differ from the source by up to %d in %s", worst,
                 qPrintable(QDebug::toString(zoom->visibleRegion())));
    return worst <= tolerance;
}

QString unavailableText(QWidget* content) {
    auto* u = qobject_cast<UnavailableView*>(content);
    if (!u) u = content ? content->findChild<UnavailableView*>() : nullptr;
    return u ? u->message() : QString();
}

} // namespace

// A viewer in a window over a navigator, as the app pushes it.
struct Viewer {
    // Owns the navigator as its child; nav and screen are plain pointers that are valid as long as
    // the window lives.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = nullptr;
    ViewerScreen* screen = nullptr;
    QList<DriveItem> downloads;

    Viewer(ViewerScreen::AddressFor source, QList<DriveItem> items, int index, bool share = false) {
        window->resize(900, 700);
        nav = new Navigator(window.get());
        nav->resize(900, 700);
        // A page below the viewer, so that the viewer is not the navigator's last page.
        nav->push(new QWidget);
        // The download callback captures this, so a Viewer must stay where it was built. An empty
        // share function is how the screen is told that sharing is not offered.
        screen = new ViewerScreen(
            std::move(source), std::move(items), index, [this](DriveItem i) { downloads << i; },
            share ? [](DriveItem) {} : std::function<void(DriveItem)>());
        nav->push(screen);
        window->show();
    }
    // Content of another type, such as whatever a page shows while it loads, counts as not there
    // yet. Returns null once the time is up.
    template <typename W> W* contentAs(int i, int ms = 20000) {
        W* found = nullptr;
        waitUntil(
            [&] {
                found = qobject_cast<W*>(screen->content(i));
                return found != nullptr;
            },
            ms);
        return found;
    }
};

class TestViewerScreen : public QObject {
    Q_OBJECT
    DevService m_service;
    QTemporaryDir m_media;
    const QString m_email = u"viewer@pelloria.test"_s;
    Api m_api;
    // The sizes of the stored files. item puts them in the DriveItem, and the text view's choice
    // between a full and a partial fetch rests on that size.
    QMap<QString, qint64> m_sizes;

    void put(const QString& key, const QByteArray& bytes) {
        m_service.putFile(m_email, key, bytes);
        m_sizes[key] = bytes.size();
    }
    DriveItem item(const QString& key) { return file(key, m_sizes.value(key)); }
    ViewerScreen::AddressFor service() const {
        return [api = m_api](QString key) { return api.downloadUrl(std::move(key)); };
    }
    // A file of `size` bytes that starts with `head` and is a hole after it.
    void padded(const QString& key, const QByteArray& head, qint64 size) {
        m_service.admin("PUT",
                        u"/__test/files?email=%1&key=%2&padTo=%3"_s.arg(Api::_query(m_email))
                            .arg(Api::_query(key))
                            .arg(size),
                        head, "application/octet-stream");
        m_sizes[key] = size;
    }
    static void resetPeakMemory() {
        QFile refs(u"/proc/self/clear_refs"_s);
        if (refs.open(QIODevice::WriteOnly)) refs.write("5");
    }
    static qint64 statusField(const QByteArray& field) {
        QFile status(u"/proc/self/status"_s);
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(field.size()).trimmed().split(' ').first().toLongLong() * 1024;
        return -1;
    }
    static qint64 peakMemory() { return statusField("VmHWM:"); }
    static qint64 residentMemory() { return statusField("VmRSS:"); }
    int addressRequests() {
        return static_cast<int>(m_service.requests(u"/api/download"_s).size());
    }

private slots:
    void initTestCase() {
        QVERIFY(m_service.start());
        theme::install();
        m_service.createAccount(m_email, u"pw-123456"_s);
        m_api = Api(m_service.signIn(m_email));
        put(u"photo.png"_s, encodeImage("PNG", {640, 480}));
        put(u"photo.jpg"_s, encodeImage("JPG", {1600, 1200}));
        put(u"broken.png"_s, "this is not a picture");
        for (int i = 0; i < 12; ++i)
            put(u"n%1.txt"_s.arg(i, 2, 10, QChar(u'0')), "note " + QByteArray::number(i));
    }
    void cleanup() {
        m_service.clearFaults();
        m_service.clearRequests();
    }

    void kinds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("viewable");
        QTest::newRow("upper-case jpg") << u"photo.JPG"_s << false << int(ViewKind::image) << true;
        QTest::newRow("tar.gz") << u"archive.tar.gz"_s << false << int(ViewKind::none) << false;
        QTest::newRow("no dot") << u"README"_s << false << int(ViewKind::none) << false;
        QTest::newRow("dot file") << u".env"_s << false << int(ViewKind::text) << true;
        // The kind comes from the name alone, so it is still text; canView is what turns folders
        // away.
        QTest::newRow("folder named like text")
            << u"notes.txt"_s << true << int(ViewKind::text) << false;
        QTest::newRow("video") << u"clip.MKV"_s << false << int(ViewKind::video) << true;
        QTest::newRow("audio") << u"song.opus"_s << false << int(ViewKind::audio) << true;
        QTest::newRow("properties")
            << u"gradle.properties"_s << false << int(ViewKind::text) << true;
        QTest::newRow("pdf") << u"x.pdf"_s << false << int(ViewKind::none) << false;
        QTest::newRow("trailing dot") << u"name."_s << false << int(ViewKind::none) << false;
    }
    void kinds() {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(int, kind);
        QFETCH(bool, viewable);
        QCOMPARE(int(viewer_screen::viewKind(name)), kind);
        DriveItem i = file(name, 1);
        i.isFolder = folder;
        QCOMPARE(viewer_screen::canView(i), viewable);
    }

    void timeLabels_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0LL << u"0:00"_s;
        QTest::newRow("seven seconds") << 7'999LL << u"0:07"_s;
        QTest::newRow("minutes unpadded") << 750'000LL << u"12:30"_s;
        QTest::newRow("an hour and more") << 3'723'000LL << u"1:02:03"_s;
    }
    void timeLabels() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(MediaView::_t(ms), text);
    }

    // The subtitle's counting, the Share rule, paging by keys and wheel, and one address
    // request per item however often its page is built again.
    void barAndPaging() {
        QList<DriveItem> twelve;
        for (int i = 0; i < 12; ++i)
            twelve << item(u"n%1.txt"_s.arg(i, 2, 10, QChar(u'0')));
        {
            Viewer one(service(), {twelve.first()}, 0);
            QCOMPARE(one.screen->bar()->subtitle(), util::formatBytes(twelve.first().size));
            QCOMPARE(one.screen->bar()->title(), u"n00.txt"_s);
            QVERIFY(!one.screen->bar()->findChild<QWidget*>(u"shareButton"_s));
            QVERIFY(one.screen->bar()->findChild<QWidget*>(u"downloadButton"_s));
            QVERIFY(one.contentAs<TextView>(0));
        }
        m_service.clearRequests();
        Viewer v(service(), twelve, 0, true);
        QVERIFY(v.screen->bar()->subtitle().endsWith(u" · 1 of 12"_s));
        QVERIFY(v.screen->bar()->findChild<QWidget*>(u"shareButton"_s));
        QVERIFY(v.contentAs<TextView>(1));
        QTest::keyClick(v.screen, Qt::Key_Right);
        QTest::keyClick(v.screen, Qt::Key_PageDown);
        QCOMPARE(v.screen->current(), 2);
        QVERIFY(v.screen->bar()->subtitle().endsWith(u" · 3 of 12"_s));
        QWheelEvent down(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(v.screen, &down);
        QCOMPARE(v.screen->current(), 3);
        QTest::keyClick(v.screen, Qt::Key_Left);
        QTest::keyClick(v.screen, Qt::Key_PageUp);
        QTest::keyClick(v.screen, Qt::Key_Left);
        QTest::keyClick(v.screen, Qt::Key_Left); // already first
        QCOMPARE(v.screen->current(), 0);
        QVERIFY(!v.screen->page(4)); // released off screen
        QVERIFY(v.contentAs<TextView>(0));
        QVERIFY(waitUntil([&] { return addressRequests() == 5; }));
        QTest::qWait(200);
        QCOMPARE(addressRequests(), 5); // items 0 to 4, each once
        QCOMPARE(v.screen->bar()->title(), u"n00.txt"_s);
        qobject_cast<QAbstractButton*>(v.screen->bar()->findChild<QWidget*>(u"downloadButton"_s))
            ->click();
        QCOMPARE(v.downloads.size(), 1);
        QCOMPARE(v.downloads.first().key, u"n00.txt"_s);
    }

    void images_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QSize>("size"); // empty: the error view
        QTest::newRow("png") << u"photo.png"_s << QSize(640, 480);
        QTest::newRow("jpeg") << u"photo.jpg"_s << QSize(1600, 1200);
        QTest::newRow("not an image") << u"broken.png"_s << QSize();
    }
    void images() {
        QFETCH(QString, key);
        QFETCH(QSize, size);
        Viewer v(service(), {item(key)}, 0);
        auto* view = v.contentAs<ImageView>(0);
        QVERIFY(view);
        if (size.isEmpty()) {
            QVERIFY(waitUntil([&] { return view->failed(); }));
            QCOMPARE(unavailableText(view), u"This image type can't be shown in the app."_s);
            QVERIFY(view->findChild<QPushButton*>(u"downloadButton"_s));
            QVERIFY(view->findChild<QPushButton*>(u"openInBrowserButton"_s));
            return;
        }
        QVERIFY(waitUntil([&] { return !view->zoomArea()->image().isNull(); }));
        // Decoded no larger than the screen, keeping its proportions.
        const QSize decoded = view->zoomArea()->image().size();
        QVERIFY(decoded.width() <= size.width());
        QCOMPARE(decoded.width() * size.height() / decoded.height(), size.width());
        ZoomImage* zoom = view->zoomArea();
        zoom->setZoom(10);
        QCOMPARE(zoom->zoom(), 6.0);
        QTest::mouseDClick(zoom, Qt::LeftButton, {}, zoom->rect().center());
        QCOMPARE(zoom->zoom(), 1.0);
        QTest::mouseDClick(zoom, Qt::LeftButton, {}, zoom->rect().center());
        QVERIFY(zoom->zoom() > 1);
        // A single click hides the top bar, another shows it again.
        click(zoom, QPoint(20, 300));
        QVERIFY(waitUntil([&] { return !v.screen->chromeVisible(); }, 5000));
        QVERIFY(!v.screen->bar()->isVisible());
        click(zoom, QPoint(20, 300));
        QVERIFY(waitUntil([&] { return v.screen->chromeVisible(); }, 5000));
    }

    // The keyboard zooms the picture about the view's centre and back to fit; the side
    // buttons page by mouse and hide where there is nowhere to go; all of it is named for a
    // screen reader and reached by Tab after the bar.
    void zoomKeysAndPagers() {
        Viewer v(service(), {item(u"photo.jpg"_s), item(u"photo.png"_s), item(u"n00.txt"_s)}, 0,
                 true);
        v.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(v.window.get()));
        auto* view = v.contentAs<ImageView>(0);
        QVERIFY(view);
        QVERIFY(waitUntil([&] { return !view->zoomArea()->image().isNull(); }));
        ZoomImage* zoom = view->zoomArea();
        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
            QWidget* target = QApplication::focusWidget();
            QTest::keyClick(target ? target : v.screen, k, mods);
        };
        for (int i = 0; i < 3; ++i)
            key(Qt::Key_Plus);
        QCOMPARE(zoom->zoom(), std::pow(ZoomImage::kZoomStep, 3));
        key(Qt::Key_0);
        QCOMPARE(zoom->zoom(), 1.0);
        key(Qt::Key_Equal);
        key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(zoom->zoom(), std::pow(ZoomImage::kZoomStep, 2));
        key(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(zoom->zoom(), ZoomImage::kZoomStep);
        // Panned off the middle, a step keeps the point at the view's centre in place.
        drag(zoom, {450, 350}, {330, 260});
        const QPointF centre = QRectF(zoom->visibleRegion()).center();
        QVERIFY((centre - QPointF(800, 600)).manhattanLength() > 100);
        key(Qt::Key_Plus);
        QVERIFY((QRectF(zoom->visibleRegion()).center() - centre).manhattanLength() < 3);
        for (int i = 0; i < 6; ++i)
            key(Qt::Key_Plus);
        QCOMPARE(zoom->zoom(), zoom->maxZoom());
        key(Qt::Key_Minus);
        QCOMPARE(zoom->zoom(), zoom->maxZoom() / ZoomImage::kZoomStep);

        auto* previous = v.screen->previousButton();
        auto* next = v.screen->nextButton();
        QVERIFY(!previous->isVisible());
        QVERIFY(next->isVisible());
        QCOMPARE(next->accessibleName(), u"Next"_s);
        QCOMPARE(previous->toolTip(), u"Previous"_s);
        QStringList unnamed = a11y_check::unnamed();
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
        QTest::mouseClick(next, Qt::LeftButton, {}, next->rect().center());
        QCOMPARE(v.screen->current(), 1);
        QVERIFY(previous->isVisible() && next->isVisible());
        // Tab reads the bar from its back arrow to Download, then the side buttons.
        v.screen->setFocus();
        QStringList order;
        for (int i = 0; i < 5; ++i) {
            key(Qt::Key_Tab, Qt::NoModifier);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{u"backButton"_s, u"shareButton"_s, u"downloadButton"_s,
                                     u"previousButton"_s, u"nextButton"_s}));
        // From the keyboard on Next to the last page: the button goes, the keys go on.
        key(Qt::Key_Space, Qt::NoModifier);
        QCOMPARE(v.screen->current(), 2);
        // The text runs clear of the side buttons, once the page has been laid out (a loaded
        // machine may paint the new page a moment later).
        auto* text = v.contentAs<TextView>(2);
        QVERIFY(text);
        const auto lines = [&] { return QRect(text->mapTo(v.screen, QPoint()), text->size()); };
        QVERIFY2(waitUntil([&] {
                     return text->isVisible() && !lines().intersects(previous->geometry()) &&
                            lines().right() < v.screen->width() - next->width();
                 }, 5000),
                 qPrintable(u"text %1,%2 %3x%4"_s.arg(lines().x()).arg(lines().y())
                                .arg(lines().width()).arg(lines().height())));
        QVERIFY(!next->isVisible());
        QVERIFY(previous->isVisible());
        key(Qt::Key_Left, Qt::NoModifier);
        QCOMPARE(v.screen->current(), 1);
        QTest::mouseClick(previous, Qt::LeftButton, {}, previous->rect().center());
        QCOMPARE(v.screen->current(), 0);
        QVERIFY(!previous->isVisible());
        // Seen alone, the picture has no buttons over it.
        v.screen->_toggleChrome();
        QVERIFY(!next->isVisible());
        v.screen->_toggleChrome();
        QVERIFY(next->isVisible());
    }

    // At 6x the painted pixels are the source's own: the visible region is decoded again at
    // full resolution on a worker thread, while the scaled picture stands in; the decoded
    // region serves pans inside its margin and is replaced by a pan past it.
    void zoomDecodesRegion_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("tolerance"); // per channel, for a lossy format
        QTest::newRow("png") << finePattern("PNG", {2400, 1800}) << 0;
        QTest::newRow("jpeg stored turned")
            << finePattern("JPEG", {2400, 1800}, true) << 40;
    }
    void screenDecode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("png") << finePattern("PNG", {2400, 1800});
        QTest::newRow("jpeg stored turned") << finePattern("JPEG", {2400, 1800}, true);
    }
    // Fitted to the screen upright, whichever way the file stores it.
    void screenDecode() {
        QFETCH(QByteArray, bytes);
        const ImageView::Decoded d = ImageView::decodeForScreen(bytes, {800, 600}, 1);
        QCOMPARE(d.image.size(), QSize(800, 600));
        QCOMPARE(d.source, QSize(2400, 1800));
        const ImageView::Decoded sharp = ImageView::decodeForScreen(bytes, {1000, 4000}, 2);
        QCOMPARE(sharp.image.size(), QSize(1000, 750));
        QCOMPARE(sharp.image.devicePixelRatio(), 2.0);
        QVERIFY(ImageView::decodeForScreen("not a picture", {800, 600}, 1).image.isNull());
    }

    void zoomDecodesRegion() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, tolerance);
        const QString key = u"fine-%1.img"_s.arg(QTest::currentDataTag()).replace(u' ', u'-');
        put(key + u".png"_s, bytes); // the extension only picks the viewer
        QBuffer buffer(&bytes);
        QImageReader reference(&buffer);
        reference.setAutoTransform(true);
        const QImage source = reference.read().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(source.size(), QSize(2400, 1800));

        std::atomic<int> decodes = 0;
        std::atomic<QThread*> worker = nullptr;
        QSemaphore held;
        std::atomic<bool> holding = true;
        RegionDecoder::setWorkerProbe([&] {
            worker = QThread::currentThread();
            ++decodes;
            if (holding) held.tryAcquire(1, 15000);
        });
        const auto restore = qScopeGuard([] { RegionDecoder::setWorkerProbe({}); });

        Viewer v(service(), {item(key + u".png"_s)}, 0);
        v.window->resize(400, 300); // fit is 1/6 of the source: 6x is its own size
        v.nav->resize(400, 300);
        auto* view = v.contentAs<ImageView>(0);
        QVERIFY(view);
        QVERIFY(waitUntil([&] { return !view->zoomArea()->image().isNull(); }));
        ZoomImage* zoom = view->zoomArea();
        QCOMPARE(zoom->size(), QSize(400, 300));
        QVERIFY(zoom->image().width() < 2400); // decoded for the screen
        QCOMPARE(zoom->sourceSize(), QSize(2400, 1800));
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(v.screen, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(zoom->zoom(), 6.0);
        QCOMPARE(zoom->visibleRegion().size(), QSize(400, 300));

        // Held on the worker, the UI goes on and shows the scaled picture, blurred.
        QVERIFY(waitUntil([&] { return decodes == 1; }, 10000));
        QVERIFY(worker.load() && worker.load() != QThread::currentThread());
        QTest::qWait(50);
        QVERIFY(zoom->detail().isNull());
        QVERIFY(paintedAgainstSource(zoom, source) > 60);
        holding = false;
        held.release();
        // Keys pressed quickly: a decode for a step on the way, then the newest only.
        const auto sharp = [&] {
            return !zoom->detail().isNull() &&
                   zoom->detail().width() == zoom->detailRegion().width() &&
                   zoom->detailRegion().contains(zoom->visibleRegion());
        };
        QVERIFY(waitUntil(sharp, 10000));
        QCOMPARE(decodes.load(), 2);
        QVERIFY(zoom->detail().width() <= 400 * 2); // the view and its margins, not the photo
        QVERIFY(matchesSource(zoom, source, tolerance));

        // A short pan stays inside the decoded margin; a long one decodes anew.
        drag(zoom, {200, 150}, {230, 170});
        QTest::qWait(100);
        QCOMPARE(decodes.load(), 2);
        QVERIFY(matchesSource(zoom, source, tolerance));
        drag(zoom, {300, 250}, {20, 20});
        QVERIFY(waitUntil(sharp, 10000));
        QVERIFY(decodes > 2 && decodes <= 4); // one for the way there at most
        QVERIFY(matchesSource(zoom, source, tolerance));
        // Back at fit the tile goes, and with it its memory.
        QTest::keyClick(v.screen, Qt::Key_0, Qt::ControlModifier);
        QVERIFY(zoom->detail().isNull());
    }

    // Pictures are read no further than their size and a fixed limit: a 1.5 GiB ".jpg"
    // shows the refusal and the app stays small, whether its size is known (the listing's)
    // or not (0, as items shared with the user may come).
    void boundedImages_data() {
        QTest::addColumn<bool>("sizeKnown");
        QTest::newRow("size known") << true;
        QTest::newRow("size unknown") << false;
    }
    void boundedImages() {
        QFETCH(bool, sizeKnown);
        constexpr qint64 kHuge = qint64(1536) << 20;
        if (!m_sizes.contains(u"huge.jpg"_s)) {
            padded(u"huge.jpg"_s, encodeImage("JPG", {64, 64}), kHuge);
        }
        // Measured from what the process holds already: earlier pictures, and under a memory
        // checker the freed blocks it keeps aside, are not this picture's.
        resetPeakMemory();
        const qint64 before = residentMemory();
        Viewer v(service(), {file(u"huge.jpg"_s, sizeKnown ? kHuge : 0)}, 0);
        auto* view = v.contentAs<ImageView>(0);
        QVERIFY(view);
        QVERIFY(waitUntil([&] { return view->failed(); }, 60000));
        QCOMPARE(unavailableText(view), u"This image type can't be shown in the app."_s);
        const qint64 grown = peakMemory() - before;
        qInfo("peak resident memory grew by %lld MiB", grown >> 20);
        QVERIFY2(grown < qint64(300) << 20, QByteArray::number(grown >> 20) + " MiB");
    }

    // Only small pictures beside the current page are fetched ahead.
    void neighbours() {
        constexpr qint64 kBig = qint64(12) << 20;
        if (!m_sizes.contains(u"big.jpg"_s)) padded(u"big.jpg"_s, encodeImage("JPG", {800, 600}), kBig);
        Viewer v(service(), {item(u"photo.png"_s), item(u"big.jpg"_s), item(u"photo.jpg"_s)}, 0);
        auto* first = v.contentAs<ImageView>(0);
        QVERIFY(first);
        QVERIFY(waitUntil([&] { return !first->zoomArea()->image().isNull(); }));
        QVERIFY(!v.screen->page(1));
        QCOMPARE(addressRequests(), 1);
        // Reached, it loads; its small neighbour on the far side is fetched ahead.
        v.screen->goTo(1);
        auto* big = v.contentAs<ImageView>(1);
        QVERIFY(big);
        QVERIFY(waitUntil([&] { return !big->zoomArea()->image().isNull(); }, 30000));
        QVERIFY(v.contentAs<ImageView>(2));
    }

    void text_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ranged");
        QTest::addColumn<QString>("ending"); // of the shown text
        QTest::addColumn<qint64>("length");  // of the shown text
        QTest::addColumn<bool>("note");
        QByteArray log;
        while (log.size() < 3'000'000)
            log += "2026-12-15 10:00:00 INFO something happened\n";
        QTest::newRow("3 MB log") << log << true << QString() << 1048576LL << true;
        QTest::newRow("exactly 1 MiB")
            << QByteArray(1048576, 'a') << false << u"a"_s << 1048576LL << false;
        QByteArray cut(1048575, 'b');
        cut += "\xC3\xA9 and more";
        QTest::newRow("cut UTF-8 character") << cut << true << u"b\uFFFD"_s << 1048576LL << true;
        QTest::newRow("empty") << QByteArray() << false << u"(empty file)"_s << 12LL << false;
    }
    void text() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ranged);
        QFETCH(QString, ending);
        QFETCH(qint64, length);
        QFETCH(bool, note);
        put(u"sample.log"_s, bytes);
        Viewer v(service(), {item(u"sample.log"_s)}, 0);
        auto* view = v.contentAs<TextView>(0);
        QVERIFY(view);
        QVERIFY(waitUntil([&] { return view->done(); }));
        auto* edit = view->findChild<QPlainTextEdit*>(u"textContent"_s);
        QVERIFY(edit);
        const QString shown = edit->toPlainText();
        QCOMPARE(shown.size(), length);
        if (!ending.isEmpty()) QVERIFY(shown.endsWith(ending));
        QVERIFY(edit->isReadOnly());
        QVERIFY(edit->textInteractionFlags() & Qt::TextSelectableByMouse);
        auto* label = view->findChild<QLabel*>(u"textNote"_s);
        QCOMPARE(label != nullptr, note);
        if (note)
            QCOMPARE(label->text(),
                     u"Showing the first 1 MB of %1. Download it to see the rest."_s.arg(
                         util::formatBytes(bytes.size())));
        const QJsonArray fetches = m_service.requests(u"/dl/"_s);
        QCOMPARE(fetches.size(), 1);
        const QJsonObject headers = fetches.at(0).toObject().value("headers"_L1).toObject();
        QCOMPARE(headers.value("range"_L1).toString(), ranged ? u"bytes=0-1048575"_s : QString());
        QCOMPARE(headers.value("user-agent"_L1).toString(), u"PelloriaApp/2.0"_s);
    }

    // An address that can't be had (an expired public link) fails its page until the
    // viewer is opened again, without asking twice.
    void unavailableAddress() {
        auto calls = std::make_shared<int>(0);
        ViewerScreen::AddressFor expired = [calls](QString) -> QCoro::Task<QString> {
            ++*calls;
            throw ApiException(410, u"This link has expired."_s);
            co_return QString();
        };
        Viewer v(expired, {file(u"a.png"_s, 10), file(u"b.txt"_s, 10), file(u"c.zzz"_s, 3)}, 0);
        QVERIFY(v.contentAs<UnavailableView>(0));
        QCOMPARE(unavailableText(v.screen->content(0)), u"Couldn't load this file."_s);
        QVERIFY(v.screen->content(0)->findChild<QPushButton*>(u"downloadButton"_s));
        QVERIFY(!v.screen->content(0)->findChild<QPushButton*>(u"openInBrowserButton"_s));
        v.screen->goTo(2);
        v.screen->goTo(0);
        QVERIFY(v.contentAs<UnavailableView>(0));
        QCOMPARE(unavailableText(v.screen->content(0)), u"Couldn't load this file."_s);
        QCOMPARE(*calls, 3);
        v.screen->content(0)->findChild<QPushButton*>(u"downloadButton"_s)->click();
        QCOMPARE(v.downloads.size(), 1);
    }

    void notPreviewable() {
        put(u"x.zzz"_s, "?");
        Viewer v(service(), {item(u"x.zzz"_s)}, 0);
        QVERIFY(v.contentAs<UnavailableView>(0));
        QCOMPARE(unavailableText(v.screen->content(0)), u"This file can't be previewed."_s);
        QVERIFY(v.screen->content(0)->findChild<QPushButton*>(u"openInBrowserButton"_s));
    }

    // Real clips from the service over HTTPS, whose certificate only the configured CA
    // vouches for: the player reaches them through the client's own transport.
    void media() {
        // A plain-http proxy in the environment (one that is not there) must not catch the
        // player's loopback reads: the app's start-up takes it out.
        qputenv("http_proxy", "http://127.0.0.1:9");
        system_proxy::install();
        const QString dir = m_media.path();
        const auto ffmpeg = [&](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir);
            p.start(u"ffmpeg"_s, QStringList{u"-loglevel"_s, u"error"_s, u"-y"_s} + args);
            return p.waitForFinished(120'000) && p.exitCode() == 0;
        };
        QVERIFY(ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x240:rate=25"_s, u"-f"_s,
                        u"lavfi"_s, u"-i"_s, u"sine=frequency=440"_s, u"-t"_s, u"8"_s, u"-c:v"_s,
                        u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s, u"aac"_s,
                        u"-movflags"_s, u"+faststart"_s, u"clip.mp4"_s}));
        QVERIFY(ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440"_s, u"-t"_s, u"1"_s,
                        u"-c:a"_s, u"libmp3lame"_s, u"tone.mp3"_s}));
        for (const QString name : {u"clip.mp4"_s, u"tone.mp3"_s}) {
            QFile f(dir + u'/' + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            put(u"media/"_s + name, f.readAll());
        }
        put(u"media/bad.mp4"_s, QByteArray(4096, 'x'));
        Viewer v(service(), {item(u"media/clip.mp4"_s), item(u"media/tone.mp3"_s),
                             item(u"media/bad.mp4"_s)},
                 0);
        auto* video = v.contentAs<MediaView>(0);
        QVERIFY(video);
        QVERIFY(waitUntil([&] { return video->playing(); }, 30000));
        QVERIFY(waitUntil([&] { return video->position() > 300; }, 30000));
        // Moving the slider seeks, and playback goes on from there.
        QVERIFY(video->duration() >= 7000);
        video->slider()->setValue(5000);
        QVERIFY(waitUntil([&] { return video->position() >= 5000; }, 30000));
        QVERIFY(waitUntil([&] { return video->position() > 5300; }, 30000));
        QVERIFY(video->playing());
        auto* audio = v.contentAs<MediaView>(1);
        QVERIFY(audio);
        QVERIFY(audio->initialised() || waitUntil([&] { return audio->initialised(); }, 30000));
        QVERIFY(!audio->playing()); // not the current page

        // Paging away pauses at once.
        QTest::keyClick(v.screen, Qt::Key_Right);
        QVERIFY(!video->playing());
        QVERIFY(waitUntil([&] { return audio->playing(); }, 30000));
        // Played to its end and started again: from 0:00.
        QVERIFY(waitUntil([&] { return !audio->playing(); }, 30000));
        QVERIFY(audio->duration() > 0);
        audio->findChild<QAbstractButton*>(u"playButton"_s)->click();
        QVERIFY(waitUntil([&] { return audio->playing(); }, 30000));
        QVERIFY(audio->position() < 900);

        // A file the player can't open.
        QTest::keyClick(v.screen, Qt::Key_Right);
        QVERIFY(!v.screen->page(0)); // the video's page and player are released
        auto* bad = v.contentAs<MediaView>(2);
        QVERIFY(bad);
        QVERIFY(waitUntil([&] { return bad->failed(); }, 30000));
        QCOMPARE(unavailableText(bad), u"This video format can't be played in the app."_s);

        // Only https addresses reach the player: a local file given as the address does not.
        ViewerScreen::AddressFor local = [dir](QString) -> QCoro::Task<QString> {
            co_return QUrl::fromLocalFile(dir + u"/clip.mp4"_s).toString();
        };
        Viewer l(local, {file(u"clip.mp4"_s, 1)}, 0);
        QVERIFY(l.contentAs<UnavailableView>(0));
        QVERIFY(!l.screen->content(0)->findChild<MediaView*>());
    }
    // Hostile download addresses from the service: no page fetches, plays or shows them, and
    // neither "Open in browser" nor the desktop's opener is ever handed one.
    void hostileAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << u"file:///etc/passwd"_s;
        QTest::newRow("desktop entry") << u"file:///tmp/evil.desktop"_s;
        QTest::newRow("smb") << u"smb://attacker/share/payload.exe"_s;
        QTest::newRow("ms-msdt") << u"ms-msdt:/id PCWDiagnostic"_s;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s;
        QTest::newRow("data") << u"data:image/png;base64,iVBORw0KGgo="_s;
        QTest::newRow("http") << u"http://127.0.0.1:1/dl/x"_s;
        QTest::newRow("relative") << u"/dl/x?sig=1"_s;
        QTest::newRow("empty host") << u"https:///dl/x"_s;
        QTest::newRow("user info") << u"https://pelloria.app@127.0.0.1:1/dl/x"_s;
    }
    void hostileAddresses() {
        QFETCH(QString, address);
        put(u"x.zzz"_s, "?");
        QStringList opened;
        ViewerScreen::setLauncher([&opened](QUrl u) {
            opened << u.toString();
            return true;
        });
        const auto restore = qScopeGuard([] { ViewerScreen::setLauncher({}); });
        const QJsonObject answer{{"data"_L1, QJsonObject{{"url"_L1, address}}}};
        m_service.fault(QJsonObject{{"path"_L1, "/api/download"_L1},
                                    {"action"_L1, "status"_L1},
                                    {"status"_L1, 200},
                                    {"contentType"_L1, "application/json"_L1},
                                    {"body"_L1, QString::fromUtf8(QJsonDocument(answer).toJson())},
                                    {"count"_L1, 0}});
        const QString refused = safe_address::refusal(address);
        QVERIFY(!refused.isEmpty());
        Viewer v(service(), {item(u"photo.png"_s), item(u"n00.txt"_s), item(u"x.zzz"_s)}, 0);
        for (int i : {0, 1}) {
            QVERIFY(v.contentAs<UnavailableView>(i));
            QCOMPARE(unavailableText(v.screen->content(i)), refused);
            QVERIFY(!v.screen->content(i)->findChild<QPushButton*>(u"openInBrowserButton"_s));
        }
        v.screen->goTo(2);
        QVERIFY(v.contentAs<UnavailableView>(2));
        QCOMPARE(unavailableText(v.screen->content(2)), refused);
        QVERIFY(!v.screen->content(2)->findChild<QPushButton*>(u"openInBrowserButton"_s));
        QVERIFY(m_service.requests(u"/dl/"_s).isEmpty());
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(u' ')));
    }
};

QTEST_MAIN(TestViewerScreen)
#include "test_viewer_screen.moc"
