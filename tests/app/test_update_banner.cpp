/*
 * Each test shows a real FilesScreen, lets the update check read a version.json published on a
 * local DevService, then clicks the banner's buttons and looks at what follows. The banner is fed
 * through process-wide state, the offer in UpdateCheck::available() and the percentage in
 * Engine::updateProgress(), so tests can also set either one directly. That state outlives a
 * screen, which is why init() and cleanup() reset it around each test. Replacements for the
 * browser and the installer steps record calls instead of acting on the machine.
 */
#include "devservice.h"
#include "engine.h"
#include "screens/files/files_screen.h"
#include "screens/files/update_banner.h"
#include "test_util.h"
#include "desktop/installer.h"
#include "widgets/ui.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The update banner on the files screen, driven like a user: it appears after a check finds
// a newer build, shows the download's progress, falls back to the browser when the update
// cannot run, and goes away when dismissed.
class TestUpdateBanner : public QObject {
    Q_OBJECT

    DevService svc;
    QString cookie;
    QTemporaryDir updateDir;
    QList<QUrl> opened;
    std::unique_ptr<FilesScreen> files;
    int starts = 0;

    // Truncating lets a test publish the same name again. The file closes when `f` goes out of
    // scope, so the bytes are on disk before the caller's next request.
    void publish(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(svc.dataDir() + u"/downloads"_s);
        QFile f(svc.dataDir() + u"/downloads/"_s + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Looked up on each call because init() builds a new screen, and with it a new banner, for
    // each test.
    UpdateBanner* banner() const { return files->findChild<UpdateBanner*>(); }
    QString installer() const { return svc.origin() + u"/downloads/Pelloria-Setup.exe"_s; }

    // A check that finds build 114 on the service while 113 runs.
    void offer(UpdateCheck::Flavour flavour = UpdateCheck::Flavour::Windows) {
        UpdateCheck::_setFlavour(flavour);
        publish(u"version.json"_s, QJsonDocument(QJsonObject{{"windows", "/downloads/Pelloria-Setup.exe"},
                                                             {"windowsBuild", 114},
                                                             {"linux", "/download"},
                                                             {"linuxBuild", 114}})
                                       .toJson());
        runTask(UpdateCheck::run());
        QVERIFY(UpdateCheck::available().value());
    }

private slots:
    void initTestCase() {
        QVERIFY(svc.start());
        QVERIFY(updateDir.isValid());
        svc.createAccount(u"ann@pelloria.test"_s, u"pw-123456"_s);
        cookie = svc.signIn(u"ann@pelloria.test"_s);
        // One below the 114 that offer() publishes, so the check counts it as newer.
        UpdateCheck::_setRunningBuild(113);
        Desktop::_setUpdateFolder(updateDir.path());
        UpdateBanner::setBrowser([this](const QUrl& url) { opened << url; });
    }
    void init() {
        opened.clear();
        starts = 0;
        // Drops the previous test's offer before the new screen exists; offeredAndDismissed relies
        // on starting with a hidden banner.
        UpdateCheck::_reset();
        files = std::make_unique<FilesScreen>(Api(cookie), [] {});
        files->resize(900, 700);
        files->show();
        // isVisible() is true only when the ancestors are shown too, so the window has to be up
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(files.get()));
    }
    void cleanup() {
        // The screen goes first, so the resets below no longer reach its widgets.
        files.reset();
        svc.clearFaults();
        svc.clearRequests();
        Desktop::_setUpdateHooks({});
        Engine::updateProgress().set(std::nullopt);
    }

    void offeredAndDismissed() {
        QVERIFY(banner());
        QVERIFY(!banner()->isVisible());
        offer();
        QTRY_VERIFY(banner()->isVisible());
        // At the top of the screen's content, below the top bar.
        QVERIFY(banner()->mapTo(files.get(), QPoint(0, 0)).y() <
                files->body()->mapTo(files.get(), QPoint(0, 0)).y());
        QVERIFY(banner()->updateButton()->isVisible());
        QVERIFY(banner()->findChildren<QLabel*>().size() >= 2);
        QTest::mouseClick(banner()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!banner()->isVisible());
        // The second check finds build 114 again; a dismissed offer must not come back with it.
        runTask(UpdateCheck::run());
        QVERIFY(!banner()->isVisible());
    }

    void progressTexts_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("determinate");
        // -1 means a download of unknown size, so the text carries no percentage.
        QTest::newRow("size unknown") << -1 << u"Downloading update…"_s << false;
        QTest::newRow("started") << 0 << u"Downloading update… 0%"_s << true;
        QTest::newRow("part way") << 42 << u"Downloading update… 42%"_s << true;
    }
    void progressTexts() {
        QFETCH(int, value);
        QFETCH(QString, text);
        offer();
        // Set without any download running: the banner follows the value alone, and std::nullopt
        // below brings the button back.
        Engine::updateProgress().set(value);
        QCOMPARE(banner()->progressText(), text);
        QVERIFY(!banner()->updateButton()->isVisible());
        Engine::updateProgress().set(std::nullopt);
        QVERIFY(banner()->updateButton()->isVisible());
        QCOMPARE(banner()->progressText(), QString());
    }

    // "Update now" downloads; a refused installer is deleted, never started, and the user
    // is sent to the browser with "Update now" offered again.
    void refusedInstallerFallsBackToBrowser() {
        publish(u"Pelloria-Setup.exe"_s, QByteArray(512 * 1024, 'x'));
        // The hooks are positional: judge the installer, start it, end the process. The first
        // refuses whatever path it gets, so the other two must not run.
        Desktop::_setUpdateHooks({[](const QString&) {
                                      installer_trust::Report unsigned_;
                                      unsigned_.result = installer_trust::Result::NotSigned;
                                      return unsigned_;
                                  },
                                  [this](const QString&, const QStringList&) {
                                      ++starts;
                                      return true;
                                  },
                                  [] { QFAIL("the process must not end"); }});
        offer();
        // Holding the answer for 1.5 s keeps the banner at 0% long enough for the polling check
        // below to see it.
        svc.fault({{"path", "/downloads/Pelloria-Setup.exe"}, {"action", "delay"}, {"delayMs", 1500}});
        QTest::mouseClick(banner()->updateButton(), Qt::LeftButton);
        QTRY_COMPARE(banner()->progressText(), u"Downloading update… 0%"_s);
        QVERIFY(!banner()->updateButton()->isVisible());
        // The wait has to cover the delay, the download and the refusal, hence 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty(), 20000);
        QCOMPARE(opened, QList<QUrl>{QUrl(svc.origin() + u"/download"_s)});
        QVERIFY(banner()->updateButton()->isVisible());
        QVERIFY(banner()->problemText().contains(u"the installer is not signed"_s));
        QVERIFY(banner()->problemText().contains(u"deleted"_s));
        QCOMPARE(starts, 0);
        QVERIFY(!QFile::exists(updateDir.filePath(u"Pelloria-Setup.exe"_s)));
    }

    void browserOnlyCases_data() {
        QTest::addColumn<int>("flavour");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expectOpened");
        QTest::newRow("download page on linux") << int(UpdateCheck::Flavour::Linux) << QString() << u"/download"_s;
        QTest::newRow("installer on another host")
            << int(UpdateCheck::Flavour::Windows) << u"https://elsewhere.test/Setup.exe"_s
            << u"/download"_s;
    }
    void browserOnlyCases() {
        QFETCH(int, flavour);
        QFETCH(QString, address);
        QFETCH(QString, expectOpened);
        offer(UpdateCheck::Flavour(flavour));
        if (!address.isEmpty()) {
            // Changes only the address in a copy of the offer, so the build stays 114 and the
            // banner still shows it.
            AppUpdate moved = *UpdateCheck::available().value();
            moved.url = address;
            UpdateCheck::available().set(moved);
        }
        QTest::mouseClick(banner()->updateButton(), Qt::LeftButton);
        QTRY_COMPARE(opened.size(), 1);
        // A leading slash means a path on the service: "/download" becomes its origin plus
        // "/download", even when the offer named another host.
        const QUrl expected = expectOpened.startsWith(u'/') ? QUrl(svc.origin() + expectOpened) : QUrl(expectOpened);
        QCOMPARE(opened.first(), expected);
        QVERIFY(banner()->updateButton()->isVisible());
        // The browser takes over before any download, so the installer is never requested.
        QCOMPARE(svc.requests(u"/downloads/Pelloria-Setup.exe"_s).size(), 0);
    }
};

// The Q_OBJECT class is declared in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestUpdateBanner)
#include "test_update_banner.moc"
