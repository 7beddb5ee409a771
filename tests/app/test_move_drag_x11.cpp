/*
 * Drags rows of the files screen with xdotool and checks on the service where the dragged item
 * ended up. Each data row runs pointerDrag with a new account and window: it opens Inbox, works
 * out screen positions, starts the pointer's path as a separate process and keeps the event loop
 * running until that process ends. The result is then read from a new listing, and the screen is
 * checked for a leftover drop mark or an opened folder.
 */
#include "devservice.h"
#include "nav/nav.h"
#include "screens/files/file_list_model.h"
#include "screens/files/file_list_view.h"
#include "screens/files/files_screen.h"
#include "service/session.h"
#include "test_util.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

// Rows dragged with a real pointer on a real X display (Xvfb, xdotool): the platform's own
// drag loop, with its drag events, its drop and its Escape, moves the file or leaves it.
class TestMoveDragX11 : public QObject {
    Q_OBJECT
    DevService m_service;
    // Numbers the accounts, dragger1 onwards. A drop really moves files on the shared service, so
    // each data row needs an untouched set.
    int m_accounts = 0;

private slots:
    void initTestCase() {
        QVERIFY(m_service.start());
        theme::install();
    }

    void pointerDrag_data() {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target"); // a row's name, or the label of a crumb
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QString>("landsAs"); // the dragged item's key afterwards
        QTest::newRow("up onto a folder row") << u"report.pdf"_s << u"Trips"_s << false
                                              << u"Inbox/Trips/report.pdf"_s;
        // Down from the top of the list: a drag, not a pull to refresh.
        QTest::newRow("folder down onto a folder") << u"Albums"_s << u"Trips"_s << false
                                                   << u"Inbox/Trips/Albums/"_s;
        // The first crumb stands for the root of the drive, so the key loses its Inbox/ prefix.
        QTest::newRow("onto a crumb") << u"report.pdf"_s << u"My files"_s << false << u"report.pdf"_s;
        QTest::newRow("Escape") << u"report.pdf"_s << u"Trips"_s << true << u"Inbox/report.pdf"_s;
    }
    void pointerDrag() {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(bool, escape);
        QFETCH(QString, landsAs);
        const QString email = u"dragger%1@pelloria.test"_s.arg(++m_accounts);
        m_service.createAccount(email, u"pw-123456"_s);
        // Three keys give Inbox exactly three entries, report.pdf, Trips and Albums, which is the
        // count the wait below looks for.
        for (const char* key : {"Inbox/report.pdf", "Inbox/Trips/day1.txt", "Inbox/Albums/a.jpg"})
            m_service.putFile(email, QString::fromLatin1(key), key);
        const QString cookie = m_service.signIn(email);
        Desktop::_setCookie(cookie);

        QWidget window;
        window.setGeometry(0, 0, 800, 600);
        auto* nav = new Navigator(&window);
        nav->resize(800, 600);
        auto* files = new FilesScreen(Api(cookie), [] {});
        nav->push(files);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        files->_open(u"Inbox/"_s);
        QVERIFY(waitUntil([&] {
            return files->prefix() == u"Inbox/"_s && !files->loading() && files->items().size() == 3;
        }));
        QTest::qWait(300); // the window settles where the X server put it

        FileListView* list = files->listView();
        // Gives the middle of the named row in screen coordinates, taking a position in the
        // model's items as the row number. An unknown name gives a null point, which the check
        // before the drag turns into a failure.
        auto rowCentre = [&](const QString& name) {
            const QList<DriveItem>& items = list->fileModel()->items();
            for (int i = 0; i < items.size(); ++i)
                if (items.at(i).name == name)
                    return list->viewport()->mapToGlobal(list->visualRect(list->model()->index(i, 0)).center());
            return QPoint();
        };
        QWidget* crumb = nullptr;
        // `target` is first tried as a crumb label; if no crumb has that text, `crumb` stays null
        // and the target is looked up as a row.
        for (QWidget* c : files->crumbs()->findChildren<QWidget*>(u"crumb"_s))
            if (qobject_cast<QAbstractButton*>(c)->text() == target) crumb = c;
        const QPoint from = rowCentre(dragged);
        const QPoint to = crumb ? crumb->mapToGlobal(crumb->rect().center()) : rowCentre(target);
        QVERIFY(!from.isNull() && !to.isNull());

        // The pointer's whole path runs in one xdotool, while the app sits in its drag loop.
        QStringList steps{u"mousemove"_s, QString::number(from.x()), QString::number(from.y()),
                          u"mousedown"_s, u"1"_s, u"sleep"_s, u"0.2"_s,
                          u"mousemove"_s, QString::number(from.x()), QString::number(from.y() + 24),
                          u"sleep"_s, u"0.2"_s,
                          u"mousemove"_s, QString::number(to.x()), QString::number(to.y()),
                          u"sleep"_s, u"0.2"_s,
                          u"mousemove"_s, QString::number(to.x() + 1), QString::number(to.y() + 1),
                          u"sleep"_s, u"0.4"_s};
        // Escape comes while the button is still down over the target, so it ends a running drag.
        // The mouseup that follows is then an ordinary release, which must not open the row
        // beneath it.
        if (escape) steps << u"key"_s << u"Escape"_s << u"sleep"_s << u"0.2"_s;
        steps << u"mouseup"_s << u"1"_s;
        QProcess pointer;
        pointer.start(u"xdotool"_s, steps);
        bool lit = false;
        QVERIFY(waitUntil([&] {
            // The mark is gone again once the drag is over, so `lit` keeps the first sighting. A
            // row shows it through dropRow, a crumb through its dropTarget property.
            lit = lit || list->dropRow() >= 0 || (crumb && crumb->property("dropTarget").toBool());
            return pointer.state() == QProcess::NotRunning;
        }, 15000));
        QCOMPARE(pointer.exitCode(), 0);
        QVERIFY2(lit, "the target was drawn as one while the pointer was over it");

        // Cuts the key down to its parent folder. Searching from -2 skips a folder's own trailing
        // slash: Inbox/Trips/Albums/ gives Inbox/Trips/. For report.pdf no slash is found, so -1 +
        // 1 leaves an empty prefix, the root.
        const QString folder = landsAs.left(landsAs.lastIndexOf(u'/', -2) + 1);
        QVERIFY(waitUntil([&] {
            for (const DriveItem& i : runTask(Api(cookie).list(folder)))
                if (i.key == landsAs) return true;
            return false;
        }, 10000));
        // After Escape the file is where it always was, so the wait above succeeds at once. The
        // pause gives a wrongly started move time to show in the Trips listing below.
        QTest::qWait(escape ? 500 : 0);
        QCOMPARE(list->dropRow(), -1);
        QCOMPARE(files->prefix(), u"Inbox/"_s); // the release opened nothing
        if (escape) {
            QStringList keys;
            for (const DriveItem& i : runTask(Api(cookie).list(u"Inbox/Trips/"_s)))
                keys << i.key;
            QCOMPARE(keys, QStringList{u"Inbox/Trips/day1.txt"_s});
        }
    }
};

QTEST_MAIN(TestMoveDragX11)
#include "test_move_drag_x11.moc"
