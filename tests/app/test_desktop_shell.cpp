#include "desktop/autostart.h"
#include "desktop/desktop_sync.h"
#include "shell/desktop_shell.h"
#include "test_util.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

// The tray and window behaviour on a real X display with a tray host (trayer), the
// fallback where there is no tray, and start with the system.
class TestDesktopShell : public QObject {
    Q_OBJECT
    QTemporaryDir config;
    // Owned here; the shell only gets the raw pointer, so a window must stay alive until the shell
    // has been reset.
    std::unique_ptr<QWidget> window;
    int quits = 0;

    DesktopShell* shell() { return DesktopShell::instance(); }
    // The quit callback only counts, so choosing Quit in a test leaves the test process running.
    void start(const QStringList& args) {
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        shell()->init(window.get(), args);
        shell()->setQuit([this] { ++quits; });
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // The tray host starts beside the test; it is there once the platform says so.
        QVERIFY2(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30'000),
                 "no tray host on this display");
    }
    void cleanup() {
        shell()->_reset();
        DesktopShell::_setTrayAvailable({});
        DesktopShell::_setTrayTimings({});
        window.reset();
    }

    void hiddenStartGoesToTheTray() {
        start({u"--hidden"_s});
        QVERIFY(shell()->hasTray());
        QVERIFY(shell()->tray()->isVisible());
        QVERIFY(!window->isVisible());
        QVERIFY(shell()->hidden());
        QVERIFY(shell()->trimTimerRunning());
        QVERIFY(waitUntil([&] { return shell()->trims() == 1; }, 15'000));
        QVERIFY(!window->isVisible());
    }

    void closeHidesAndTheTrayOpens() {
        start({});
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->close();
        window->close(); // twice: still one periodic trim timer
        QVERIFY(!window->isVisible());
        QVERIFY(shell()->hidden());
        int trimTimers = 0;
        for (QTimer* t : shell()->findChildren<QTimer*>())
            trimTimers += t->interval() == 300'000;
        QCOMPARE(trimTimers, 1);

        emit shell()->tray()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(!shell()->hidden());
        QVERIFY(!shell()->trimTimerRunning());
        QCOMPARE(shell()->trims(), 0); // shown again before the trim was due
    }

    void trayMenu() {
        start({u"--hidden"_s});
        QStringList labels;
        for (QAction* a : shell()->menu()->actions())
            labels << (a->isSeparator() ? u"-"_s : a->text());
        QCOMPARE(labels, (QStringList{u"Open Pelloria"_s, u"Check auto-upload folders now"_s,
                                      u"Pause backup"_s, u"-"_s, u"Quit Pelloria"_s}));
        shell()->menu()->actions().first()->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        shell()->menu()->actions().last()->trigger();
        QVERIFY(waitUntil([&] { return quits == 1; }, 5'000));
        QVERIFY(!shell()->hasTray());
        QVERIFY(!window->isVisible());
    }

    // The tray icon's own window, right-clicked, pops up the real menu; the keys choose its
    // last item. The shell may not free the menu while the menu is still delivering that
    // choice (the test runs under a checking allocator and in the sanitizer build).
    void quitThroughTheRealMenu() {
        start({u"--hidden"_s});
        QWidget* icon = nullptr;
        QVERIFY(waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("QSystemTrayIconSys") && w->isVisible()) icon = w;
            return icon != nullptr;
        }, 10'000));
        QTest::mouseClick(icon, Qt::RightButton, {}, QPoint(4, 4));
        QMenu* menu = shell()->menu();
        QVERIFY(menu);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::keyClick(menu, Qt::Key_Up);
        QCOMPARE(menu->activeAction()->text(), u"Quit Pelloria"_s);
        QTest::keyClick(menu, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return quits == 1; }, 5'000));
        QTest::qWait(200); // the menu's own teardown runs on
        QVERIFY(!shell()->hasTray());
        QVERIFY(!window->isVisible());
    }

    // Without a tray, hiding would leave no way back: "--hidden" shows the window and
    // closing it closes it for real.
    void withoutATrayTheWindowIsAWindow() {
        DesktopShell::_setTrayTimings({50, 500});
        DesktopShell::_setTrayAvailable([] { return false; });
        start({u"--hidden"_s});
        QVERIFY(!shell()->hasTray());
        QTest::qWait(200); // a panel may still come
        QVERIFY(!window->isVisible());
        QVERIFY(waitUntil([&] { return window->isVisible(); }, 5000));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->close()); // accepted: the application quits as with any last window
        QVERIFY(!window->isVisible());
        QVERIFY(!shell()->hidden());
        QVERIFY(QApplication::quitOnLastWindowClosed());
    }

    // A tray host that starts after the app gets the icon; one that goes away gives the
    // hidden window back. At login the panel may come only after a "--hidden" start: the
    // window stays hidden while it may still come.
    void followsTheTray() {
        DesktopShell::_setTrayTimings({50, 1500});
        bool tray = false;
        DesktopShell::_setTrayAvailable([&tray] { return tray; });
        start({u"--hidden"_s});
        QTest::qWait(300);
        QVERIFY(!shell()->hasTray());
        QVERIFY(!window->isVisible());
        tray = true;
        QVERIFY(waitUntil([&] { return shell()->hasTray() && shell()->tray()->isVisible(); }, 5000));
        QVERIFY(shell()->hidden());
        QTest::qWait(1700); // past the wait for a panel: still in the tray
        QVERIFY(!window->isVisible());
        QVERIFY(!QApplication::quitOnLastWindowClosed());

        tray = false;
        QVERIFY(waitUntil([&] { return !shell()->hasTray(); }, 5000));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(!shell()->hidden());
        QVERIFY(QApplication::quitOnLastWindowClosed());
    }

    void startWithTheSystem() {
        // The system is asked off the UI thread (on Windows "reg" may take seconds): the
        // answer is not there before the caller's loop runs again.
        QCoro::Task<bool> pending = DesktopSync::startsWithWindows();
        QVERIFY(!pending.isReady());
        QVERIFY(!QCoro::waitFor(std::move(pending)));
        QCoro::waitFor(DesktopSync::setStartWithWindows(true));
        QVERIFY(QCoro::waitFor(DesktopSync::startsWithWindows()));
        QFile entry(config.filePath(u"autostart/pelloria.desktop"_s));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY(text.contains(u"Exec=\""_s + QCoreApplication::applicationFilePath() +
                              u"\" --hidden\n"_s));
        entry.close();

        // Switched off in the desktop's own settings: not started.
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(text.toUtf8() + "Hidden=true\n");
        entry.close();
        QVERIFY(!QCoro::waitFor(DesktopSync::startsWithWindows()));

        QCoro::waitFor(DesktopSync::setStartWithWindows(false));
        QVERIFY(!entry.exists());
        QVERIFY(!QCoro::waitFor(DesktopSync::startsWithWindows()));
    }

    void execLine_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << u"/opt/pelloria/pelloria"_s
                               << u"\"/opt/pelloria/pelloria\" --hidden"_s;
        QTest::newRow("space") << u"/home/a b/pelloria"_s << u"\"/home/a b/pelloria\" --hidden"_s;
        // The program is /x/$a`b"c\d%e. Desktop entries escape twice, once for the quoted argument
        // and once for the string value: $, ` and " each get two backslashes in front, the single
        // backslash becomes four, and % is doubled so that it isn't read as a field code.
        QTest::newRow("reserved") << u"/x/$a`b\"c\\d%e"_s
                                  << u"\"/x/\\\\$a\\\\`b\\\\\"c\\\\\\\\d%%e\" --hidden"_s;
    }
    void execLine() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(autostart::execLine(program), exec);
    }
};

QTEST_MAIN(TestDesktopShell)
#include "test_desktop_shell.moc"
