/*
 * Follows an update from the published version file to the started installer. The rules for build
 * numbers, offers and signatures are plain functions checked by tables, while the check and the
 * install run against a local service that serves whatever publish() wrote. hook() replaces the
 * signature check, the program start and the quit with recorders, so a test decides what the
 * system reports and sees what was asked of it. The running build, flavour, timeout, hooks and
 * progress are shared by the whole process; init sets build 113 before each row and cleanup puts
 * the rest back.
 */
#include "desktop/installer_trust.h"
#include "desktop/update.h"
#include "devservice.h"
#include "engine.h"
#include "service/api.h"
#include "test_util.h"
#include "desktop/installer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Flavour = UpdateCheck::Flavour;
using installer_trust::Result;

// QTest keeps column values in QVariant, which needs the type declared; offer_data uses it as the
// type of its expected column.
Q_DECLARE_METATYPE(std::optional<AppUpdate>)

// The self-update: which version files make an offer, the check against a real stand-in
// service, and the installer's download, which must never start a file that fails a check.
class TestUpdate : public QObject {
    Q_OBJECT

    DevService svc;
    // Takes the place of the usual update folder, so installers are saved here during the tests.
    QTemporaryDir updateDir;

    // Puts a file where the service looks for downloads. Truncating matters when a shorter file
    // replaces a longer one, as leftover bytes would spoil it. Published files stay until they are
    // overwritten, so a test publishes what it depends on. A failed check in here leaves just this
    // helper; the calling test is marked as failed but goes on.
    void publish(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(svc.dataDir() + u"/downloads"_s);
        QFile f(svc.dataDir() + u"/downloads/"_s + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    void publishVersion(const QJsonObject& o) { publish(u"version.json"_s, QJsonDocument(o).toJson()); }
    // Where the installer is expected on disk. The tests look here for the saved file, for its
    // removal, and for the path that was checked and started.
    [[nodiscard]] QString target() const { return updateDir.filePath(u"Pelloria-Setup.exe"_s); }

    // What the install asked of the system.
    struct Calls {
        // One entry for each signature check, so its size tells how often the check ran.
        QStringList verified;
        // Stays empty until something is started, which is how the tests see that nothing was.
        QString started;
        QStringList arguments;
        bool quit = false;
    };
    // The certificate the tests pin, and what the system reports of an installer signed
    // with it: build 114, while 113 runs.
    static constexpr char kThumbprint[] = "82A2A84D1F5E70CCB765F9BE5D82C7E457F939AEFF662576468607787EAA30CE";
    static constexpr char kSubject[] = "CN=Pelloria, O=Pelloria Ltd, C=DE";
    static constexpr char kIssuer[] = "CN=Code Signing CA, O=Trust Co";
    // The defaults describe an installer that passes: trusted, signed with the pinned certificate
    // and one build ahead. A test overrides just the part it is about. An empty build stands for a
    // file without a version record.
    static installer_trust::Report publisherReport(Result result = Result::Trusted, std::optional<std::int64_t> build = 114,
                                           std::string thumbprint = kThumbprint, std::string issuer = kIssuer) {
        return {result, "Pelloria", std::move(thumbprint), kSubject, std::move(issuer), build};
    }

    // Installs the three recorders by position: check, start, quit. The lambdas share ownership of
    // the record, so it outlives the test function if the hooks are called later. The start hook
    // returns true, which lets the install carry on to the quit.
    std::shared_ptr<Calls> hook(installer_trust::Report report) {
        auto calls = std::make_shared<Calls>();
        Desktop::_setUpdateHooks({
            [calls, report](const QString& path) {
                calls->verified << path;
                return report;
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
        // Pins by thumbprint alone, with subject and issuer left empty. cleanup does not touch the
        // pin, so it holds for all install tests; trustRule builds its own pins instead.
        Desktop::_setSignerPin(installer_trust::pinFrom(kThumbprint, "", ""));
    }
    void init() { UpdateCheck::_setRunningBuild(113); }
    // Qt calls this after failed rows too, so a fault or override from one row cannot reach the
    // next. An empty optional takes an override away again.
    void cleanup() {
        svc.clearFaults();
        svc.clearRequests();
        UpdateCheck::_reset();
        UpdateCheck::_setRunningBuild(std::nullopt);
        UpdateCheck::_setFlavour(std::nullopt);
        // Undoes the 500 ms limit that versionFileFailures sets.
        Api::setLatestReleaseTimeoutForTesting(std::chrono::seconds(15));
        Desktop::_setUpdateHooks({});
        // Clears the last percentage, so the next install starts without a value from this one.
        Engine::updateProgress().set(std::nullopt);
        // A leftover installer would upset the check in installRefuses that no file remains. If
        // there is none, the call just returns false.
        QFile::remove(target());
    }

    // A build that reported 0 would take every offer for newer.
    void runningBuildComesFromTheBuild() {
        // Takes away the 113 that init has just set, so the number read next is the program's own.
        UpdateCheck::_setRunningBuild(std::nullopt);
        QVERIFY(UpdateCheck::runningBuild() > 0);
    }

    // The build is the whole number after a single plus: "2.0.13+113" gives 113. The other forms
    // give 0, including "2.0+1+2", which has digits after a plus but one plus too many.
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
        // The flavour travels as an int and offer() casts it back, so the enum need not be
        // declared as a metatype.
        QTest::addColumn<int>("flavour");
        QTest::addColumn<std::optional<AppUpdate>>("expected");
        const QString o = u"https://drive.test"_s;
        const auto win = int(Flavour::Windows), lin = int(Flavour::Linux);
        QTest::newRow("newer, relative address") << "{'windows':'/downloads/Pelloria-Setup.exe','windowsBuild':114}"_ba
                                                 << qint64(0) << win
                                                 << std::optional(AppUpdate{114, o + u"/downloads/Pelloria-Setup.exe"_s});
        // 114.9 is cut to 114, not rounded up to 115. An address that is already complete is kept
        // as it is.
        QTest::newRow("fraction dropped, absolute kept")
            << "{'windows':'https://drive.test/x/Setup.exe','windowsBuild':114.9}"_ba << qint64(0) << win
            << std::optional(AppUpdate{114, o + u"/x/Setup.exe"_s});
        // Sixty-four capital letters come back in lower case, the form in which toHex() writes a
        // digest.
        QTest::newRow("digest carried in lower case")
            << QByteArray("{'windows':'/s.exe','windowsBuild':200,'windowsSha256':'" + QByteArray(64, 'A') + "'}")
            << qint64(0) << win << std::optional(AppUpdate{200, o + u"/s.exe"_s, QString(64, u'a')});
        // The build must be strictly higher: 113 offered to a running 113 is no update.
        QTest::newRow("same build") << "{'windows':'/s.exe','windowsBuild':113}"_ba << qint64(0) << win
                                    << std::optional<AppUpdate>();
        QTest::newRow("older build") << "{'windows':'/s.exe','windowsBuild':90}"_ba << qint64(0) << win
                                     << std::optional<AppUpdate>();
        QTest::newRow("no build") << "{'windows':'/s.exe'}"_ba << qint64(0) << win << std::optional<AppUpdate>();
        QTest::newRow("no address") << "{'windowsBuild':114}"_ba << qint64(0) << win << std::optional<AppUpdate>();
        QTest::newRow("dismissed build") << "{'windows':'/s.exe','windowsBuild':114}"_ba << qint64(114) << win
                                         << std::optional<AppUpdate>();
        // Dismissing covers one build, not those after it: with 114 dismissed, 114 stays hidden
        // and 115 is offered.
        QTest::newRow("other than dismissed") << "{'windows':'/s.exe','windowsBuild':115}"_ba << qint64(114) << win
                                              << std::optional(AppUpdate{115, o + u"/s.exe"_s});
        QTest::newRow("address not text") << "{'windows':5,'windowsBuild':114}"_ba << qint64(0) << win
                                          << std::optional<AppUpdate>();
        // Types are not converted, so the text '114' does not count as build 114.
        QTest::newRow("build is text") << "{'windows':'/s.exe','windowsBuild':'114'}"_ba << qint64(0) << win
                                       << std::optional<AppUpdate>();
        // A malformed digest drops the whole offer. Dropping just the digest would let the install
        // go ahead without the comparison the publisher asked for.
        QTest::newRow("digest not hex") << "{'windows':'/s.exe','windowsBuild':114,'windowsSha256':'abc'}"_ba
                                        << qint64(0) << win << std::optional<AppUpdate>();
        QTest::newRow("file address") << "{'windows':'file:///C:/evil.exe','windowsBuild':114}"_ba << qint64(0)
                                      << win << std::optional<AppUpdate>();
        // Each system reads its own pair of keys, so a Windows entry means nothing on Linux.
        QTest::newRow("linux ignores windows") << "{'windows':'/s.exe','windowsBuild':114}"_ba << qint64(0) << lin
                                               << std::optional<AppUpdate>();
        // On Linux the offer leads to a page for the browser, so it carries no digest and sets the
        // last field.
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
        // A typing mistake in a row would parse to an empty object, and the rows that expect no
        // offer would then pass for the wrong reason.
        QVERIFY(!file.isEmpty());
        const auto got = UpdateCheck::_offer(file, 113, dismissed, Flavour(flavour), u"https://drive.test"_s);
        // QCOMPARE leaves the function on a mismatch, so past this line both are set or both are
        // empty, and expected can be read whenever got is set.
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
        // Fixes the system, so the test gives the same result wherever it runs.
        UpdateCheck::_setFlavour(Flavour::Windows);
        publishVersion({{"windows", "/downloads/Pelloria-Setup.exe"}, {"windowsBuild", 114}});
        runTask(UpdateCheck::run());
        QVERIFY(UpdateCheck::available().value());
        QCOMPARE(UpdateCheck::available().value()->url, svc.origin() + u"/downloads/Pelloria-Setup.exe"_s);
        const QJsonArray seen = svc.requests(u"/downloads/version.json"_s);
        QCOMPARE(seen.size(), 1);
        const QJsonObject request = seen[0].toObject();
        // Only the beginning is compared, because the value after "t=" is not fixed. The request
        // names the app as its user agent and carries no session cookie.
        QVERIFY(request["target"].toString().startsWith(u"/downloads/version.json?t="_s));
        QCOMPARE(request["headers"].toObject()["user-agent"].toString(), u"PelloriaApp/2.0"_s);
        QVERIFY(!request["headers"].toObject().contains(u"cookie"_s));

        // Dismissing withdraws the offer at once, and the next check of the same file must not
        // bring it back.
        UpdateCheck::dismiss();
        QVERIFY(!UpdateCheck::available().value());
        runTask(UpdateCheck::run());
        QVERIFY(!UpdateCheck::available().value());

        publishVersion({{"windows", "/downloads/Pelloria-Setup.exe"}, {"windowsBuild", 115}});
        runTask(UpdateCheck::run());
        QVERIFY(UpdateCheck::available().value());
        QCOMPARE(UpdateCheck::available().value()->windowsBuild, 115);

        // The 115 found before must survive this check, as a file that cannot be read says nothing
        // about the offer.
        publish(u"version.json"_s, "not json");
        runTask(UpdateCheck::run());
        QCOMPARE(UpdateCheck::available().value()->windowsBuild, 115);
    }

    void versionFileFailures_data() {
        QTest::addColumn<QJsonObject>("fault");
        QTest::newRow("404") << QJsonObject{{"action", "status"}, {"status", 404}, {"body", "{}"},
                                            {"contentType", "application/json"}};
        // Valid JSON with status 200, yet an array and not an object, so it must count as no
        // version file.
        QTest::newRow("array") << QJsonObject{{"action", "status"}, {"status", 200}, {"body", "[1]"},
                                              {"contentType", "application/json"}};
        QTest::newRow("dropped") << QJsonObject{{"action", "drop"}};
        QTest::newRow("too slow") << QJsonObject{{"action", "delay"}, {"delayMs", 3000}};
        // The answer begins in time and then hangs after 5 bytes, so the time limit has to cover
        // the body and not just the wait for the first byte.
        QTest::newRow("body too slow") << QJsonObject{{"action", "stall"}, {"afterBytes", 5}, {"delayMs", 3000}};
    }
    void versionFileFailures() {
        QFETCH(QJsonObject, fault);
        // The padding makes the body far longer than the 5 bytes sent before the stall, so the
        // file is clearly incomplete at that point.
        publishVersion({{"windows", "/s.exe"}, {"windowsBuild", 114}, {"padding", QString(200, u'x')}});
        // Well below the 3000 ms of the slow rows, so they run into the limit and the test stays
        // short.
        Api::setLatestReleaseTimeoutForTesting(std::chrono::milliseconds(500));
        // The path is the same for all rows, so it is added here and a row states just what goes
        // wrong.
        fault.insert("path", "/downloads/version.json");
        svc.fault(fault);
        // Each failure gives an empty result and not an exception, so a caller need not tell the
        // causes apart.
        QCOMPARE(runTask(Api::latestRelease()), std::optional<QJsonObject>());
        // Served normally again, the same file is read.
        QVERIFY(runTask(Api::latestRelease()).has_value());
    }

    void publishedNames_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("hidden") << u"/downloads/.secret"_s;
        // "%2F" is an escaped slash. Once decoded, the name would point out of the downloads
        // folder to the database one level up.
        QTest::newRow("parent") << u"/downloads/..%2Fservice.db"_s;
        QTest::newRow("folder") << u"/downloads/a/b"_s;
        QTest::newRow("missing") << u"/downloads/none.exe"_s;
    }
    void publishedNames() {
        QFETCH(QString, path);
        // The hidden file really exists, so the 404 in that row comes from its name and not from a
        // missing file.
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
        // The extra 17 bytes keep the size off a round number, so the last piece of the download
        // is a short one.
        QByteArray installer(3 * 1024 * 1024 + 17, '\0');
        // The values run 0, 31, 62 and so on, wrapping at 251: byte 9 is 279 % 251 = 28. The
        // pattern repeats every 251 bytes, which does not line up with blocks sized in powers of
        // two, so a lost, doubled or swapped block changes the content.
        for (qsizetype i = 0; i < installer.size(); ++i) installer[i] = char(i * 31 % 251);
        publish(u"Pelloria-Setup.exe"_s, installer);
        QFile stale(target());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // Ten MiB lie where about three will be written. If the file were not truncated, the old
        // tail would remain and the comparison with the published bytes would fail.
        stale.write(QByteArray(10 * 1024 * 1024, 'o')); // an older, longer attempt
        stale.close();
        auto calls = hook(publisherReport());
        QList<int> seen;
        const auto watch = Engine::updateProgress().onChange(this, [&] {
            if (auto v = Engine::updateProgress().value()) seen << *v;
        });
        // The callback refers to the local list, and cleanup changes the progress once more after
        // this function has ended. The guard disconnects on every way out, including the early
        // return of a failed check, and before the list is destroyed.
        const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });
        std::optional<QString> digest;
        if (withDigest)
            digest = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex());

        runTask(Engine::installUpdate(svc.origin() + u"/downloads/Pelloria-Setup.exe"_s, digest));

        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), 100);
        // Repeated values are allowed, but the percentage must not go back.
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QFile saved(target());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), installer);
        // Checked exactly once, and at the same path that is started below, so the file that was
        // checked is the file that runs.
        QCOMPARE(calls->verified, QStringList{target()});
        QCOMPARE(calls->started, target());
        QCOMPARE(calls->arguments, (QStringList{u"/SILENT"_s, u"/SUPPRESSMSGBOXES"_s, u"/CLOSEAPPLICATIONS"_s}));
        QVERIFY(calls->quit);
        const QJsonObject request = svc.requests(u"/downloads/Pelloria-Setup.exe"_s)[0].toObject();
        QVERIFY(!request["headers"].toObject().contains(u"cookie"_s));
    }

    // Every refusal deletes the file, starts nothing and says which check failed.
    void installRefuses_data() {
        QTest::addColumn<bool>("digestMatches");
        QTest::addColumn<int>("trust");
        QTest::addColumn<QString>("thumbprint");
        QTest::addColumn<qint64>("build"); // -1: no version record
        // Tells whether the install should get as far as the signature check.
        QTest::addColumn<bool>("checksSignature");
        QTest::addColumn<QString>("says");
        const QString pinned = QString::fromLatin1(kThumbprint);
        const auto trusted = int(Result::Trusted);
        // The digest is compared first: everything about the signature is right in this row, and
        // yet the signature check must not be reached.
        QTest::newRow("digest mismatch") << false << trusted << pinned << qint64(114) << false
                                         << u"is not the published one"_s;
        QTest::newRow("unsigned") << true << int(Result::NotSigned) << u""_s << qint64(114) << true
                                  << u"is not signed"_s;
        QTest::newRow("tampered") << true << int(Result::BadDigest) << pinned << qint64(114) << true
                                  << u"changed after it was signed"_s;
        QTest::newRow("untrusted root") << true << int(Result::UntrustedRoot) << pinned << qint64(114) << true
                                        << u"certificate is not trusted"_s;
        // The system trusts the certificate and the signer's name reads as expected, but the
        // thumbprint differs. A matching name does not make up for that.
        QTest::newRow("the publisher's name on another certificate")
            << true << trusted << QString(64, u'E') << qint64(114) << true
            << u"signed by \"Pelloria\" but not with the certificate this build trusts"_s;
        QTest::newRow("older build") << true << trusted << pinned << qint64(112) << true
                                     << u"build 112, older than the running build 113"_s;
        QTest::newRow("the running build") << true << trusted << pinned << qint64(113) << true
                                           << u"build 113, the build already running"_s;
        QTest::newRow("no version record") << true << trusted << pinned << qint64(-1) << true
                                           << u"has no version record"_s;
        // If the system cannot check signatures at all, that counts as a refusal and not as a
        // pass.
        QTest::newRow("cannot check") << true << int(Result::Unavailable) << u""_s << qint64(114) << true
                                      << u"cannot check"_s;
    }
    void installRefuses() {
        QFETCH(bool, digestMatches);
        QFETCH(int, trust);
        QFETCH(QString, thumbprint);
        QFETCH(qint64, build);
        QFETCH(bool, checksSignature);
        QFETCH(QString, says);
        const QByteArray installer("MZ pretend installer");
        publish(u"Pelloria-Setup.exe"_s, installer);
        auto calls = hook(publisherReport(Result(trust), build < 0 ? std::nullopt : std::optional<std::int64_t>(build),
                                  thumbprint.toStdString()));
        // The mismatch is a well-formed digest of other content, so the row fails on the
        // comparison and not on the format.
        const QByteArray digest =
            QCryptographicHash::hash(digestMatches ? installer : "other"_ba, QCryptographicHash::Sha256).toHex();
        // A refusal has its own exception type, apart from the ApiException of a failed download
        // and the invalid_argument of a foreign address.
        PELLORIA_EXPECT_THROW(runTask(Engine::installUpdate(svc.origin() + u"/downloads/Pelloria-Setup.exe"_s,
                                                            QString::fromLatin1(digest))),
                              InstallerRefused,
                              [&](const InstallerRefused& e) { QVERIFY2(e.message().contains(says), qPrintable(e.message())); });
        QVERIFY(!QFile::exists(target()));
        QCOMPARE(calls->verified.size(), checksSignature ? 1 : 0);
        QVERIFY(calls->started.isEmpty());
        QVERIFY(!calls->quit);
    }

    void installDownloadFailures() {
        // The report would pass, so if one of these attempts got as far as the check, an install
        // would follow and show in the record.
        auto calls = hook(publisherReport());
        // Another host: nothing is asked of the network.
        PELLORIA_EXPECT_THROW(runTask(Engine::installUpdate(u"https://elsewhere.test/Setup.exe"_s)),
                              std::invalid_argument, [](const std::invalid_argument&) {});
        // The text begins with the service's origin but runs straight on without a slash, so it is
        // not an address on that origin. Comparing beginnings as text would accept it.
        PELLORIA_EXPECT_THROW(runTask(Engine::installUpdate(svc.origin() + u"evil.test/Setup.exe"_s)),
                              std::invalid_argument, [](const std::invalid_argument&) {});
        QCOMPARE(svc.requests().size(), 0);

        // A redirect to another host (the upload host here) is not followed.
        publish(u"Pelloria-Setup.exe"_s, "MZ pretend installer");
        // The redirect must surface as an error with its own status, 302, and the log must hold
        // just the one request for the first address.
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

        // The answer stalls after 4096 bytes of 2 MiB, so what has arrived is a fragment of the
        // installer.
        publish(u"Pelloria-Setup.exe"_s, QByteArray(2 * 1024 * 1024, 'z'));
        svc.fault({{"path", "/downloads/Pelloria-Setup.exe"}, {"action", "stall"}, {"afterBytes", 4096},
                   {"delayMs", 200}});
        bool failed = false;
        try {
            runTask(Engine::installUpdate(svc.origin() + u"/downloads/Pelloria-Setup.exe"_s));
        } catch (const std::exception&) {
            // Any exception will do, since the test does not depend on how the broken transfer is
            // reported.
            failed = true;
        }
        QVERIFY(failed);
        // This covers all the attempts above: none may reach the signature check, let alone the
        // start.
        QVERIFY(calls->verified.isEmpty());
        QVERIFY(calls->started.isEmpty());
    }

    // The rule on what the system reported, with a thumbprint pin or a subject-and-issuer
    // pin; 113 runs.
    void trustRule_data() {
        using installer_trust::Verdict;
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("pinnedThumbprints");
        QTest::addColumn<bool>("pinName");
        QTest::addColumn<QString>("thumbprint");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<qint64>("build"); // -1: no version record
        QTest::addColumn<int>("verdict");
        const QString t = QString::fromLatin1(kThumbprint), other(64, u'E'), issuer = QString::fromLatin1(kIssuer);
        const auto ok = int(Result::Trusted);
        QTest::newRow("pinned, newer") << ok << t << false << t << issuer << qint64(114) << int(Verdict::Start);
        // The expression puts a colon after each pair except the last, so "82a2a8" becomes
        // "82:a2:a8". Case and colons must not matter, and the entry "aa:bb" in front, too short
        // for a thumbprint, must not spoil the one after the comma.
        QTest::newRow("pin as openssl prints it")
            << ok << u"aa:bb, "_s + t.toLower().replace(QRegularExpression(u"(..)(?!$)"_s), u"\\1:"_s) << false << t
            << issuer << qint64(114) << int(Verdict::Start);
        // A semicolon separates entries too, and a match with any one of them is enough.
        QTest::newRow("second of two pins") << ok << other + u";"_s + t << false << t << issuer << qint64(114)
                                            << int(Verdict::Start);
        QTest::newRow("same name, another certificate")
            << ok << t << false << other << issuer << qint64(114) << int(Verdict::NotPinned);
        // When subject and issuer are pinned and both match, the thumbprint may be a different
        // one.
        QTest::newRow("subject and issuer") << ok << u""_s << true << other << issuer << qint64(114)
                                            << int(Verdict::Start);
        // The reported issuer begins with the pinned text and goes on with " Ltd". It must match
        // as a whole, so this is another issuer.
        QTest::newRow("subject from another issuer")
            << ok << u""_s << true << t << u"CN=Code Signing CA, O=Trust Co Ltd"_s << qint64(114)
            << int(Verdict::NotPinned);
        // With nothing pinned the answer is a refusal, not a pass for every signed file.
        QTest::newRow("no pin") << ok << u""_s << false << t << issuer << qint64(114) << int(Verdict::NoPin);
        // Pin and report carry the same 63 digits, one short of a full thumbprint, so comparing
        // them as text would match. NoPin shows that the malformed entry is dropped before any
        // comparison.
        QTest::newRow("malformed pin trusts no one")
            << ok << t.left(63) << false << t.left(63) << issuer << qint64(114) << int(Verdict::NoPin);
        // The pin and the build are right here, so the verdict comes from the signature result
        // alone.
        QTest::newRow("untrusted root") << int(Result::UntrustedRoot) << t << false << t << issuer << qint64(114)
                                        << int(Verdict::BadSignature);
        QTest::newRow("revoked") << int(Result::Revoked) << t << false << t << issuer << qint64(114)
                                 << int(Verdict::BadSignature);
        QTest::newRow("older") << ok << t << false << t << issuer << qint64(112) << int(Verdict::NotNewer);
        QTest::newRow("the running build") << ok << t << false << t << issuer << qint64(113)
                                           << int(Verdict::NotNewer);
        // A build of 0 counts as no version. Taken as a number it would be below 113 and give
        // NotNewer instead.
        QTest::newRow("no build number") << ok << t << false << t << issuer << qint64(0) << int(Verdict::NoVersion);
        QTest::newRow("no version record") << ok << t << false << t << issuer << qint64(-1)
                                           << int(Verdict::NoVersion);
    }
    void trustRule() {
        QFETCH(int, result);
        QFETCH(QString, pinnedThumbprints);
        QFETCH(bool, pinName);
        QFETCH(QString, thumbprint);
        QFETCH(QString, issuer);
        QFETCH(qint64, build);
        QFETCH(int, verdict);
        // Subject and issuer are pinned together or not at all; the table has no row with just one
        // of them.
        const installer_trust::Pin pin = installer_trust::pinFrom(
            pinnedThumbprints.toStdString(), pinName ? kSubject : "", pinName ? kIssuer : "");
        const installer_trust::Report report =
            publisherReport(Result(result), build < 0 ? std::nullopt : std::optional<std::int64_t>(build),
                    thumbprint.toStdString(), issuer.toStdString());
        QCOMPARE(int(installer_trust::judge(report, pin, 113)), verdict);
        // mayStart must be true for the Start verdict and false for the others, so each row also
        // checks that the two functions agree.
        QCOMPARE(installer_trust::mayStart(report, pin, 113), verdict == int(installer_trust::Verdict::Start));
    }
};

// Runs the tests under QCoreApplication: there is an event loop for the network calls, but no
// display is needed.
QTEST_GUILESS_MAIN(TestUpdate)
#include "test_update.moc"
