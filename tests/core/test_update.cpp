#include "desktop/installer_trust.h"
#include "desktop/update.h"
#include "devservice.h"
#include "engine.h"
#include "service/api.h"
#include "test_util.h"
#include "transfers/desktop.h"

#include <QCryptographicHash>
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Flavour = UpdateCheck::Flavour;
using installer_trust::Result;

Q_DECLARE_METATYPE(std::optional<AppUpdate>)

// The self-update: which version files make an offer, the check against a real stand-in
// service, and the installer's download, which must never start a file that fails a check.
class TestUpdate : public QObject {
    Q_OBJECT

    DevService svc;
    QTemporaryDir updateDir;

    void publish(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(svc.dataDir() + u"/downloads"_s);
        QFile f(svc.dataDir() + u"/downloads/"_s + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    void publishVersion(const QJsonObject& o) { publish(u"version.json"_s, QJsonDocument(o).toJson()); }
    [[nodiscard]] QString target() const { return updateDir.filePath(u"Pelloria-Setup.exe"_s); }

    // What the install asked of the system.
    struct Calls {
        QStringList verified;
        QString started;
        QStringList arguments;
        bool quit = false;
    };
    std::shared_ptr<Calls> hook(Result trust, std::string signer = Desktop::expectedPublisher().toStdString()) {
        auto calls = std::make_shared<Calls>();
        Desktop::_setUpdateHooks({
            [calls, trust, signer](const QString& path) {
                calls->verified << path;
                return installer_trust::Report{trust, signer};
            },
            [calls](const QString& program, const QStringList& args) {
                calls->started = program;
                calls->arguments = args;
                return true;
            },
            [calls] { calls->quit = true; },
        });
        return calls;
    }

private slots:
    void initTestCase() {
        QVERIFY(svc.start());
        QVERIFY(updateDir.isValid());
        Desktop::_setUpdateFolder(updateDir.path());
    }
    void cleanup() {
        svc.clearFaults();
        svc.clearRequests();
        UpdateCheck::_reset();
        UpdateCheck::_setRunningBuild(std::nullopt);
        UpdateCheck::_setFlavour(std::nullopt);
        Api::setLatestReleaseTimeoutForTesting(std::chrono::seconds(15));
        Desktop::_setUpdateHooks({});
        Engine::updateProgress().set(std::nullopt);
        QFile::remove(target());
    }

    // A build that reported 0 would take every offer for newer.
    void runningBuildComesFromTheBuild() { QVERIFY(UpdateCheck::runningBuild() > 0); }

    void buildNumber_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("build");
        QTest::newRow("plain") << "2.0.13+113" << qint64(113);
        QTest::newRow("no plus") << "2.0.13" << qint64(0);
        QTest::newRow("not a number") << "2.0.13+beta" << qint64(0);
        QTest::newRow("second plus") << "2.0+1+2" << qint64(0);
        QTest::newRow("empty build") << "2.0+" << qint64(0);
    }
    void buildNumber() {
        QFETCH(QString, version);
        QFETCH(qint64, build);
        QCOMPARE(UpdateCheck::_buildOf(version), build);
    }

    void offer_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("dismissed");
        QTest::addColumn<int>("flavour");
        QTest::addColumn<std::optional<AppUpdate>>("expected");
        const QString o = u"https://drive.test"_s;
        const auto win = int(Flavour::Windows), lin = int(Flavour::Linux);
        QTest::newRow("newer, relative address") << "{'windows':'/downloads/Pelloria-Setup.exe','windowsBuild':114}"_ba
                                                 << qint64(0) << win
                                                 << std::optional(AppUpdate{114, o + u"/downloads/Pelloria-Setup.exe"_s});
        QTest::newRow("fraction dropped, absolute kept")
            << "{'windows':'https://drive.test/x/Setup.exe','windowsBuild':114.9}"_ba << qint64(0) << win
            << std::optional(AppUpdate{114, o + u"/x/Setup.exe"_s});
        QTest::newRow("digest carried in lower case")
            << QByteArray("{'windows':'/s.exe','windowsBuild':200,'windowsSha256':'" + QByteArray(64, 'A') + "'}")
            << qint64(0) << win << std::optional(AppUpdate{200, o + u"/s.exe"_s, QString(64, u'a')});
        QTest::newRow("same build") << "{'windows':'/s.exe','windowsBuild':113}"_ba << qint64(0) << win
                                    << std::optional<AppUpdate>();
        QTest::newRow("older build") << "{'windows':'/s.exe','windowsBuild':90}"_ba << qint64(0) << win
                                     << std::optional<AppUpdate>();
        QTest::newRow("no build") << "{'windows':'/s.exe'}"_ba << qint64(0) << win << std::optional<AppUpdate>();
        QTest::newRow("no address") << "{'windowsBuild':114}"_ba << qint64(0) << win << std::optional<AppUpdate>();
        QTest::newRow("dismissed build") << "{'windows':'/s.exe','windowsBuild':114}"_ba << qint64(114) << win
                                         << std::optional<AppUpdate>();
        QTest::newRow("other than dismissed") << "{'windows':'/s.exe','windowsBuild':115}"_ba << qint64(114) << win
                                              << std::optional(AppUpdate{115, o + u"/s.exe"_s});
        QTest::newRow("address not text") << "{'windows':5,'windowsBuild':114}"_ba << qint64(0) << win
                                          << std::optional<AppUpdate>();
        QTest::newRow("build is text") << "{'windows':'/s.exe','windowsBuild':'114'}"_ba << qint64(0) << win
                                       << std::optional<AppUpdate>();
        QTest::newRow("digest not hex") << "{'windows':'/s.exe','windowsBuild':114,'windowsSha256':'abc'}"_ba
                                        << qint64(0) << win << std::optional<AppUpdate>();
        QTest::newRow("file address") << "{'windows':'file:///C:/evil.exe','windowsBuild':114}"_ba << qint64(0)
                                      << win << std::optional<AppUpdate>();
        QTest::newRow("linux ignores windows") << "{'windows':'/s.exe','windowsBuild':114}"_ba << qint64(0) << lin
                                               << std::optional<AppUpdate>();
        QTest::newRow("linux page") << "{'windows':'/s.exe','windowsBuild':114,'linux':'/download','linuxBuild':114}"_ba
                                    << qint64(0) << lin
                                    << std::optional(AppUpdate{114, o + u"/download"_s, std::nullopt, true});
        QTest::newRow("none on other systems") << "{'linux':'/d','linuxBuild':114,'windows':'/s','windowsBuild':114}"_ba
                                               << qint64(0) << int(Flavour::None) << std::optional<AppUpdate>();
    }
    void offer() {
        QFETCH(QByteArray, json);
        QFETCH(qint64, dismissed);
        QFETCH(int, flavour);
        QFETCH(std::optional<AppUpdate>, expected);
        // Rows are written with single quotes to keep them readable.
        const QJsonObject file = QJsonDocument::fromJson(json.replace('\'', '"')).object();
        QVERIFY(!file.isEmpty());
        const auto got = UpdateCheck::_offer(file, 113, dismissed, Flavour(flavour), u"https://drive.test"_s);
        QCOMPARE(got.has_value(), expected.has_value());
        if (got) {
            QCOMPARE(got->windowsBuild, expected->windowsBuild);
            QCOMPARE(got->url, expected->url);
            QCOMPARE(got->sha256, expected->sha256);
            QCOMPARE(got->opensInBrowser, expected->opensInBrowser);
        }
    }

    // The check against the service: offer, dismiss, a newer build, and an offer that a
    // later broken file does not withdraw.
    void checkAgainstService() {
        UpdateCheck::_setRunningBuild(113);
        UpdateCheck::_setFlavour(Flavour::Windows);
        publishVersion({{"windows", "/downloads/Pelloria-Setup.exe"}, {"windowsBuild", 114}});
        runTask(UpdateCheck::run());
        QVERIFY(UpdateCheck::available().value());
        QCOMPARE(UpdateCheck::available().value()->url, svc.origin() + u"/downloads/Pelloria-Setup.exe"_s);
        const QJsonArray seen = svc.requests(u"/downloads/version.json"_s);
        QCOMPARE(seen.size(), 1);
        const QJsonObject request = seen[0].toObject();
        QVERIFY(request["target"].toString().startsWith(u"/downloads/version.json?t="_s));
        QCOMPARE(request["headers"].toObject()["user-agent"].toString(), u"PelloriaApp/2.0"_s);
        QVERIFY(!request["headers"].toObject().contains(u"cookie"_s));

        UpdateCheck::dismiss();
        QVERIFY(!UpdateCheck::available().value());
        runTask(UpdateCheck::run());
        QVERIFY(!UpdateCheck::available().value());

        publishVersion({{"windows", "/downloads/Pelloria-Setup.exe"}, {"windowsBuild", 115}});
        runTask(UpdateCheck::run());
        QVERIFY(UpdateCheck::available().value());
        QCOMPARE(UpdateCheck::available().value()->windowsBuild, 115);

        publish(u"version.json"_s, "not json");
        runTask(UpdateCheck::run());
        QCOMPARE(UpdateCheck::available().value()->windowsBuild, 115);
    }

    void versionFileFailures_data() {
        QTest::addColumn<QJsonObject>("fault");
        QTest::newRow("404") << QJsonObject{{"action", "status"}, {"status", 404}, {"body", "{}"},
                                            {"contentType", "application/json"}};
        QTest::newRow("array") << QJsonObject{{"action", "status"}, {"status", 200}, {"body", "[1]"},
                                              {"contentType", "application/json"}};
        QTest::newRow("dropped") << QJsonObject{{"action", "drop"}};
        QTest::newRow("too slow") << QJsonObject{{"action", "delay"}, {"delayMs", 3000}};
        QTest::newRow("body too slow") << QJsonObject{{"action", "stall"}, {"afterBytes", 5}, {"delayMs", 3000}};
    }
    void versionFileFailures() {
        QFETCH(QJsonObject, fault);
        publishVersion({{"windows", "/s.exe"}, {"windowsBuild", 114}, {"padding", QString(200, u'x')}});
        Api::setLatestReleaseTimeoutForTesting(std::chrono::milliseconds(500));
        fault.insert("path", "/downloads/version.json");
        svc.fault(fault);
        QCOMPARE(runTask(Api::latestRelease()), std::optional<QJsonObject>());
        // Served normally again, the same file is read.
        QVERIFY(runTask(Api::latestRelease()).has_value());
    }

    void publishedNames_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("hidden") << u"/downloads/.secret"_s;
        QTest::newRow("parent") << u"/downloads/..%2Fservice.db"_s;
        QTest::newRow("folder") << u"/downloads/a/b"_s;
        QTest::newRow("missing") << u"/downloads/none.exe"_s;
    }
    void publishedNames() {
        QFETCH(QString, path);
        publish(u".secret"_s, "x");
        PELLORIA_EXPECT_THROW(runTask(Api()._call(u"GET"_s, path)), ApiException,
                              [](const ApiException& e) { QCOMPARE(e.status, 404); });
    }

    void installRunsVerifiedInstaller_data() {
        QTest::addColumn<bool>("withDigest");
        QTest::newRow("signature only") << false;
        QTest::newRow("digest and signature") << true;
    }
    void installRunsVerifiedInstaller() {
        QFETCH(bool, withDigest);
        QByteArray installer(3 * 1024 * 1024 + 17, '\0');
        for (qsizetype i = 0; i < installer.size(); ++i) installer[i] = char(i * 31 % 251);
        publish(u"Pelloria-Setup.exe"_s, installer);
        QFile stale(target());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(10 * 1024 * 1024, 'o')); // an older, longer attempt
        stale.close();
        auto calls = hook(Result::Trusted);
        QList<int> seen;
        const auto watch = Engine::updateProgress().onChange(this, [&] {
            if (auto v = Engine::updateProgress().value()) seen << *v;
        });
        const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });
        std::optional<QString> digest;
        if (withDigest)
            digest = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex());

        runTask(Engine::installUpdate(svc.origin() + u"/downloads/Pelloria-Setup.exe"_s, digest));

        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), 100);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QFile saved(target());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), installer);
        QCOMPARE(calls->verified, QStringList{target()});
        QCOMPARE(calls->started, target());
        QCOMPARE(calls->arguments, (QStringList{u"/SILENT"_s, u"/SUPPRESSMSGBOXES"_s, u"/CLOSEAPPLICATIONS"_s}));
        QVERIFY(calls->quit);
        const QJsonObject request = svc.requests(u"/downloads/Pelloria-Setup.exe"_s)[0].toObject();
        QVERIFY(!request["headers"].toObject().contains(u"cookie"_s));
    }

    // Every refusal deletes the file and starts nothing.
    void installRefuses_data() {
        QTest::addColumn<bool>("digestMatches");
        QTest::addColumn<int>("trust");
        QTest::addColumn<QString>("signer");
        QTest::addColumn<bool>("checksSignature");
        const QString publisher = Desktop::expectedPublisher();
        QTest::newRow("digest mismatch") << false << int(Result::Trusted) << publisher << false;
        QTest::newRow("unsigned") << true << int(Result::NotSigned) << u""_s << true;
        QTest::newRow("tampered") << true << int(Result::BadDigest) << publisher << true;
        QTest::newRow("untrusted root") << true << int(Result::UntrustedRoot) << publisher << true;
        QTest::newRow("other publisher") << true << int(Result::Trusted) << publisher + u" Ltd"_s << true;
        QTest::newRow("cannot check") << true << int(Result::Unavailable) << u""_s << true;
    }
    void installRefuses() {
        QFETCH(bool, digestMatches);
        QFETCH(int, trust);
        QFETCH(QString, signer);
        QFETCH(bool, checksSignature);
        const QByteArray installer("MZ pretend installer");
        publish(u"Pelloria-Setup.exe"_s, installer);
        auto calls = hook(Result(trust), signer.toStdString());
        const QByteArray digest =
            QCryptographicHash::hash(digestMatches ? installer : "other"_ba, QCryptographicHash::Sha256).toHex();
        PELLORIA_EXPECT_THROW(runTask(Engine::installUpdate(svc.origin() + u"/downloads/Pelloria-Setup.exe"_s,
                                                            QString::fromLatin1(digest))),
                              InstallerRefused, [](const InstallerRefused&) {});
        QVERIFY(!QFile::exists(target()));
        QCOMPARE(calls->verified.size(), checksSignature ? 1 : 0);
        QVERIFY(calls->started.isEmpty());
        QVERIFY(!calls->quit);
    }

    void installDownloadFailures() {
        auto calls = hook(Result::Trusted);
        // Another host: nothing is asked of the network.
        PELLORIA_EXPECT_THROW(runTask(Engine::installUpdate(u"https://elsewhere.test/Setup.exe"_s)),
                              std::invalid_argument, [](const std::invalid_argument&) {});
        PELLORIA_EXPECT_THROW(runTask(Engine::installUpdate(svc.origin() + u"evil.test/Setup.exe"_s)),
                              std::invalid_argument, [](const std::invalid_argument&) {});
        QCOMPARE(svc.requests().size(), 0);

        // A redirect to another host (the upload host here) is not followed.
        publish(u"Pelloria-Setup.exe"_s, "MZ pretend installer");
        svc.fault({{"path", "/downloads/Pelloria-Setup.exe"}, {"action", "status"}, {"status", 302},
                   {"headers", QJsonObject{{"Location", svc.uploadOrigin() + u"/downloads/Pelloria-Setup.exe"_s}}}});
        PELLORIA_EXPECT_THROW(runTask(Engine::installUpdate(svc.origin() + u"/downloads/Pelloria-Setup.exe"_s)),
                              ApiException, [](const ApiException& e) { QCOMPARE(e.status, 302); });
        QCOMPARE(svc.requests().size(), 1);

        PELLORIA_EXPECT_THROW(runTask(Engine::installUpdate(svc.origin() + u"/downloads/missing.exe"_s)),
                              ApiException, [](const ApiException& e) {
                                  QCOMPARE(e.status, 404);
                                  QCOMPARE(e.message(), u"Download failed (404)"_s);
                              });

        publish(u"Pelloria-Setup.exe"_s, QByteArray(2 * 1024 * 1024, 'z'));
        svc.fault({{"path", "/downloads/Pelloria-Setup.exe"}, {"action", "stall"}, {"afterBytes", 4096},
                   {"delayMs", 200}});
        bool failed = false;
        try {
            runTask(Engine::installUpdate(svc.origin() + u"/downloads/Pelloria-Setup.exe"_s));
        } catch (const std::exception&) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(calls->verified.isEmpty());
        QVERIFY(calls->started.isEmpty());
    }

    void trustRule_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("starts");
        QTest::newRow("trusted publisher") << int(Result::Trusted) << u"Pelloria"_s << u"Pelloria"_s << true;
        QTest::newRow("case differs") << int(Result::Trusted) << u"pelloria"_s << u"Pelloria"_s << false;
        QTest::newRow("no publisher set") << int(Result::Trusted) << u""_s << u""_s << false;
        QTest::newRow("expired") << int(Result::Expired) << u"Pelloria"_s << u"Pelloria"_s << false;
        QTest::newRow("revoked") << int(Result::Revoked) << u"Pelloria"_s << u"Pelloria"_s << false;
        QTest::newRow("distrusted") << int(Result::Distrusted) << u"Pelloria"_s << u"Pelloria"_s << false;
        QTest::newRow("failed") << int(Result::Failed) << u"Pelloria"_s << u"Pelloria"_s << false;
    }
    void trustRule() {
        QFETCH(int, result);
        QFETCH(QString, signer);
        QFETCH(QString, expected);
        QFETCH(bool, starts);
        const installer_trust::Report report{Result(result), signer.toStdString()};
        QCOMPARE(installer_trust::mayStart(report, expected.toStdString()), starts);
    }
};

QTEST_GUILESS_MAIN(TestUpdate)
#include "test_update.moc"
