#include "devservice.h"
#include "nav/nav.h"
#include "screens/files/file_list_view.h"
#include "screens/files/files_screen.h"
#include "screens/files/thumbnail_cache.h"
#include "screens/files/thumbnail_provider.h"
#include "screens/search_screen.h"
#include "screens/sharing/shared_folder_screen.h"
#include "test_util.h"
#include "ui/theme.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMutex>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPhotos = 300;

QColor colourOf(int i) {
    return QColor::fromHsv((i * 47) % 360, 190, 225);
}

QString photoKey(int i) {
    // Every third one a JPEG large enough that the decoder is asked to scale it down.
    return u"Photos/photo-%1.%2"_s.arg(i, 3, 10, QChar(u'0')).arg(i % 3 == 0 ? u"jpg" : u"png");
}

QByteArray picture(const QColor& colour, QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

QPoint leadingCentre(FileListView* list, int row) {
    const QRect r = list->visualRect(list->model()->index(row, 0));
    const ui::FileRowStyle& s = ui::st::fileRow;
    return {r.left() + FileRowDelegate::inset + s.pad + s.icon / 2,
            r.top() + (r.height() - s.icon) / 2 + s.icon / 2};
}

// The colour painted at the middle of a row's leading square.
QColor leadingColour(FileListView* list, const QImage& shot, int row) {
    return shot.pixelColor(leadingCentre(list, row));
}

// The rows painted at all (`whole`: those whose leading square's middle is in view).
QList<int> visibleRows(FileListView* list, bool whole = false) {
    QList<int> rows;
    const QRect area = list->viewport()->rect();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const bool seen = whole ? area.contains(leadingCentre(list, row))
                                : area.intersects(list->visualRect(list->model()->index(row, 0)));
        if (seen) rows << row;
    }
    return rows;
}

} // namespace

class TestThumbnails : public QObject {
    Q_OBJECT
    DevService m_service;
    QString m_cookie;
    QString m_email = u"photos@pelloria.test"_s;
    QMutex m_threadsLock;
    QSet<QThread*> m_decodeThreads;

    // The keys whose download address was asked for, in order.
    QStringList askedKeys() {
        QStringList keys;
        for (const QJsonValue& r : m_service.requests(u"/api/download"_s))
            keys << QJsonDocument::fromJson(r.toObject().value(u"body"_s).toString().toUtf8())
                        .object()
                        .value(u"fileId"_s)
                        .toString();
        return keys;
    }

    // Waits until every visible row of a photo shows that photo's colour.
    bool photosShown(FileListView* list, const QList<DriveItem>& items, QString* why) {
        const bool ok = QTest::qWaitFor(
            [&] {
                const QImage shot = list->viewport()->grab().toImage();
                for (int row : visibleRows(list, true)) {
                    const QString& key = items.at(row).key;
                    if (!key.contains(u"photo-"_s)) continue;
                    const int i = key.mid(key.indexOf(u"photo-"_s) + 6, 3).toInt();
                    if (!near(leadingColour(list, shot, row), colourOf(i))) {
                        *why = key;
                        return false;
                    }
                }
                return true;
            },
            15000);
        return ok;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_service.start());
        theme::install();
        m_service.createAccount(m_email, u"pw-123456"_s);
        for (int i = 0; i < kPhotos; ++i) {
            const bool jpeg = i % 3 == 0;
            m_service.putFile(m_email, photoKey(i),
                              picture(colourOf(i), jpeg ? QSize(1600, 1200) : QSize(90, 60),
                                      jpeg ? "JPG" : "PNG"));
        }
        // Named to sort first, so they sit among the rows on screen from the start.
        m_service.putFile(m_email, u"Photos/00-broken.jpg"_s, QByteArray(4000, '\x5a'));
        m_service.putFile(m_email, u"Photos/00-huge.png"_s,
                          QByteArray(ThumbnailProvider::kFetchLimit + 1, 'x'));
        m_service.putFile(m_email, u"Photos/00-notes.txt"_s, "notes");
        m_service.putFile(m_email, u"Photos/00-report.pdf"_s, "%PDF-1.4");
        m_cookie = m_service.signIn(m_email);
        ThumbnailProvider::setDecodeObserver([this](QThread* t) {
            const QMutexLocker lock(&m_threadsLock);
            m_decodeThreads.insert(t);
        });
    }
    void cleanupTestCase() { ThumbnailProvider::setDecodeObserver({}); }

    // The folder opens with pictures on the rows in view only; scrolling by keys brings the
    // others, the cache stays inside its budget throughout, and a damaged file is fetched
    // once and keeps its icon.
    void visibleRowsGetPicturesWithinBudget() {
        ThumbnailCache& cache = ThumbnailCache::shared();
        const qint64 tile = qint64(ui::st::fileRow.icon) * ui::st::fileRow.icon * 4;
        cache.setBudget(tile * 25); // about two screens of rows
        m_service.clearRequests();

        QWidget window;
        window.resize(900, 700);
        auto* nav = new Navigator(&window);
        nav->resize(900, 700);
        auto* files = new FilesScreen(Api(m_cookie), [] {});
        nav->push(files);
        window.show();
        files->_open(u"Photos/"_s);
        QVERIFY(QTest::qWaitFor([&] { return files->prefix() == u"Photos/"_s && !files->loading(); },
                                10000));
        FileListView* list = files->listView();
        QVERIFY(list->isVisible());
        const QList<DriveItem> items = files->items();
        QCOMPARE(items.size(), kPhotos + 4);
        QCOMPARE(items.at(0).name, u"00-broken.jpg"_s);

        QString why;
        QVERIFY2(photosShown(list, items, &why), qPrintable(why));
        QVERIFY(QTest::qWaitFor([&] { return askedKeys().contains(u"Photos/00-broken.jpg"_s); }));
        const QList<int> first = visibleRows(list);
        QVERIFY(first.size() >= 6);
        QSet<QString> onScreen;
        for (int row : first) onScreen.insert(items.at(row).key);
        for (const QString& key : askedKeys())
            QVERIFY2(onScreen.contains(key), qPrintable(key + u" was fetched before it was shown"_s));
        for (const char* never : {"Photos/00-huge.png", "Photos/00-notes.txt", "Photos/00-report.pdf"})
            QVERIFY(!askedKeys().contains(QString::fromLatin1(never)));
        // The rows far below stay untouched until they are scrolled to.
        QVERIFY(!askedKeys().contains(photoKey(kPhotos - 1)));

        // A quick flick of the wheel through rows that are gone before their turn: only the
        // rows where it stops are fetched.
        QTest::qWait(100);
        const qsizetype before = askedKeys().size();
        const QPoint at = list->viewport()->rect().center();
        for (int notch = 0; notch < 40; ++notch) {
            QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list->viewport(), &wheel);
            list->viewport()->repaint();
        }
        QVERIFY2(photosShown(list, items, &why), qPrintable(why));
        QSet<QString> landed;
        for (int row : visibleRows(list)) landed.insert(items.at(row).key);
        QVERIFY(!landed.contains(items.at(first.last()).key)); // it really moved on
        for (const QString& key : askedKeys().mid(before))
            QVERIFY2(landed.contains(key), qPrintable(key + u" was fetched after it left"_s));

        // To the end and back to the top a page at a time, by keys, as a user scrolls.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_End);
        QVERIFY2(photosShown(list, items, &why), qPrintable(why));
        QVERIFY(askedKeys().contains(photoKey(kPhotos - 1)));
        QVERIFY(cache.cost() <= cache.budget());
        int pages = 0;
        while (!visibleRows(list).contains(0) && pages++ < 200) {
            QTest::keyClick(list, Qt::Key_PageUp);
            QVERIFY2(photosShown(list, items, &why), qPrintable(why));
            QVERIFY2(cache.cost() <= cache.budget(),
                     qPrintable(u"%1 of %2 bytes"_s.arg(cache.cost()).arg(cache.budget())));
        }
        QVERIFY(visibleRows(list).contains(0));
        // Paging through the whole folder fetched far more pictures than the budget holds.
        const QStringList asked = askedKeys();
        QVERIFY(QSet<QString>(asked.begin(), asked.end()).size() > cache.count() + 100);

        // Painted again and again, the damaged file was fetched only the first time, and
        // keeps its kind icon; the one over the bound was never fetched.
        for (int i = 0; i < 3; ++i) list->viewport()->repaint();
        QTest::qWait(50);
        QCOMPARE(askedKeys().count(u"Photos/00-broken.jpg"_s), 1);
        QVERIFY(!askedKeys().contains(u"Photos/00-huge.png"_s));
        const QImage shot = list->viewport()->grab().toImage();
        for (int i = 0; i < kPhotos; ++i)
            QVERIFY(!near(leadingColour(list, shot, 0), colourOf(i)));

        const QMutexLocker lock(&m_threadsLock);
        QVERIFY(!m_decodeThreads.isEmpty());
        QVERIFY(!m_decodeThreads.contains(QApplication::instance()->thread()));
        cache.setBudget(ThumbnailCache::kDefaultBudget);
    }

    // A file replaced by a new version shows the new picture after a refresh.
    void newVersionShowsAnew() {
        const QString key = u"Photos/photo-001.png"_s;
        QWidget window;
        window.resize(900, 700);
        auto* nav = new Navigator(&window);
        nav->resize(900, 700);
        auto* files = new FilesScreen(Api(m_cookie), [] {});
        nav->push(files);
        window.show();
        files->_open(u"Photos/"_s);
        QVERIFY(QTest::qWaitFor([&] { return files->prefix() == u"Photos/"_s && !files->loading(); },
                                10000));
        FileListView* list = files->listView();
        const auto rowOf = [&] {
            for (int row = 0; row < files->items().size(); ++row)
                if (files->items().at(row).key == key) return row;
            return -1;
        };
        const auto shows = [&](const QColor& c) {
            return QTest::qWaitFor(
                [&] {
                    const int row = rowOf();
                    return row >= 0 && near(leadingColour(list, list->viewport()->grab().toImage(), row), c);
                },
                10000);
        };
        QVERIFY(shows(colourOf(1)));

        const QColor fresh(20, 30, 200);
        m_service.putFile(m_email, key, picture(fresh, QSize(90, 60), "PNG"));
        QTest::keyClick(files, Qt::Key_F5);
        QVERIFY(shows(fresh));
        m_service.putFile(m_email, key, picture(colourOf(1), QSize(90, 60), "PNG"));
    }

    // A folder another user shared holds a file under the same key as one of the user's
    // own, with other content: its list fetches from the owner's drive, so each list shows
    // its own drive's picture.
    void sharedFolderShowsItsOwnersPictures() {
        const QString ownerEmail = u"olive@pelloria.test"_s;
        const QString ownerId = m_service.createAccount(ownerEmail, u"pw-owner"_s, u"Olive"_s);
        const QColor theirs(240, 20, 20);
        m_service.putFile(ownerEmail, photoKey(1), picture(theirs, QSize(90, 60), "PNG"));
        const QString owner = m_service.signIn(ownerEmail);
        DriveItem folder;
        folder.key = folder.path = u"Photos/"_s;
        folder.name = u"Photos"_s;
        folder.isFolder = true;
        (void)runTask(Api(owner).invite(folder, {m_email}, u"viewer"_s));
        const QList<SharedWithMe> shared = runTask(Api(m_cookie).sharedWithMe());
        QCOMPARE(shared.size(), 1);

        QWidget window;
        window.resize(900, 700);
        auto* nav = new Navigator(&window);
        nav->resize(900, 700);
        auto* files = new FilesScreen(Api(m_cookie), [] {});
        nav->push(files);
        window.show();
        files->_open(u"Photos/"_s);
        QVERIFY(QTest::qWaitFor([&] { return files->prefix() == u"Photos/"_s && !files->loading(); },
                                10000));
        const auto shows = [](FileListView* list, const QList<DriveItem>& items, const QColor& c) {
            return QTest::qWaitFor(
                [&] {
                    for (int row = 0; row < items.size(); ++row)
                        if (items.at(row).key == photoKey(1))
                            return near(leadingColour(list, list->viewport()->grab().toImage(), row),
                                        c);
                    return false;
                },
                10000);
        };
        QVERIFY(shows(files->listView(), files->items(), colourOf(1)));

        auto* theirFolder = new SharedFolderScreen(Api(m_cookie).asOwner(ownerId), shared.first());
        nav->push(theirFolder);
        QVERIFY(QTest::qWaitFor([&] { return theirFolder->items().has_value(); }, 10000));
        QVERIFY(shows(theirFolder->listView(), *theirFolder->items(), theirs));
    }

    // Search results use the same rows, and so the same pictures.
    void searchResultsShowPictures() {
        QWidget window;
        window.resize(900, 700);
        auto* nav = new Navigator(&window);
        nav->resize(900, 700);
        auto* search = new SearchScreen(Api(m_cookie));
        nav->push(search);
        window.show();
        auto* field = search->findChild<QLineEdit*>();
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, u"photo-01"_s);
        FileListView* list = search->listView();
        QVERIFY(QTest::qWaitFor([&] { return list->isVisible() && list->model()->rowCount() == 10; },
                                10000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage shot = list->viewport()->grab().toImage();
                for (int row : visibleRows(list, true)) {
                    const QString name = list->model()->index(row, 0).data().toString();
                    if (!near(leadingColour(list, shot, row), colourOf(name.mid(6, 3).toInt())))
                        return false;
                }
                return !visibleRows(list).isEmpty();
            },
            10000));
    }
};

QTEST_MAIN(TestThumbnails)
#include "test_thumbnails.moc"
