#include "devservice.h"
#include "links/links.h"
#include "service/api.h"
#include "net/config.h"
#include "service/session_store.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QDateTime>
#include <QStandardPaths>
#include <QJsonObject>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

// The host program as the desktop starts it: real processes of `pelloria` for one user
// (a private runtime, data and home folder), against a real service. A later start hands
// its link to the running instance and ends; the running one opens it once.
class TestHost : public QObject {
    Q_OBJECT
    DevService svc;
    QTemporaryDir user;
    QString fileToken;
    QString folderToken;
    QList<QProcess*> running;

    QString runtime() const { return user.filePath(u"run"_s); }
    QString support() const { return user.filePath(u"data/Pelloria/Pelloria"_s); }
    QString socketPath() const { return QDir(runtime()).filePath(u"pelloria-share-%1"_s.arg(::getuid())); }
    QString link() const {
        return u"pelloria://open?url=https://%1/s/%2"_s.arg(QUrl(svc.origin()).authority(), fileToken);
    }

    QProcess* start(const QStringList& args, bool sessionBus = false) {
        auto* p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, user.filePath(u"home"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime());
        env.insert(u"XDG_DATA_HOME"_s, user.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, user.filePath(u"config"_s));
        env.insert(u"XDG_CACHE_HOME"_s, user.filePath(u"cache"_s));
        env.insert(u"PELLORIA_SERVICE_ORIGIN"_s, svc.origin());
        env.insert(u"PELLORIA_CA_FILE"_s, svc.caFile());
        env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
        if (!sessionBus) env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
#ifdef PELLORIA_MALLOC_DEBUG
        // glibc's checking allocator: a use of freed memory aborts instead of passing.
        if (sessionBus) {
            env.insert(u"LD_PRELOAD"_s, QStringLiteral(PELLORIA_MALLOC_DEBUG));
            env.insert(u"MALLOC_CHECK_"_s, u"3"_s);
        }
#endif
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(PELLORIA_HOST_BIN), args);
        running << p;
        return p;
    }
    // A first instance is up once its channel for later starts is open.
    bool ready() { return waitUntil([&] { return QFile::exists(socketPath()); }, 60000); }
    static bool ends(QProcess* p) { return waitUntil([&] { return p->state() == QProcess::NotRunning; }, 30000); }
    qsizetype opened() { return svc.requests(u"/s/"_s + fileToken + u"/info"_s).size(); }
    void stopAll() {
        for (QProcess* p : std::as_const(running)) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
            delete p;
        }
        running.clear();
    }
    // Whether the main window (titled "Pelloria", far larger than the tray icon of the
    // same name) is mapped on the X display; none without a display to ask.
    static std::optional<bool> windowShown() {
        QProcess tree;
        tree.start(u"xwininfo"_s, {u"-root"_s, u"-tree"_s});
        if (!tree.waitForFinished(10000) || tree.exitCode() != 0) return std::nullopt;
        static const QRegularExpression row(uR"(^\s*(0x[0-9a-f]+) "Pelloria": \("pelloria" "Pelloria"\)\s+(\d+)x(\d+))"_s);
        for (const QString& line : QString::fromUtf8(tree.readAllStandardOutput()).split(u'\n')) {
            const QRegularExpressionMatch m = row.match(line);
            if (!m.hasMatch() || m.captured(2).toInt() < 400) continue;
            QProcess info;
            info.start(u"xwininfo"_s, {u"-id"_s, m.captured(1)});
            if (info.waitForFinished(10000) && info.readAllStandardOutput().contains("IsViewable")) return true;
        }
        return false;
    }

    // The tray host runs beside the test; the first instance may only go to the tray once
    // it is there.
    static void waitForTray() {
        waitUntil([] {
            QProcess tree;
            tree.start(u"xwininfo"_s, {u"-root"_s, u"-tree"_s});
            if (!tree.waitForFinished(10000) || tree.exitCode() != 0) return true; // no display
            return tree.readAllStandardOutput().contains("(\"panel\" \"trayer\")");
        }, 20000);
    }

private slots:
    void initTestCase() {
        waitForTray();
        QVERIFY(user.isValid());
        QVERIFY(QDir().mkpath(runtime()));
        QVERIFY(QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkpath(user.filePath(u"home"_s)));
        QVERIFY(svc.start());
        config::setServiceOrigin(svc.origin());
        svc.createAccount(u"ann@host.test"_s, u"pw-ann"_s);
        svc.putFile(u"ann@host.test"_s, u"notes.pdf"_s, "pdf");
        DriveItem file;
        file.key = file.path = file.name = u"notes.pdf"_s;
        const ShareLink link = runTask(Api(svc.signIn(u"ann@host.test"_s)).createShareLink(file, 0, std::nullopt));
        fileToken = link.url.mid(link.url.lastIndexOf(u'/') + 1);
        svc.putFile(u"ann@host.test"_s, u"Trip/day1.txt"_s, "day");
        DriveItem folder;
        folder.key = folder.path = u"Trip/"_s;
        folder.name = u"Trip"_s;
        folder.isFolder = true;
        const ShareLink folderLink =
            runTask(Api(svc.signIn(u"ann@host.test"_s)).createShareLink(folder, 0, std::nullopt));
        folderToken = folderLink.url.mid(folderLink.url.lastIndexOf(u'/') + 1);
    }
    void cleanup() {
        stopAll();
        svc.clearRequests();
        QFile::remove(QDir(support()).filePath(u"open-link.txt"_s));
    }

    // A later start with a link ends at once with 0; the running instance opens the link
    // once. A later start without a link brings the hidden window back.
    void secondStartHandsOver() {
        QProcess* first = start({u"--hidden"_s});
        QVERIFY(ready());
        QTest::qWait(500);
        const std::optional<bool> shownBefore = windowShown();

        QProcess* second = start({link()});
        QVERIFY(ends(second));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(waitUntil([&] { return opened() >= 1; }, 30000));
        QTest::qWait(1000);
        QCOMPARE(opened(), 1);
        QVERIFY(!QFile::exists(QDir(support()).filePath(u"open-link.txt"_s)));
        QCOMPARE(first->state(), QProcess::Running);

        // The first run named the program as the handler of "pelloria:" links.
        QFile entry(user.filePath(u"data/applications/pelloria.desktop"_s));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        QVERIFY(text.contains("\nMimeType=x-scheme-handler/pelloria;\n"));
        QVERIFY(text.contains("\nExec=\"" + QFileInfo(QStringLiteral(PELLORIA_HOST_BIN)).absoluteFilePath().toUtf8()
                              + "\" --open-link -- %u\n"));

        // Without a link: nothing handed over, the window comes to the front.
        QProcess* third = start({});
        QVERIFY(ends(third));
        QCOMPARE(third->exitCode(), 0);
        QCOMPARE(opened(), 1);
        QCOMPARE(first->state(), QProcess::Running);
        if (!shownBefore) QSKIP("no X display to look at windows");
        QCOMPARE(*shownBefore, false); // started for the tray
        QVERIFY(waitUntil([] { return windowShown() == true; }, 20000));
    }

    // A start through the link handler goes by the link alone: options written beside it
    // (another origin, another CA) change nothing, and the link opens on the real service.
    void linkHandlerIgnoresOtherOptions() {
        QProcess* first = start({u"--origin"_s, u"https://127.0.0.1:1"_s, u"--ca-file"_s, u"/nonexistent.pem"_s,
                                 u"--open-link"_s, u"--"_s, link()});
        QVERIFY(ready());
        QVERIFY(waitUntil([&] { return opened() == 1; }, 30000));
        QCOMPARE(first->state(), QProcess::Running);
    }

    // The service's own web addresses, as a browser hands them over: on the first start
    // and to the running instance through a later one.
    void webAddressesOpen() {
        const QString origin = svc.origin();
        QProcess* first = start({u"--hidden"_s, origin + u"/s/"_s + fileToken});
        QVERIFY(ready());
        QVERIFY(waitUntil([&] { return opened() == 1; }, 30000));

        QProcess* second = start({origin + u"/sf/"_s + folderToken});
        QVERIFY(ends(second));
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(waitUntil([&] { return !svc.requests(u"/sf/"_s + folderToken).isEmpty(); }, 30000));
        QCOMPARE(opened(), 1);
        QCOMPARE(first->state(), QProcess::Running);
    }

    // The tray icon's window on the X display: its centre, or none.
    static std::optional<QPoint> trayIcon() {
        QProcess tree;
        tree.start(u"xwininfo"_s, {u"-root"_s, u"-tree"_s});
        if (!tree.waitForFinished(10000) || tree.exitCode() != 0) return std::nullopt;
        static const QRegularExpression row(
            uR"("Pelloria": \("pelloria" "Pelloria"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))"_s);
        for (const QString& line : QString::fromUtf8(tree.readAllStandardOutput()).split(u'\n')) {
            const QRegularExpressionMatch m = row.match(line);
            if (!m.hasMatch() || m.captured(1).toInt() > 100) continue;
            return QPoint(m.captured(3).toInt() + m.captured(1).toInt() / 2,
                          m.captured(4).toInt() + m.captured(2).toInt() / 2);
        }
        return std::nullopt;
    }
    static bool xdotool(const QStringList& args) {
        QProcess p;
        p.start(u"xdotool"_s, args);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }

    // "Quit Pelloria", chosen in the tray's real menu by the pointer and the keyboard while
    // an auto-upload runs, brings the window with the question; Enter answers "Quit" and
    // the process ends with exit code 0.
    void quitFromTheTrayWhileUploading() {
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty() || !windowShown().has_value())
            QSKIP("needs an X display and xdotool");
        // Signed in: the session is in the user's credential store, under the app's name.
        const QString cookie = svc.signIn(u"ann@host.test"_s);
        const QString testName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(u"Pelloria"_s);
        const bool stored = runTask(session_store::write(cookie));
        QCoreApplication::setApplicationName(testName);
        if (!stored) QSKIP("no credential store in this session");
        // A backup folder whose file goes up slowly.
        const QString local = user.filePath(u"backup"_s);
        QVERIFY(QDir().mkpath(local));
        QFile big(local + u"/big.bin"_s);
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(4 * 1024 * 1024, 'b'));
        big.flush();
        QVERIFY(big.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        big.close();
        QVERIFY(QDir().mkpath(support()));
        QFile store(QDir(support()).filePath(u"auto-upload.json"_s));
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write(QJsonDocument(QJsonObject{{"folders", QJsonArray{QJsonObject{{"local", local}, {"remote", "Q"}}}},
                                              {"done", QJsonArray{}}})
                        .toJson(QJsonDocument::Compact));
        store.close();
        QVERIFY(QDir().mkpath(user.filePath(u"config/Pelloria"_s)));
        QFile prefs(user.filePath(u"config/Pelloria/Pelloria.conf"_s));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write("[General]\nupload_limit_kbps=32\n");
        prefs.close();
        auto forget = qScopeGuard([&] {
            QFile::remove(store.fileName());
            QFile::remove(prefs.fileName());
            QCoreApplication::setApplicationName(u"Pelloria"_s);
            runTask(session_store::remove());
            QCoreApplication::setApplicationName(testName);
        });

        QProcess* app = start({u"--hidden"_s}, true);
        QVERIFY(ready());
        QVERIFY(waitUntil([&] { return !svc.requests(u"/api/files"_s).isEmpty(); }, 30000));
        QTest::qWait(1000); // the bytes are moving
        QCOMPARE(app->state(), QProcess::Running);

        std::optional<QPoint> icon;
        QVERIFY(waitUntil([&] { return (icon = trayIcon()).has_value(); }, 20000));
        QVERIFY(xdotool({u"mousemove"_s, u"--sync"_s, QString::number(icon->x()), QString::number(icon->y())}));
        QVERIFY(xdotool({u"click"_s, u"3"_s}));
        QTest::qWait(700); // the menu opens under the pointer
        QVERIFY(xdotool({u"key"_s, u"Up"_s}));
        QVERIFY(xdotool({u"key"_s, u"Return"_s}));
        // Asked, not ended: the window shows the question with "Quit" focused.
        QTest::qWait(1500);
        QCOMPARE(app->state(), QProcess::Running);
        QVERIFY(windowShown().value_or(false));
        QVERIFY(xdotool({u"key"_s, u"Return"_s}));
        QVERIFY(ends(app));
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
    }

    // A killed instance leaves its socket behind; the next start is a first one all the
    // same, takes the handoff file written while none ran, and deletes it.
    void killedInstanceDoesNotBlock() {
        QProcess* first = start({});
        QVERIFY(ready());
        first->kill();
        QVERIFY(first->waitForFinished(10000));
        QVERIFY(QFile::exists(socketPath()));

        QVERIFY(Links::writeHandoff(link(), support()));
        QProcess* next = start({});
        QVERIFY(waitUntil([&] { return opened() == 1; }, 60000));
        QVERIFY(!QFile::exists(QDir(support()).filePath(u"open-link.txt"_s)));
        QCOMPARE(next->state(), QProcess::Running);

        // And it answers later starts again over a fresh socket.
        QProcess* later = start({link()});
        QVERIFY(ends(later));
        QCOMPARE(later->exitCode(), 0);
        QVERIFY(waitUntil([&] { return opened() == 2; }, 30000));
    }
};

QTEST_GUILESS_MAIN(TestHost)
#include "test_host.moc"
