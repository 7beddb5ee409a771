#include "transfer_fixture.h"

#include <QDateTime>
#include <QSet>

using namespace Qt::StringLiterals;

// The upload queue and its store at the scale of a real folder drop: thousands of files
// through the two slots against the local service, and the store that keeps the waiting ones
// across runs, read back from what earlier versions and interrupted runs leave on disk.
class TestUploadQueue : public QObject {
    Q_OBJECT
    TransferFixture fx;

    QString storePath(const QString& name) {
        const QString path = fx.dir.filePath(u"support/"_s + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        QFile::remove(path + u".journal"_s);
        return path;
    }

    static void writeText(const QString& path, const QByteArray& text) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(text), text.size());
    }

    static QFileDevice::Permissions ownerOnly() {
        return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    }

    static QFileDevice::Permissions permissionsOf(const QString& path) {
        return QFile(path).permissions() &
               (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    }

private slots:
    void initTestCase() { QVERIFY(fx.start()); }
    void init() {
        TransferFixture::fastTiming();
        fx.service.clearFaults();
        fx.service.clearRequests();
    }
    void cleanup() {
        TransferFixture::settle();
        Desktop::useUploadStore({});
    }

    // What earlier runs left is read back in queue order with each multipart upload it kept:
    // a store of the format written before the journal existed, a journal of additions and
    // removals over it ending in a line cut off by a crash, and a store already rewritten
    // whole with the journal it folded in still beside it (a crash between the two steps).
    void earlierStoresLoad_data() {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<QStringList>("restored"); // drive keys, in order
        QTest::addColumn<QString>("resumedOf");    // the key that continues upload "up-1"

        const QByteArray mp =
            "'multipart':{'base':'https://host','uploadId':'up-1','size':25000000,'modifiedMs':1,"
            "'partSize':19922944,'startedMs':NOW,'parts':[{'n':1,'etag':'t1'}]}";
        QTest::newRow("previous format")
            << QByteArray("{'format':1,'uploads':[{'file':'A','remotePath':'Old/a.txt'},"
                          "{'file':'B','remotePath':'Old/b.txt'," +
                          mp + "}]}")
            << QByteArray() << QStringList{u"Old/a.txt"_s, u"Old/b.txt"_s} << u"Old/b.txt"_s;
        QTest::newRow("journal over it, last line cut off")
            << QByteArray("{'format':1,'uploads':[{'file':'A','remotePath':'J/a.txt'},"
                          "{'file':'B','remotePath':'J/b.txt'}]}")
            << QByteArray("{'del':1}"
                          "\n"
                          "{'put':{'k':3,'file':'C','remotePath':'J/c.txt'}}"
                          "\n"
                          "{'put':{'k':2,'file':'B','remotePath':'J/b.txt'," +
                          mp +
                          "}}\n"
                          "{'put':{'k':4,'file':'A','remotePath':'J/")
            << QStringList{u"J/b.txt"_s, u"J/c.txt"_s} << u"J/b.txt"_s;
        QTest::newRow("journal already folded in")
            << QByteArray("{'format':1,'uploads':[{'k':2,'file':'B','remotePath':'F/b.txt'," +
                          mp + "},{'k':3,'file':'C','remotePath':'F/c.txt'}]}")
            << QByteArray("{'put':{'k':1,'file':'A','remotePath':'F/a.txt'}}"
                          "\n"
                          "{'put':{'k':2,'file':'B','remotePath':'F/b.txt'," +
                          mp +
                          "}}\n"
                          "{'put':{'k':3,'file':'C','remotePath':'F/c.txt'}}"
                          "\n"
                          "{'del':1}"
                          "\n")
            << QStringList{u"F/b.txt"_s, u"F/c.txt"_s} << u"F/b.txt"_s;
    }
    void earlierStoresLoad() {
        QFETCH(QByteArray, store);
        QFETCH(QByteArray, journal);
        QFETCH(QStringList, restored);
        QFETCH(QString, resumedOf);
        const QString path = storePath(u"earlier.json"_s);
        // Files a.txt, b.txt and c.txt exist; A, B and C in the rows stand for their paths.
        // The rows spell JSON with single quotes.
        const auto fill = [&](QByteArray text) {
            text.replace('\'', '"');
            for (const char* name : {"A", "B", "C"}) {
                const QString file =
                    fx.makeFile(u"earlier/%1.txt"_s.arg(QString::fromLatin1(name).toLower()), 10);
                text.replace("\"file\":\"" + QByteArray(name) + '"',
                             "\"file\":\"" + file.toUtf8() + '"');
            }
            return text.replace("NOW", QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
        };
        writeText(path, fill(store));
        if (!journal.isEmpty()) writeText(path + u".journal"_s, fill(journal));

        Desktop::uploadLimit.setForRun(1); // KB/s: nothing gets far while the records are looked at
        Desktop::useUploadStore(path);
        QCOMPARE(Desktop::restoreUploads(), restored.size());
        const auto records = Desktop::visible();
        QStringList keys;
        for (const auto& r : records) {
            keys << r->remotePath;
            const bool resumes = r->multipart && r->multipart->uploadId == u"up-1"_s;
            QCOMPARE(resumes, r->remotePath == resumedOf);
            if (resumes) QCOMPARE(r->multipart->tags.value(1), u"t1"_s);
        }
        QCOMPARE(keys, restored);

        // The restored queue is what is kept from now on, in the same order.
        Desktop::saveUploadStore();
        QStringList kept;
        for (const QJsonValue& v : Desktop::_readUploadStore(path))
            kept << v["remotePath"].toString();
        QCOMPARE(kept, restored);
        QCOMPARE(permissionsOf(path), ownerOnly());
    }

    // Thousands of small files dropped as one folder go through the real queue and service:
    // each is stored exactly once, never more than two run at once, the list stays pruned,
    // the store follows the queue through a journal that is folded in as it grows (it does
    // not keep a line per change of the whole run) and is readable by its owner only, and
    // once all are stored nothing is left to restore.
    void thousandsOfFiles() {
        constexpr int kFiles = 3000;
        const QString top = fx.dir.filePath(u"many"_s);
        for (int i = 0; i < 7; ++i)
            QVERIFY(QDir().mkpath(top + u"/%1"_s.arg(i)));
        for (int i = 0; i < kFiles; ++i) {
            QFile f(top + u"/%1/f%2.txt"_s.arg(i % 7).arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(512 + i % 2048, char('a' + i % 26)));
        }
        const QString path = storePath(u"many.json"_s);
        Desktop::useUploadStore(path);

        qsizetype mostFinishedListed = 0; // while more than 200 are listed
        int mostRunning = 0;
        const auto sample = [&] {
            const auto listed = Desktop::transfers();
            if (listed.size() > 200)
                mostFinishedListed = std::max(
                    mostFinishedListed, qsizetype(std::count_if(listed.cbegin(), listed.cend(),
                                                               [](const auto& r) { return r->finished; })));
            mostRunning = std::max(mostRunning, Desktop::_runningCount());
        };
        std::vector<std::shared_ptr<DesktopTransfer>> mine;
        Desktop::_watchNewRecords([&](std::shared_ptr<DesktopTransfer> r) { mine.push_back(r); });
        const int queued = TransferFixture::run(
            Desktop::enqueueDirectory(top, u"Drop"_s, std::nullopt), std::chrono::seconds(120));
        Desktop::_watchNewRecords({});
        QCOMPARE(queued, kFiles);

        // Mid-way, the store holds the files not yet stored, in queue order.
        QVERIFY(TransferFixture::waitFor([&] { return mine[kFiles / 2]->finished; }, 120'000));
        const QJsonArray midway = Desktop::_readUploadStore(path);
        QVERIFY(midway.size() >= kFiles / 3);
        QVERIFY(midway.size() < kFiles);
        QStringList order;
        for (const QJsonValue& v : midway)
            order << v["remotePath"].toString();
        QCOMPARE(order.last(), mine.back()->remotePath);

        QVERIFY(TransferFixture::waitFor(
            [&] {
                sample();
                return std::all_of(mine.cbegin(), mine.cend(),
                                   [](const auto& r) { return r->finished; });
            },
            240'000));
        QVERIFY(TransferFixture::waitFor([] { return Desktop::_runningCount() == 0; }));

        QCOMPARE(mostRunning, 2);
        QVERIFY(mostFinishedListed <= 200); // the newest stay until "Clear finished"
        // The run wrote a line or two for every file; the journal was folded into the store
        // as it grew, so what is left of it is short. It names the user's files: owner only.
        QFile journal(path + u".journal"_s);
        if (journal.exists()) {
            QCOMPARE(permissionsOf(journal.fileName()), ownerOnly());
            QVERIFY(journal.open(QIODevice::ReadOnly));
            const qsizetype lines = journal.readAll().count('\n');
            QVERIFY2(lines < kFiles, qPrintable(u"%1 lines left in the journal"_s.arg(lines)));
        }
        QCOMPARE(permissionsOf(path), ownerOnly());

        QSet<QString> keys;
        for (const auto& r : mine) {
            QVERIFY(r->remotePath.startsWith(u"Drop/many/"_s));
            keys << r->remotePath;
        }
        QCOMPARE(keys.size(), kFiles);
        QCOMPARE(fx.requests(u"/u/"_s, u"PUT"_s).size(), kFiles);
        QSet<QString> stored;
        for (int d = 0; d < 7; ++d)
            for (const auto& item : TransferFixture::run(Api(fx.cookie).list(u"Drop/many/%1/"_s.arg(d))))
                stored << item.key;
        QCOMPARE(stored, keys);

        Desktop::saveUploadStore();
        QCOMPARE(Desktop::_readUploadStore(path).size(), 0);
        Desktop::useUploadStore(path);
        QCOMPARE(Desktop::restoreUploads(), 0);
    }
};

QTEST_GUILESS_MAIN(TestUploadQueue)
#include "test_upload_queue.moc"
