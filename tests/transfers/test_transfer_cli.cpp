#include "transfer_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace {

struct Result {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// pelloria-cli's transfer commands as a script uses them: exit codes, the JSON summary of
// an upload, downloads started together, imports.
class TestTransferCli : public QObject {
    Q_OBJECT
    TransferFixture fx;

    Result cli(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PELLORIA_COOKIE"_s, fx.cookie);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PELLORIA_CLI_BIN), QStringList{u"--origin"_s, fx.service.origin(),
                                                              u"--ca-file"_s, fx.service.caFile()} +
                                                      args);
        if (!p.waitForFinished(60'000)) {
            p.kill();
            p.waitForFinished();
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
    }

    static QMap<QString, QString> statesByPath(const QByteArray& json) {
        QMap<QString, QString> out;
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array())
            out.insert(v["remotePath"].toString(), v["state"].toString());
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(fx.start()); }
    void init() { fx.service.clearFaults(); }

    void uploadFilesAndFolders() {
        fx.makeFile(u"tree/a.txt"_s, 10);
        fx.makeFile(u"tree/sub/b.txt"_s, 20);
        fx.makeFile(u"tree/.hidden"_s, 5);
        const QString single = fx.makeFile(u"c.txt"_s, 30);
        const Result r = cli(
            {u"--json"_s, u"upload"_s, u"--to"_s, u"/Dest/"_s, fx.dir.filePath(u"tree"_s), single});
        QCOMPARE(r.code, 0);
        const QMap<QString, QString> expected{{u"Dest/tree/a.txt"_s, u"SUCCEEDED"_s},
                                              {u"Dest/tree/sub/b.txt"_s, u"SUCCEEDED"_s},
                                              {u"Dest/c.txt"_s, u"SUCCEEDED"_s}};
        QCOMPARE(statesByPath(r.out), expected);
        QCOMPARE(fx.storedSha256(u"Dest/tree/sub/b.txt"_s),
                 TransferFixture::sha256(fx.dir.filePath(u"tree/sub/b.txt"_s)));
    }

    void uploadExitCodes_data() {
        QTest::addColumn<int>("status"); // of every upload address request; 0: none injected
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("code");
        QTest::newRow("refused") << 403 << u"refused.txt"_s << 1;
        QTest::newRow("no such file") << 0 << u"nowhere.txt"_s << 2;
    }
    void uploadExitCodes() {
        QFETCH(int, status);
        QFETCH(QString, path);
        QFETCH(int, code);
        if (status) {
            fx.makeFile(path, 10);
            fx.service.fault(QJsonObject{{"path"_L1, "/api/files"_L1},
                                         {"method"_L1, "POST"_L1},
                                         {"action"_L1, "status"_L1},
                                         {"status"_L1, status},
                                         {"count"_L1, 0}});
        }
        const Result r = cli({u"--json"_s, u"upload"_s, fx.dir.filePath(path)});
        QCOMPARE(r.code, code);
        if (code == 1) QCOMPARE(statesByPath(r.out).value(path), u"FAILED"_s);
    }

    void downloadAllAtOnce() {
        fx.service.putFile(u"u@pelloria.test"_s, u"Shared/d.txt"_s, "ddd");
        const QString out = fx.dir.filePath(u"cli-downloads"_s);
        Result r = cli({u"download"_s, u"Shared/d.txt"_s, u"Shared/d.txt"_s, u"--out"_s, out});
        QCOMPARE(r.code, 0);
        QStringList saved = QDir(out).entryList(QDir::Files);
        saved.sort();
        QCOMPARE(saved, (QStringList{u"d (1).txt"_s, u"d.txt"_s}));
        QCOMPARE(QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts).size(), 2);

        r = cli({u"download"_s, u"Shared/d.txt"_s, u"Shared/missing.txt"_s, u"--out"_s, out});
        QCOMPARE(r.code, 1);
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 3);
    }

    void importAndList() {
        fx.service.putFile(u"u@pelloria.test"_s, u"source.bin"_s, QByteArray(1000, 's'));
        const QString url = TransferFixture::run(Api(fx.cookie).downloadUrl(u"source.bin"_s));
        Result r = cli({u"import"_s, url, u"--to"_s, u"Imported"_s, u"--name"_s, u"copy.bin"_s});
        QCOMPARE(r.code, 0);
        QCOMPARE(QString::fromUtf8(r.out).trimmed(), u"Imported/copy.bin"_s);
        QVERIFY(TransferFixture::waitFor(
            [&] {
                try {
                    const auto items = TransferFixture::run(Api(fx.cookie).list(u"Imported/"_s));
                    return items.size() == 1 && items.first().size == 1000;
                } catch (const ApiException&) {
                    return false; // the folder appears with the file
                }
            },
            20'000));
        r = cli({u"--json"_s, u"imports"_s});
        QCOMPARE(r.code, 0);
        QVERIFY(QJsonDocument::fromJson(r.out).isArray());
    }
};

QTEST_GUILESS_MAIN(TestTransferCli)
#include "test_transfer_cli.moc"
