/*
 * Checks how loosely typed maps become an EngineStatus and how the Engine calls behave with and
 * without a handler on their method channel. On the desktop a status is built from the upload
 * queue's own records, and one test compares that with the same data read through fromMap. Calls
 * meant for the native side go through MethodChannel, where a test may install a handler to play
 * that side. Handler, upload limit and queue are shared by the whole process, so cleanup removes
 * the handler and the desktop test empties the queue itself.
 */
#include "transfers/upload_limit.h"
#include "transfers/upload_queue.h"
#include "engine.h"
#include "method_channel.h"
#include "test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets QtTest keep an UploadState in a QVariant, which the data column and QFETCH in uploadStates
// need.
Q_DECLARE_METATYPE(UploadState)

namespace {
// Text that does not parse gives an empty object without an error, so a typo in a test's JSON
// would read as all defaults.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }
} // namespace

// The engine facade: status snapshots, settings, the short error text, and the channel
// whose native side this host does not provide.
class TestEngine : public QObject {
    Q_OBJECT
private slots:
    // The handler in channelAnswers refers to local variables of that test and must not outlive
    // it. Other tests also count on the channel having no handler.
    void cleanup() { MethodChannel::setHandler(QString::fromLatin1(Engine::channelName), {}); }

    // An empty map is a valid status. Backup and WhatsApp start switched off, while the options
    // that refine them start switched on.
    void statusDefaults() {
        const EngineStatus s = EngineStatus::fromMap({});
        QVERIFY(s.platform.isEmpty());
        QVERIFY(!s.backupEnabled);
        QVERIFY(s.wifiOnly && s.monthSubfolders && s.includeVideos && s.notificationsAllowed);
        QCOMPARE(s.folder, u"PhoneStorage"_s);
        QCOMPARE(s.notify.keys(), QStringList({"backup", "complete", "failed"}));
        QVERIFY(s.notify["backup"] && s.notify["complete"] && s.notify["failed"]);
        QVERIFY(!s.whatsApp.enabled && s.whatsApp.includeMedia && !s.whatsApp.lastScan);
        QVERIFY(s.transfers.isEmpty());
    }

    // Mixes good values with odd ones that are tolerated: numbers lose their fraction, and a flag
    // of the wrong type falls back to its default.
    void statusReading() {
        const EngineStatus s = EngineStatus::fromMap(obj(R"({
            "platform":"android","backupEnabled":1,"wifiOnly":false,"uploadLimit":512.9,
            "notify":{"backup":false,"complete":"no"},"backedUp":3,
            "transfers":[{"id":7,"name":"a.jpg","state":"RUNNING","pct":41.6},{"id":"x"}],
            "whatsApp":{"enabled":true,"lastScan":0,"lastChatBackup":1700000000000,"mediaFiles":2,"problem":"p"},
            "defaultFolder":"D","photoAccess":true})"));
        QCOMPARE(s.platform, u"android"_s);
        QVERIFY(!s.backupEnabled); // true only when exactly true
        QVERIFY(!s.wifiOnly);
        QCOMPARE(s.uploadLimit, 512);
        QVERIFY(!s.notify["backup"]);
        // "complete" holds text and "failed" is missing; both keep the default true, so only a
        // real false turns a notification off.
        QVERIFY(s.notify["complete"] && s.notify["failed"]);
        QCOMPARE(s.transfers.size(), 2);
        // 41.6 is cut, not rounded, which would give 42.
        QCOMPARE(s.transfers[0].pct, 41);
        // A numeric id is turned into text, so ids compare alike whichever form was sent.
        QCOMPARE(s.transfers[0].id, u"7"_s);
        QCOMPARE(s.transfers[0].phase, UploadState::Running);
        // The second entry has only an id: the name falls back to "Upload", and a missing state
        // gives None, not Other.
        QCOMPARE(s.transfers[1].name, u"Upload"_s);
        QCOMPARE(s.transfers[1].id, u"x"_s);
        QCOMPARE(s.transfers[1].phase, UploadState::None);
        QVERIFY(s.whatsApp.enabled);
        // A time of 0 means that no scan has happened, so the field is left unset instead of
        // showing 1970.
        QVERIFY(!s.whatsApp.lastScan);
        QCOMPARE(s.whatsApp.lastChatBackup->toMSecsSinceEpoch(), 1700000000000);
        QCOMPARE(s.whatsApp.problem.value_or(QString()), u"p"_s);
    }

    // Matching is exact and case-sensitive. Empty text means no state, while text that is not
    // recognised becomes Other, so an unfamiliar state is still told apart from none.
    void uploadStates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<UploadState>("state");
        QTest::newRow("empty") << QString() << UploadState::None;
        QTest::newRow("waiting") << u"ENQUEUED"_s << UploadState::Enqueued;
        QTest::newRow("running") << u"RUNNING"_s << UploadState::Running;
        QTest::newRow("blocked") << u"BLOCKED"_s << UploadState::Blocked;
        QTest::newRow("succeeded") << u"SUCCEEDED"_s << UploadState::Succeeded;
        QTest::newRow("failed") << u"FAILED"_s << UploadState::Failed;
        QTest::newRow("lower case is not a known state") << u"running"_s << UploadState::Other;
        QTest::newRow("paused") << u"PAUSED"_s << UploadState::Paused;
        QTest::newRow("unknown") << u"SUSPENDED"_s << UploadState::Other;
    }
    void uploadStates() {
        QFETCH(QString, text);
        QFETCH(UploadState, state);
        QCOMPARE(parseUploadState(text), state);
    }

    // Unlike backupEnabled and the notify flags, these fields do not fall back to a default when
    // the type is wrong; reading them throws. A lastScan of "0" as text is therefore an error,
    // although the number 0 is accepted.
    void statusWrongTypes_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("limit as text") << QByteArray(R"({"uploadLimit":"5"})");
        QTest::newRow("transfers not a list") << QByteArray(R"({"transfers":{}})");
        QTest::newRow("whatsApp not an object") << QByteArray(R"({"whatsApp":[]})");
        QTest::newRow("lastScan as text") << QByteArray(R"({"whatsApp":{"lastScan":"0"}})");
        QTest::newRow("photoAccess not a boolean") << QByteArray(R"({"photoAccess":"yes"})");
    }
    void statusWrongTypes() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(TypeError, EngineStatus::fromMap(QJsonDocument::fromJson(json).object()));
    }

    void desktopStatusAndSettings() {
        // Sets a known limit first, because the value is shared by the process and the checks
        // below compare against it.
        QVERIFY(Desktop::uploadLimit.set(0));
        EngineStatus s = runTask(Engine::status());
        QVERIFY(Engine::isDesktopPlatform(s.platform));
        QCOMPARE(s.platform, Engine::_platformName());
        QCOMPARE(s.uploadLimit, 0);
        QVERIFY(s.transfers.isEmpty());
        QVERIFY(!s.backupEnabled);

        // The status built from the queue's records is the one its map of rows reads as.
        Desktop::enqueueFiles({u"/nowhere/a.txt"_s, u"/nowhere/b.txt"_s, u"/nowhere/c.txt"_s}, {});
        const EngineStatus typed = runTask(Engine::status());
        // Builds the same status a second way, from a map of the visible rows. Equal transfers
        // show that the typed path and fromMap agree, so a change to one has to be matched in the
        // other.
        const EngineStatus read = EngineStatus::fromMap(
            QJsonObject{{"platform", Engine::_platformName()},
                        {"uploadLimit", Desktop::uploadLimit()},
                        {"transfers", Desktop::_visibleRows()}});
        QCOMPARE(typed.transfers.size(), 3);
        QCOMPARE(typed.transfers, read.transfers);
        QCOMPARE(typed.transfers.at(2).phase, UploadState::Enqueued);
        QCOMPARE(typed.platform, read.platform);
        QCOMPARE(typed.uploadLimit, read.uploadLimit);
        Desktop::cancelAll();
        // Cancelling may leave uploads winding down, so the test waits for the running count to
        // reach 0 before it goes on.
        QVERIFY(QTest::qWaitFor([] { return Desktop::_runningCount() == 0; }, 10'000));

        // setSettings answers with the status after the change, so the returned limit shows
        // whether the value was taken.
        s = runTask(Engine::setSettings(obj(R"({"uploadLimit":300,"wifiOnly":false})")));
        QCOMPARE(s.uploadLimit, 300);
        // Ignored rather than cut to 12, so the limit stays at 300; fromMap, by contrast, reads
        // 512.9 as 512.
        s = runTask(Engine::setSettings(obj(R"({"uploadLimit":12.5})")));
        QCOMPARE(s.uploadLimit, 300); // only whole numbers are limits
        s = runTask(Engine::setSettings(obj(R"({"uploadLimit":"100"})")));
        QCOMPARE(s.uploadLimit, 300);
        // A negative whole number is accepted but raised to 0.
        s = runTask(Engine::setSettings(obj(R"({"uploadLimit":-4})")));
        QCOMPARE(s.uploadLimit, 0);
    }

    // Text over 120 characters is cut to 120 and given an ellipsis, so 200 characters become 121.
    // Exactly 120 stay as they are.
    void reason() {
        const QString longText(200, u'x');
        const QString r = Engine::reason(PelloriaError(longText));
        QCOMPARE(r.size(), 121);
        QVERIFY(r.startsWith(QString(120, u'x')));
        QCOMPARE(r.back(), QChar(0x2026));
        QCOMPARE(Engine::reason(PelloriaError(QString(120, u'y'))), QString(120, u'y'));
        // A channel error without a message shows its code; when there is a message, as in the
        // next line, the message is used instead.
        QCOMPARE(Engine::reason(ChannelException("E_DENIED", std::nullopt)), u"E_DENIED"_s);
        QCOMPARE(Engine::reason(ChannelException("E", u"Not allowed"_s)), u"Not allowed"_s);
    }

    // Without a handler the call must fail with an error naming both the method and the channel,
    // not return an empty answer.
    void channelHasNoHandler() {
        bool thrown = false;
        try {
            runTask(Engine::whatsAppNow());
        } catch (const MissingHandlerException& e) {
            thrown = true;
            QVERIFY(Engine::reason(e).contains(QLatin1StringView("whatsAppNow")));
            QVERIFY(Engine::reason(e).contains(QLatin1StringView("org.pelloria/engine")));
        }
        QVERIFY(thrown);
        QVERIFY_THROWS_EXCEPTION(MissingHandlerException, runTask(Engine::enableBackup(true, false)));
        QVERIFY_THROWS_EXCEPTION(MissingHandlerException, runTask(Engine::openNotificationSettings()));
    }

    void channelAnswers() {
        QString lastMethod;
        QVariant lastArgs;
        // Plays the native side: it records the last call and answers with null except for
        // enableWhatsApp, so one handler covers both calls that accept null and calls that do not.
        MethodChannel::setHandler(QString::fromLatin1(Engine::channelName),
                                  [&](const QString& method, const QVariant& args) -> QVariant {
                                      lastMethod = method;
                                      lastArgs = args;
                                      if (method == "enableWhatsApp")
                                          return QVariantMap{{"error", QVariant()},
                                                             {"status", QVariantMap{{"backedUp", 9}}}};
                                      return QVariant(); // null everywhere else
                                  });
        // The answer carries an error and a status together. A null error means success, and the
        // nested map is read by the same rules as any status.
        const auto [error, status] = runTask(Engine::enableWhatsApp());
        QVERIFY(!error);
        QCOMPARE(status.backedUp, 9);

        const EngineStatus off = runTask(Engine::enableBackup(true, false));
        QCOMPARE(lastMethod, u"enableBackup"_s);
        QCOMPARE(lastArgs.toMap().value("includeExisting").toBool(), true);
        QCOMPARE(lastArgs.toMap().value("wifiOnly").toBool(), false);
        // The call passed false for wifiOnly, yet the status says true: it is read from the
        // answer, and an empty map gives the default.
        QVERIFY(off.wifiOnly); // null answer reads as an empty map
        // Null where a status map is required fails the call.
        QVERIFY_THROWS_EXCEPTION(TypeError, runTask(Engine::whatsAppNow()));
        QVERIFY_THROWS_EXCEPTION(TypeError, runTask(Engine::disableWhatsApp()));
    }

    // No handler is installed here, yet these calls return an empty or false result instead of
    // throwing, so they can be used on a host without a native side.
    void facadeDefaults() {
        QVERIFY(!runTask(Engine::initialLink()));
        QVERIFY(!runTask(Engine::proxy()));
        QVERIFY(!runTask(Engine::openLinksInApp()));
        QVERIFY(!Engine::updateProgress().value());
    }
};

// As no window is needed, a QCoreApplication is enough to run the event loop that the queue and
// the tasks rely on.
QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"

