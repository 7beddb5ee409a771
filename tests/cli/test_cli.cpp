#include "devservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

// pelloria-cli as a user scripts it: output shapes and the exit codes that tell a refusal
// from a usage error from a network failure.
class TestCli : public QObject {
    Q_OBJECT

    DevService svc;
    QString cookie;

    struct Run {
        int code;
        QByteArray out;
        QByteArray err;
    };

    Run cli(const QStringList& args, const QMap<QString, QString>& env = {}) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(u"PELLORIA_SERVICE_ORIGIN"_s, svc.origin());
        e.insert(u"PELLORIA_CA_FILE"_s, svc.caFile());
        e.insert(u"PELLORIA_COOKIE"_s, cookie);
        for (auto it = env.begin(); it != env.end(); ++it) {
            if (it.value().isNull()) e.remove(it.key());
            else e.insert(it.key(), it.value());
        }
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(PELLORIA_CLI_BIN), args);
        if (!p.waitForFinished(30'000)) p.kill();
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

private slots:
    void initTestCase() {
        QVERIFY(svc.start());
        svc.createAccount(u"cli@pelloria.test"_s, u"pw-cli-1"_s, u"Cli User"_s);
        cookie = svc.signIn(u"cli@pelloria.test"_s);
        svc.putFile(u"cli@pelloria.test"_s, u"work/notes.txt"_s, "notes");
        svc.putFile(u"cli@pelloria.test"_s, u"work/Plans/q1.txt"_s, "q1");
        svc.putFile(u"cli@pelloria.test"_s, u"top.bin"_s, QByteArray(1000, 'x'));
    }

    void listsAsJson() {
        const Run r = cli({u"--json"_s, u"ls"_s, u"work"_s});
        QCOMPARE(r.code, 0);
        const QJsonArray items = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(items.size(), 2);
        const QJsonObject folder = items[0].toObject(), file = items[1].toObject();
        QCOMPARE(folder.keys(), QStringList({"isFolder", "key", "modified", "name", "path", "size"}));
        QCOMPARE(folder["key"].toString(), u"work/Plans/"_s);
        QVERIFY(folder["isFolder"].toBool());
        QCOMPARE(file["name"].toString(), u"notes.txt"_s);
        QCOMPARE(file["size"].toInt(), 5);
        QVERIFY(QDateTime::fromString(file["modified"].toString(), Qt::ISODateWithMs).isValid());
    }

    void driveCommands() {
        QCOMPARE(cli({u"mkdir"_s, u"work"_s, u"Fresh"_s}).code, 0);
        QCOMPARE(cli({u"rename"_s, u"work/Fresh/"_s, u"Renamed"_s}).code, 0);
        Run r = cli({u"--json"_s, u"search"_s, u"renamed"_s});
        QCOMPARE(r.code, 0);
        QCOMPARE(QJsonDocument::fromJson(r.out).array().first()["key"].toString(), u"work/Renamed/"_s);
        r = cli({u"url"_s, u"top.bin"_s});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith("https://"));
        r = cli({u"whoami"_s});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("cli@pelloria.test"));
        r = cli({u"--json"_s, u"usage"_s});
        QCOMPARE(r.code, 0);
        QVERIFY(QJsonDocument::fromJson(r.out).object()["used"].toInteger() >= 1007);
        // Several keys: one missing key fails its batch, the folder still goes.
        r = cli({u"--json"_s, u"trash"_s, u"work/notes.txt"_s, u"nope.txt"_s, u"work/Renamed/"_s});
        QCOMPARE(QJsonDocument::fromJson(r.out).object()["failed"].toInt() > 0, r.code == 1);
        QCOMPARE(cli({u"trash"_s, u"top.bin"_s}).code, 0);
    }

    void exitCodes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("envName");
        QTest::addColumn<QString>("envValue");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("no command") << QStringList() << "" << "" << 2 << "Usage";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << "" << "" << 2 << "Unknown command";
        QTest::newRow("missing argument") << QStringList{"mkdir", "work"} << "" << "" << 2 << "mkdir [--owner ID] PARENT NAME";
        QTest::newRow("unknown option") << QStringList{"ls", "--fast"} << "" << "" << 2 << "Unknown option";
        QTest::newRow("no session") << QStringList{"ls"} << "PELLORIA_COOKIE" << QString() << 2 << "No session";
        QTest::newRow("plain http origin") << QStringList{"ls"} << "PELLORIA_SERVICE_ORIGIN" << "http://127.0.0.1:1" << 2
                                           << "https://";
        QTest::newRow("refused: bad session") << QStringList{"ls"} << "PELLORIA_COOKIE"
                                              << "pelloria.session_token=forged" << 1 << "";
        QTest::newRow("refused: missing file") << QStringList{"url", "no/such.txt"} << "" << "" << 1 << "";
        QTest::newRow("network: closed port") << QStringList{"ls"} << "PELLORIA_SERVICE_ORIGIN" << "CLOSED" << 3 << "";
        QTest::newRow("network: untrusted certificate") << QStringList{"ls"} << "PELLORIA_CA_FILE" << QString() << 3 << "";
    }
    void exitCodes() {
        QFETCH(QStringList, args);
        QFETCH(QString, envName);
        QFETCH(QString, envValue);
        QFETCH(int, code);
        QFETCH(QString, stderrHas);
        QMap<QString, QString> env;
        if (envValue == "CLOSED"_L1) {
            QTcpServer s; // a port that was free a moment ago and is closed now
            QVERIFY(s.listen(QHostAddress::LocalHost));
            envValue = u"https://127.0.0.1:%1"_s.arg(s.serverPort());
        }
        if (!envName.isEmpty()) env.insert(envName, envValue);
        const Run r = cli(args, env);
        QCOMPARE(r.code, code);
        if (code != 0) QVERIFY2(!r.err.trimmed().isEmpty(), "an error says why on stderr");
        QVERIFY2(r.err.contains(stderrHas.toUtf8()), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
