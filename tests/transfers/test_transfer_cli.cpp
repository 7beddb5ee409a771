/*
 * Starts the real command-line program as a child process against a local service and checks what
 * a script would see: exit code, standard output, saved files and the requests the service
 * recorded. One fixture and one data folder serve the whole run, so a later child process can
 * continue what a killed one left behind. That sharing also means each test clears faults,
 * recorded requests or stored uploads before it counts anything. The resume tests work in three
 * steps: kill the program once its state on disk has gone far enough, read that state, then run
 * the same command again and compare the requests with it.
 */
#include "transfer_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace {

using DriveFiles = QMap<QString, QString>;

// One finished run of the program. The code stays -1 when the process did not exit by itself, so
// it cannot be mistaken for one of the expected codes 0, 1 or 2.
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

    // The command line's own data folder (where it keeps what an interrupted run left).
    QString dataHome() const { return fx.dir.filePath(u"cli-data"_s); }
    // Follows Qt's layout for application data on Linux: XDG_DATA_HOME, then the organization
    // name, then the application name. It has to agree with the variable set in startCli, or the
    // tests would look at a store the child process does not use.
    QString cliStore(const QString& name) const {
        return dataHome() + u"/Pelloria/Pelloria/"_s + name;
    }

    // Returns without waiting for the child; callers decide whether to let it finish or to kill
    // it. The global options come before the command's own arguments. The child inherits the
    // system environment, with the session cookie and the data folder replaced, so a developer's
    // own stored transfers stay out of the test.
    void startCli(QProcess& p, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PELLORIA_COOKIE"_s, fx.cookie);
        env.insert(u"XDG_DATA_HOME"_s, dataHome());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PELLORIA_CLI_BIN), QStringList{u"--origin"_s, fx.service.origin(),
                                                              u"--ca-file"_s, fx.service.caFile()} +
                                                      args);
    }

    // Runs the command line until `ready` holds, then kills it without warning.
    template <typename Ready> void killWhen(const QStringList& args, Ready ready) {
        // The result of the wait is kept and checked after the kill, so that the child is gone and
        // its error output complete when the message is built. A failed check returns from this
        // helper alone, not from the calling test, which is why callers check the state on disk
        // once more.
        QProcess p;
        startCli(p, args);
        QVERIFY(p.waitForStarted());
        const bool reached = TransferFixture::waitFor(ready, 120'000);
        p.kill();
        p.waitForFinished();
        QVERIFY2(reached, p.readAllStandardError().constData());
    }

    // The confirmed part numbers the command line's store holds for its one upload.
    QList<qint64> storedParts(QString* uploadId = nullptr) {
        // Gives an empty list for no record as well as for several, and leaves uploadId untouched
        // in both cases. It is polled while the child is still writing, so an empty answer early
        // on means "not yet".
        const QJsonArray uploads = Desktop::_readUploadStore(cliStore(u"cli-uploads.json"_s));
        if (uploads.size() != 1) return {};
        const QJsonObject mp = uploads[0]["multipart"].toObject();
        if (uploadId) *uploadId = mp["uploadId"].toString();
        QList<qint64> parts;
        // JSON numbers are doubles; part numbers are far below the range where a double loses
        // whole numbers.
        for (const QJsonValue& v : mp["parts"].toArray())
            parts << qint64(v["n"].toDouble());
        return parts;
    }

    Result cli(const QStringList& args) {
        QProcess p;
        startCli(p, args);
        // Two minutes is the ceiling for a run. A child that hangs is killed and waited for, so
        // its output can still be read and shown.
        if (!p.waitForFinished(120'000)) {
            p.kill();
            p.waitForFinished();
        }
        // A child killed after the timeout counts as crashed, so its code becomes -1 instead of
        // whatever exitCode() holds.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // Output that is no JSON array gives an empty map, which is what a run that stopped before
    // uploading is expected to yield. Two entries for one path would collapse into the last one.
    static QMap<QString, QString> statesByPath(const QByteArray& json) {
        QMap<QString, QString> out;
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array())
            out.insert(v["remotePath"].toString(), v["state"].toString());
        return out;
    }

private slots:
    // When this check fails, Qt Test runs none of the test functions, so they can rely on a
    // running service.
    void initTestCase() { QVERIFY(fx.start()); }
    // Runs before every data row, not just every function: the 403 injected for one row must not
    // reach the next.
    void init() { fx.service.clearFaults(); }

    void uploadFilesAndFolders() {
        fx.makeFile(u"tree/a.txt"_s, 10);
        fx.makeFile(u"tree/sub/b.txt"_s, 20);
        fx.makeFile(u"tree/.hidden"_s, 5);
        const QString single = fx.makeFile(u"c.txt"_s, 30);
        const Result r = cli(
            {u"--json"_s, u"upload"_s, u"--to"_s, u"/Dest/"_s, fx.dir.filePath(u"tree"_s), single});
        QCOMPARE(r.code, 0);
        // The whole map is compared, so the absence of tree/.hidden proves that dot files inside a
        // folder are left out. The keys also show that the folder's own name is kept and that the
        // slashes around "/Dest/" are dropped.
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
        // An upload the service turns down gives 1, while a path that does not exist locally gives
        // 2, so a script can tell a failed transfer from a wrong call.
        QTest::newRow("refused") << 403 << u"refused.txt"_s << 1;
        QTest::newRow("no such file") << 0 << u"nowhere.txt"_s << 2;
    }
    void uploadExitCodes() {
        QFETCH(int, status);
        QFETCH(QString, path);
        QFETCH(int, code);
        // With status 0 the file is deliberately not created; its absence is the case under test.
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
        // Only the refused upload got far enough to be listed, so the summary is checked for that
        // row alone.
        if (code == 1) QCOMPARE(statesByPath(r.out).value(path), u"FAILED"_s);
    }

    // A batch with several names the destination already holds (two files, one inside an
    // uploaded folder, one free only by letter case) under each --on-conflict choice. The
    // expected drive: every file key under the destination, with the local file whose bytes
    // it holds, or "" for the bytes it held before.
    void uploadOnConflict_data() {
        QTest::addColumn<QString>("mode"); // "": the option left out
        QTest::addColumn<int>("code");
        QTest::addColumn<DriveFiles>("drive");
        QTest::addColumn<QStringList>("skipped");
        // An empty source stands for "the bytes from before". Each mode starts from this map, and
        // the inserts below overwrite entries with the same key and add the new ones.
        const QMap<QString, QString> untouched{
            {u"a.txt"_s, {}}, {u"a (1).txt"_s, {}}, {u"b.txt"_s, {}}, {u"Case.txt"_s, {}},
            {u"docs/x.txt"_s, {}}};
        QMap<QString, QString> keepBoth = untouched;
        // "a (1).txt" is taken on the drive, so a.txt moves on to "a (2).txt", while b.txt gets
        // the first number. case.txt keeps its name because Case.txt is a different key.
        keepBoth.insert({{u"a (2).txt"_s, u"a.txt"_s}, {u"b (1).txt"_s, u"b.txt"_s},
                         {u"case.txt"_s, u"case.txt"_s}, {u"new.txt"_s, u"new.txt"_s},
                         {u"docs/x (1).txt"_s, u"docs/x.txt"_s}, {u"docs/y.txt"_s, u"docs/y.txt"_s}});
        QMap<QString, QString> replace = untouched;
        // Replacing touches exact names only: "a (1).txt" and Case.txt keep their old bytes.
        replace.insert({{u"a.txt"_s, u"a.txt"_s}, {u"b.txt"_s, u"b.txt"_s},
                        {u"case.txt"_s, u"case.txt"_s}, {u"new.txt"_s, u"new.txt"_s},
                        {u"docs/x.txt"_s, u"docs/x.txt"_s}, {u"docs/y.txt"_s, u"docs/y.txt"_s}});
        QMap<QString, QString> skip = untouched;
        // Three of the six files have free names and go up; the other three appear in the skipped
        // column.
        skip.insert({{u"case.txt"_s, u"case.txt"_s}, {u"new.txt"_s, u"new.txt"_s},
                     {u"docs/y.txt"_s, u"docs/y.txt"_s}});
        const QStringList none;
        QTest::newRow("default") << QString() << 0 << keepBoth << none;
        QTest::newRow("keep-both") << u"keep-both"_s << 0 << keepBoth << none;
        QTest::newRow("replace") << u"replace"_s << 0 << replace << none;
        QTest::newRow("skip") << u"skip"_s << 0 << skip
                              << QStringList{u"a.txt"_s, u"b.txt"_s, u"docs/x.txt"_s};
        // A mode the program does not know ends with code 2 before anything is sent, so the drive
        // must look exactly as it did.
        QTest::newRow("unknown") << u"merge"_s << 2 << untouched << none;
    }
    void uploadOnConflict() {
        QFETCH(QString, mode);
        QFETCH(int, code);
        QFETCH(DriveFiles, drive);
        QFETCH(QStringList, skipped);
        // The service keeps its files between rows, so each row works under its own folder, such
        // as "Clash-replace", and cannot meet names left by another.
        const QString dest = u"Clash-"_s + QString::fromLatin1(QTest::currentDataTag());
        const QString local = fx.dir.filePath(dest);
        // The content contains the key, so every file held before has its own digest, and bytes
        // that ended up under a neighbour's name would show.
        const auto before = [&](const QString& key) { return ("held before: " + key).toUtf8(); };
        for (const QString& key : {u"a.txt"_s, u"a (1).txt"_s, u"b.txt"_s, u"Case.txt"_s,
                                   u"docs/x.txt"_s})
            fx.service.putFile(u"u@pelloria.test"_s, dest + u'/' + key, before(key));
        quint32 seed = 10;
        for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"case.txt"_s, u"new.txt"_s,
                                    u"docs/x.txt"_s, u"docs/y.txt"_s})
            fx.makeFile(dest + u'/' + name, 100 + seed, ++seed);
        // The listing count below covers the program's requests alone. It is checked before this
        // test lists the folders itself, which would add to it.
        fx.service.clearRequests();

        QStringList args{u"--json"_s, u"upload"_s, u"--to"_s, dest};
        if (!mode.isEmpty()) args << u"--on-conflict"_s << mode;
        for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"case.txt"_s, u"new.txt"_s})
            args << local + u'/' + name;
        args << local + u"/docs"_s;
        const Result r = cli(args);
        // Used instead of QCOMPARE so that a wrong exit code prints the program's error output.
        QVERIFY2(r.code == code, r.err.constData());

        // One listing per destination folder, however many files go into it.
        if (code == 0) QCOMPARE(fx.requests(u"/api/files"_s, u"GET"_s).size(), 2);
        QStringList reportedSkips;
        for (const auto& [path, state] : statesByPath(r.out).asKeyValueRange()) {
            // Skipped files are reported under the name they would have had. Cutting the folder
            // and its slash turns "Clash-skip/docs/x.txt" into "docs/x.txt", the form used in the
            // data table.
            if (state == "SKIPPED"_L1) reportedSkips << path.mid(dest.size() + 1);
            else QCOMPARE(state, u"SUCCEEDED"_s);
        }
        reportedSkips.sort();
        QCOMPARE(reportedSkips, skipped);

        // Only the keys matter here. Comparing the complete set first catches surplus files, which
        // the digest loop below, walking the expected entries, would not notice.
        QMap<QString, QString> found;
        for (const QString& folder : {dest + u'/', dest + u"/docs/"_s})
            for (const DriveItem& item : TransferFixture::run(Api(fx.cookie).list(folder)))
                if (!item.isFolder) found.insert(item.key.mid(dest.size() + 1), {});
        QCOMPARE(found.keys(), drive.keys());
        // The digest tells old content from new: a replaced a.txt must match the local file, an
        // untouched one the bytes put there before the run.
        for (const auto& [key, source] : drive.asKeyValueRange()) {
            const QByteArray expected =
                source.isEmpty()
                    ? QCryptographicHash::hash(before(key), QCryptographicHash::Sha256).toHex()
                    : TransferFixture::sha256(local + u'/' + source);
            QVERIFY2(fx.storedSha256(dest + u'/' + key) == expected, qPrintable(key));
        }
    }

    void downloadAllAtOnce() {
        fx.service.putFile(u"u@pelloria.test"_s, u"Shared/d.txt"_s, "ddd");
        const QString out = fx.dir.filePath(u"cli-downloads"_s);
        Result r = cli({u"download"_s, u"Shared/d.txt"_s, u"Shared/d.txt"_s, u"--out"_s, out});
        QCOMPARE(r.code, 0);
        QStringList saved = QDir(out).entryList(QDir::Files);
        // A space sorts before a dot, so "d (1).txt" comes first.
        saved.sort();
        QCOMPARE(saved, (QStringList{u"d (1).txt"_s, u"d.txt"_s}));
        // One line of output per saved file, even though both downloads came from the same key.
        QCOMPARE(QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts).size(), 2);

        // The missing file makes the whole run end with 1, but the download beside it still
        // completes.
        r = cli({u"download"_s, u"Shared/d.txt"_s, u"Shared/missing.txt"_s, u"--out"_s, out});
        QCOMPARE(r.code, 1);
        // Two files from the first run and one from this one. A leftover ".part" would be counted
        // too and make it four.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 3);
    }

    // Killed half-way through a multipart upload, the next run to the same destination sends
    // only the parts the host has not confirmed; a file changed in between starts over.
    void uploadResumesAfterKill_data() {
        QTest::addColumn<bool>("changed");
        QTest::newRow("same file") << false;
        QTest::newRow("file changed") << true;
    }
    void uploadResumesAfterKill() {
        QFETCH(bool, changed);
        constexpr qint64 MiB = 1024 * 1024;
        constexpr int kParts = 16; // 300 MiB in parts of 19 MiB
        const QString name = changed ? u"big-changed.bin"_s : u"big.bin"_s;
        const QString file = fx.makeFile(name, 300 * MiB, 7);
        // storedParts() answers only when the store holds exactly one upload, so a record from an
        // earlier test or row would keep killWhen from ever seeing progress.
        QFile::remove(cliStore(u"cli-uploads.json"_s));
        QFile::remove(cliStore(u"cli-uploads.json.journal"_s));
        fx.service.clearRequests();

        // Slowed down so that the kill falls well inside the upload.
        killWhen({u"upload"_s, u"--to"_s, u"Big"_s, u"--limit"_s, u"20480"_s, file},
                 [&] { return storedParts().size() >= 4; });
        QString uploadId;
        const QList<qint64> confirmed = storedParts(&uploadId);
        // More parts may have been confirmed between the last poll and the kill, so the lower
        // bound is not an equality. Below 16, there is still something left to send.
        QVERIFY(confirmed.size() >= 4 && confirmed.size() < kParts);
        // Five bytes shorter and with another seed: still 16 parts, so the counts below hold for
        // both rows, but no longer the file the stored parts came from.
        if (changed) fx.makeFile(name, 300 * MiB - 5, 8);

        // From here on the recorded requests belong to the second run.
        fx.service.clearRequests();
        const Result r = cli({u"upload"_s, u"--to"_s, u"Big"_s, file});
        QCOMPARE(r.code, 0);
        QMap<qint64, int> sent; // part number -> PUTs
        QSet<QString> ids;
        for (const QJsonValue& v : fx.requests(u"/u/"_s, u"PUT"_s)) {
            // Split at slashes, a target has an empty section 0, "u" in 1, the upload's id in 2
            // and the part number in 4.
            const QString target = v["target"].toString();
            ids << target.section(u'/', 2, 2);
            ++sent[target.section(u'/', 4, 4).toLongLong()];
        }
        // All parts must go to one upload; parts spread over two ids could not be joined.
        QCOMPARE(ids.size(), 1);
        const int inits = int(fx.requests(u"/api/files"_s, u"POST"_s).size());
        if (changed) {
            QCOMPARE(inits, 1); // a new upload address
            QVERIFY(!ids.contains(uploadId));
            QCOMPARE(sent.size(), kParts);
        } else {
            QCOMPARE(inits, 0);
            QVERIFY(ids.contains(uploadId));
            // If 5 parts were confirmed before the kill, exactly 11 may follow. The loop after it
            // makes sure those are the right 11.
            QCOMPARE(sent.size() + confirmed.size(), kParts);
            for (qint64 n : confirmed)
                QVERIFY2(!sent.contains(n), qPrintable(u"part %1 sent again"_s.arg(n)));
        }
        for (int count : sent)
            QCOMPARE(count, 1);
        QCOMPARE(fx.storedSha256(u"Big/"_s + name), TransferFixture::sha256(file));
        QCOMPARE(storedParts().size(), 0); // nothing left to continue
    }

    // Killed while a download's body comes, the next run asks only for the remainder; when
    // the file was replaced on the service meanwhile, it comes whole. --restart ignores the
    // ".part".
    void downloadResumesAfterKill_data() {
        QTest::addColumn<QString>("between"); // "", "replace" or "restart"
        QTest::newRow("same file") << QString();
        QTest::newRow("file replaced") << u"replace"_s;
        QTest::newRow("restart") << u"restart"_s;
    }
    void downloadResumesAfterKill() {
        QFETCH(QString, between);
        constexpr qint64 MiB = 1024 * 1024;
        const QString key = u"Resume/"_s + (between.isEmpty() ? u"same"_s : between) + u".bin"_s;
        const QString name = key.section(u'/', 1);
        const QString source = fx.makeFile(u"dl-"_s + name, 48 * MiB, 21);
        fx.service.putFileFromDisk(u"u@pelloria.test"_s, key, source);
        const QString out = fx.dir.filePath(u"resume-downloads"_s);
        const QString part = out + u'/' + name + u".part"_s;
        // The body stops after 20 MiB for a long time: the kill falls inside it.
        fx.service.fault(QJsonObject{{"path"_L1, "/dl/"_L1},
                                     {"action"_L1, "stall"_L1},
                                     {"afterBytes"_L1, 20 * MiB},
                                     {"delayMs"_L1, 60'000}});
        killWhen({u"download"_s, key, u"--out"_s, out},
                 [&] { return QFileInfo(part).size() >= 19 * MiB; });
        // Without this the second run would stall at the same place.
        fx.service.clearFaults();
        // Read after the child is gone, so the size is final and can be compared with the Range
        // header below.
        const qint64 held = QFileInfo(part).size();
        QVERIFY(held >= 19 * MiB && held < 48 * MiB);

        QString expected = source;
        if (between == "replace"_L1) {
            // At 40 MiB the new file is still longer than the roughly 20 MiB already held, so the
            // old offset is valid in it as well. Size alone cannot reveal the change; the digest
            // would show two files glued together.
            expected = fx.makeFile(u"dl-new-"_s + name, 40 * MiB, 22);
            fx.service.putFileFromDisk(u"u@pelloria.test"_s, key, expected);
        }
        fx.service.clearRequests();
        QStringList args{u"download"_s, key, u"--out"_s, out};
        if (between == "restart"_L1) args << u"--restart"_s;
        const Result r = cli(args);
        QCOMPARE(r.code, 0);
        QCOMPARE(QString::fromUtf8(r.out).trimmed(), out + u'/' + name);
        QVERIFY(!QFileInfo::exists(part));
        QCOMPARE(TransferFixture::sha256(out + u'/' + name), TransferFixture::sha256(expected));

        const QJsonArray gets = fx.requests(u"/dl/"_s, u"GET"_s);
        // One request is enough even for the replaced file: when the If-Range validator no longer
        // matches, HTTP lets the server answer the same request with the whole body.
        QCOMPARE(gets.size(), 1);
        const QJsonObject headers = gets[0]["headers"].toObject();
        if (between == "restart"_L1) {
            QVERIFY(!headers.contains("range"_L1));
        } else {
            // Asked for in the replaced row too, since the program learns of the change only from
            // the answer.
            QCOMPARE(headers["range"].toString(), u"bytes=%1-"_s.arg(held));
            QVERIFY(!headers["if-range"].toString().isEmpty());
        }
    }

    void importAndList() {
        fx.service.putFile(u"u@pelloria.test"_s, u"source.bin"_s, QByteArray(1000, 's'));
        const QString url = TransferFixture::run(Api(fx.cookie).downloadUrl(u"source.bin"_s));
        Result r = cli({u"import"_s, url, u"--to"_s, u"Imported"_s, u"--name"_s, u"copy.bin"_s});
        QCOMPARE(r.code, 0);
        QCOMPARE(QString::fromUtf8(r.out).trimmed(), u"Imported/copy.bin"_s);
        // The command returns before the file has to be there, so its arrival is polled for up to
        // 20 seconds.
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
        // Checks only that the list is valid JSON with an array at the top, not which imports it
        // names.
        r = cli({u"--json"_s, u"imports"_s});
        QCOMPARE(r.code, 0);
        QVERIFY(QJsonDocument::fromJson(r.out).isArray());
    }
};

// Creates a QCoreApplication, so no display is needed. The include after it is required because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTransferCli)
#include "test_transfer_cli.moc"
