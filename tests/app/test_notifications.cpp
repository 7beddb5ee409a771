// Notices about transfers while the window is in the tray: the batch rules, the desktop's
// notification service (a stand-in on the test's own session bus, as the desktop's would be),
// and the whole path from a real download of the stand-in service to the notice and the icon.
#include "desktop/transfer_notices.h"
#include "devservice.h"
#include "service/api.h"
#include "shell/desktop_notifier.h"
#include "shell/desktop_shell.h"
#include "transfers/downloads.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using namespace transfer_notices;

Q_DECLARE_METATYPE(QList<transfer_notices::Notice>)

namespace {

// What a desktop's notification daemon receives.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The arguments the tests look at, with the id that was given back to the caller.
    struct Call {
        QString app, icon, summary, body;
        QStringList actions;
        uint id;
    };
    // In order of arrival. One service serves the whole run, so tests clear this before counting.
    QList<Call> calls;

public slots:
    // Exported on the bus as it stands, so the parameter types and their order must follow the
    // notification standard. The unnamed ones are the id to replace, the hints and the timeout.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        // Ids start at 41 and go up by one with each call; clearing `calls` starts them again.
        // They are never 0, which the standard does not allow as an id.
        const uint id = uint(calls.size()) + 41;
        calls.append({app, icon, summary, body, actions, id});
        return id;
    }
    // Announces "actions", so a client that asks first knows it may offer a button.
    QStringList GetCapabilities() { return {u"actions"_s, u"body"_s}; }
};

// Without a name the id serves as the name, so up(u"a"_s, R) is a file called "a".
UploadLook up(const QString& id, const QString& state, const QString& name = {}, const QString& error = {},
              bool cancelled = false) {
    return {id, state, name.isEmpty() ? id : name, error, cancelled};
}

// The path is made from the name, so a download whose name changes between looks changes its path
// too.
DownloadLook down(quintptr id, DownloadPhase phase, const QString& name, const QString& error = {}) {
    return {id, phase, name, u"/home/u/Downloads/Pelloria/"_s + name, error};
}

// What Tracker::update() is given at one moment. backedUp is a running total, not the number since
// the last look: a backup of three files goes 0, 1, 3.
struct Look {
    QList<UploadLook> uploads;
    QList<DownloadLook> downloads;
    int backedUp = 0;
};

bool waitUntil(const std::function<bool()>& done, int ms = 20'000) { return QTest::qWaitFor(done, ms); }

} // namespace

class TestNotifications : public QObject {
    Q_OBJECT
    NotificationService service;
    QTemporaryDir dir;

private slots:
    // The object is registered before the name, so it is there as soon as the name can be called.
    // Registering the name fails if another program on this bus already holds it.
    void initTestCase() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "the test needs its session bus (scripts/test-session)");
        QVERIFY(bus.registerObject(u"/org/freedesktop/Notifications"_s, &service, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(u"org.freedesktop.Notifications"_s));
    }

    // Nearly all the rows start with an empty look, because the first look only sets the baseline.
    // After that each look repeats the transfers already ended, as a list that keeps them would.
    void batches_data() {
        QTest::addColumn<QList<Look>>("looks");
        QTest::addColumn<QList<Notice>>("expected"); // over all the looks
        const auto R = u"RUNNING"_s, E = u"ENQUEUED"_s, S = u"SUCCEEDED"_s, F = u"FAILED"_s;
        // The total rises by three along with three successes, which makes it "backed up". With
        // several files the body stays empty; a single file is named there.
        QTest::newRow("a backup of three files is one notice")
            << QList<Look>{{}, {{up(u"a"_s, R), up(u"b"_s, E), up(u"c"_s, E)}, {}, 0},
                           {{up(u"a"_s, S), up(u"b"_s, R), up(u"c"_s, E)}, {}, 1},
                           {{up(u"a"_s, S), up(u"b"_s, S), up(u"c"_s, S)}, {}, 3}}
            << QList<Notice>{{u"3 files backed up"_s, {}, {}, false}};
        // backedUp stays at 0, and that alone turns the wording from "backed up" into "uploaded".
        QTest::newRow("an upload by hand")
            << QList<Look>{{}, {{up(u"1"_s, R, u"photo.jpg"_s)}, {}, 0}, {{up(u"1"_s, S, u"photo.jpg"_s)}, {}, 0}}
            << QList<Notice>{{u"1 file uploaded"_s, u"photo.jpg"_s, {}, false}};
        // A failure takes the title and sets the last field, while the success in the same batch
        // moves to the body's second line.
        QTest::newRow("a failure is told with its reason")
            << QList<Look>{{},
                           {{up(u"1"_s, R, u"big.iso"_s), up(u"2"_s, R)}, {}, 0},
                           {{up(u"1"_s, F, u"big.iso"_s, u"Upload failed (413)"_s), up(u"2"_s, S)}, {}, 0}}
            << QList<Notice>{{u"big.iso could not be uploaded"_s, u"Upload failed (413)\n1 file uploaded."_s, {}, true}};
        // The state is FAILED here too; only the cancelled flag keeps it from being told.
        QTest::newRow("a cancel is the user's own doing")
            << QList<Look>{{}, {{up(u"1"_s, R)}, {}, 0}, {{up(u"1"_s, F, u"x"_s, u"Cancelled"_s, true)}, {}, 0}}
            << QList<Notice>{};
        // The upload is never seen running. Being absent from the look before is enough to make it
        // news.
        QTest::newRow("started and ended between two looks")
            << QList<Look>{{}, {{up(u"1"_s, S, u"tiny.txt"_s)}, {}, 1}}
            << QList<Notice>{{u"1 file backed up"_s, u"tiny.txt"_s, {}, false}};
        QTest::newRow("what ended before the first look is not news")
            << QList<Look>{{{up(u"old"_s, S), up(u"bad"_s, F, u"bad"_s, u"no"_s)}, {down(7, DownloadPhase::Saved, u"a"_s)}, 4},
                           {{up(u"old"_s, S), up(u"bad"_s, F, u"bad"_s, u"no"_s)}, {down(7, DownloadPhase::Saved, u"a"_s)}, 4}}
            << QList<Notice>{};
        // The name and path come from the final look: it starts as "hello.txt" and is saved as
        // "hello (1).txt".
        QTest::newRow("a saved download can be shown")
            << QList<Look>{{}, {{}, {down(1, DownloadPhase::Active, u"hello.txt"_s)}, 0},
                           {{}, {down(1, DownloadPhase::Saved, u"hello (1).txt"_s)}, 0}}
            << QList<Notice>{{u"Saved hello (1).txt"_s, u"In your download folder"_s,
                              u"/home/u/Downloads/Pelloria/hello (1).txt"_s, false}};
        // The third look has a failure while b.bin still runs. Both results end up in one notice,
        // so it can't go out before the batch is over.
        QTest::newRow("downloads end together, one failed")
            << QList<Look>{{},
                           {{}, {down(1, DownloadPhase::Active, u"a.bin"_s), down(2, DownloadPhase::Active, u"b.bin"_s)}, 0},
                           {{}, {down(1, DownloadPhase::Failed, u"a.bin"_s, u"Download stalled"_s),
                                 down(2, DownloadPhase::Active, u"b.bin"_s)}, 0},
                           {{}, {down(1, DownloadPhase::Failed, u"a.bin"_s, u"Download stalled"_s),
                                 down(2, DownloadPhase::Saved, u"b.bin"_s)}, 0}}
            << QList<Notice>{{u"a.bin could not be downloaded"_s, u"Download stalled\n1 file saved."_s, {}, true}};
        // The fourth look repeats the third and must add nothing. The second batch then counts
        // from a total of 1 to 2, and so tells of one file, not two.
        QTest::newRow("two batches, two notices")
            << QList<Look>{{}, {{up(u"1"_s, R)}, {}, 0}, {{up(u"1"_s, S, u"one"_s)}, {}, 1}, {{up(u"1"_s, S, u"one"_s)}, {}, 1},
                           {{up(u"1"_s, S, u"one"_s), up(u"2"_s, R)}, {}, 1},
                           {{up(u"1"_s, S, u"one"_s), up(u"2"_s, S, u"two"_s)}, {}, 2}}
            << QList<Notice>{{u"1 file backed up"_s, u"one"_s, {}, false}, {u"1 file backed up"_s, u"two"_s, {}, false}};
    }
    void batches() {
        QFETCH(QList<Look>, looks);
        QFETCH(QList<Notice>, expected);
        // One tracker for the whole row, as it compares each look with what it remembers of the
        // earlier ones.
        Tracker tracker;
        QList<Notice> got;
        for (const Look& l : looks) got += tracker.update(l.uploads, l.downloads, l.backedUp);
        QCOMPARE(got, expected);
        // Each row ends with nothing running, so the tracker must have closed its last batch.
        QVERIFY(!tracker.busy());
    }

    // The notice reaches the desktop's service with the app's name and icon; choosing its
    // "Show in folder" shows the file.
    void throughTheNotificationService() {
        service.calls.clear();
        DesktopNotifier notifier;
        QString revealed;
        // Records the path in place of showing the folder.
        notifier.setReveal([&](const QString& path) { revealed = path; });
        notifier.show({u"Saved report.pdf"_s, u"In your download folder"_s, u"/tmp/x/report.pdf"_s, false});
        QVERIFY(waitUntil([&] { return service.calls.size() == 1; }));
        const auto call = service.calls.first();
        QCOMPARE(call.app, u"Pelloria"_s);
        QCOMPARE(call.icon, u"pelloria"_s);
        QCOMPARE(call.summary, u"Saved report.pdf"_s);
        QCOMPARE(call.body, u"In your download folder"_s);
        QVERIFY(call.actions.contains(u"Show in folder"_s));
        QTest::qWait(100); // the id comes back to the notifier asynchronously

        // Another program's notification is not ours to act on.
        auto signal = [](uint id, const QString& action) {
            // Sent over the bus just as the daemon would report a click, so the notifier's own
            // signal connection is tested as well.
            QDBusMessage m = QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                                        u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
            m << id << action;
            QVERIFY(QDBusConnection::sessionBus().send(m));
        };
        // An id that was never given out. The fixed wait lets a wrong reaction arrive before the
        // check that nothing was revealed.
        signal(call.id + 100, u"reveal"_s);
        QTest::qWait(300);
        QVERIFY(revealed.isEmpty());
        // "reveal" is the action's key; "Show in folder", checked above, is the label the user
        // sees.
        signal(call.id, u"reveal"_s);
        QVERIFY(waitUntil([&] { return !revealed.isEmpty(); }));
        QCOMPARE(revealed, u"/tmp/x/report.pdf"_s);
    }

    // The whole path: the window in the tray, a real download from the service, one notice
    // when it is saved, and the icon's look while it runs and after a failure.
    void aDownloadInTheTray() {
        QVERIFY2(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30'000), "no tray host");
        DevService svc;
        QVERIFY(svc.start());
        svc.createAccount(u"tray@pelloria.test"_s, u"pw-tray-1"_s);
        const QString cookie = svc.signIn(u"tray@pelloria.test"_s);
        svc.putFile(u"tray@pelloria.test"_s, u"report.pdf"_s, QByteArray(3 * 1024 * 1024, 'r'));
        // Keeps the downloaded files in the temporary directory, which is removed along with the
        // test object.
        Downloads::setFolder(dir.filePath(u"dl"_s));
        QWidget window;
        window.resize(400, 300);
        DesktopShell* shell = DesktopShell::instance();
        // Started with --hidden, the shell leaves the window out of sight; notices are expected
        // only in that state.
        shell->init(&window, {u"--hidden"_s});
        QVERIFY(shell->hasTray());
        QVERIFY(!window.isVisible());
        service.calls.clear();

        // The answer waits a moment, so the icon is seen transferring.
        svc.fault(QJsonObject{{"path"_L1, "/dl/"_L1}, {"action"_L1, "delay"_L1}, {"delayMs"_L1, 2500}});
        // Makes an address source for a key. Cookie and key are captured by copy, but a coroutine
        // lambda's captures live in the closure and not in the coroutine's frame, so the closure
        // has to outlive the task it returns.
        const auto source = [cookie](QString key) -> AddressSource {
            return [cookie, key]() -> QCoro::Task<QString> { co_return co_await Api(cookie).downloadUrl(key); };
        };
        Downloads::start({}, u"report.pdf"_s, source(u"report.pdf"_s), QJsonObject{{"key"_L1, "report.pdf"_L1}});
        // Must be seen before waiting for the notice; the 2.5 second delay set above keeps this
        // state from passing between two polls.
        QVERIFY(waitUntil([&] { return shell->trayState() == DesktopShell::TrayState::Transferring; }));
        QVERIFY(waitUntil([&] { return !service.calls.isEmpty(); }));
        QCOMPARE(service.calls.size(), 1);
        QCOMPARE(service.calls.first().summary, u"Saved report.pdf"_s);
        QCOMPARE(shell->trayState(), DesktopShell::TrayState::Idle);

        // A failure while away leaves the icon warning until the window is looked at.
        Downloads::start({}, u"missing.pdf"_s, source(u"missing.pdf"_s), QJsonObject{{"key"_L1, "missing.pdf"_L1}});
        QVERIFY(waitUntil([&] { return service.calls.size() == 2; }));
        QCOMPARE(service.calls.last().summary, u"missing.pdf could not be downloaded"_s);
        QVERIFY(waitUntil([&] { return shell->trayState() == DesktopShell::TrayState::Error; }));
        // Opening the window and telling the shell of the focus are done by direct calls, so the
        // result does not depend on a window manager giving the focus.
        shell->_open();
        shell->onWindowFocus();
        QVERIFY(waitUntil([&] { return shell->trayState() == DesktopShell::TrayState::Idle; }, 5'000));

        // With the window in view nothing is sent: the transfers list tells it.
        Downloads::start({}, u"again.pdf"_s, source(u"report.pdf"_s), QJsonObject{{"key"_L1, "report.pdf"_L1}});
        const auto task = Downloads::list().value().first();
        QVERIFY(waitUntil([&] { return task->state == DownloadState::Done; }));
        // Gives a notice sent by mistake time to arrive; the count must stay at the two from
        // before.
        QTest::qWait(1500);
        QCOMPARE(service.calls.size(), 2);
        // The shell is a single shared instance that was given a pointer to the local window, so
        // it is reset before that window goes out of scope.
        shell->_reset();
    }
};

QTEST_MAIN(TestNotifications)
#include "test_notifications.moc"
