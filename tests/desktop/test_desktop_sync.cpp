#include "desktop/backup_rules.h"
#include "desktop/desktop_sync.h"
#include "desktop/folder_watch.h"
#include "transfer_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSettings>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Sets a file's modification time `secondsAgo` seconds back, so that the age rule passes.
void age(const QString& path, int secondsAgo = 60) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                          QFileDevice::FileModificationTime));
}

struct CliResult {
    int code = -1;
    QString out;
    QString err;
};

} // namespace

// Auto-upload folders against a real service: which files go up and where, once only,
// new sub-folders watched, the age rule, the store's crash safety, and pelloria-cli backup.
class TestDesktopSync : public QObject {
    Q_OBJECT
    TransferFixture fx;
    QString m_store;

    // The drive keys of every upload address asked for so far, in order.
    QStringList uploadedKeys() {
        QStringList keys;
        for (const QJsonValue& r : fx.requests(u"/api/files"_s, u"POST"_s)) {
            const QJsonObject body = TransferFixture::json(r["body"].toString());
            if (body.contains("key"_L1)) keys << body.value("key"_L1).toString();
        }
        return keys;
    }
    static bool idle() {
        for (const auto& r : DesktopSync::_inFlight())
            if (!r->finished && r->state != "FAILED"_L1) return false;
        return Desktop::_runningCount() == 0;
    }
    QString file(const QString& relative, qint64 size = 100, bool old = true) {
        const QString path = fx.makeFile(relative, size, quint32(qHash(relative)));
        if (old) age(path);
        return path;
    }
    // Scans the folder and waits until what it queued has ended.
    void scanAndSettle(const SyncFolder& folder) {
        TransferFixture::run(DesktopSync::scan(folder));
        QVERIFY(TransferFixture::waitFor(idle, 60'000));
    }

    CliResult cli(const QStringList& args, const QString& dataHome) {
        QProcess p;
        p.setProcessEnvironment(cliEnvironment(dataHome));
        p.start(QStringLiteral(PELLORIA_CLI_BIN), QStringList{u"--origin"_s, fx.service.origin(),
                                                              u"--ca-file"_s, fx.service.caFile()} +
                                                      args);
        if (!p.waitForFinished(90'000)) {
            p.kill();
            p.waitForFinished();
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    QProcessEnvironment cliEnvironment(const QString& dataHome) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PELLORIA_COOKIE"_s, fx.cookie);
        env.insert(u"XDG_DATA_HOME"_s, dataHome);
        return env;
    }

private slots:
    void initTestCase() {
        QVERIFY(fx.start());
        m_store = fx.dir.filePath(u"store/auto-upload.json"_s);
    }
    void init() {
        TransferFixture::fastTiming();
        DesktopSync::_setTiming(std::chrono::milliseconds(300), std::chrono::seconds(3),
                                std::chrono::seconds(600));
        DesktopSync::_reset();
        QFile::remove(m_store);
        QFile::remove(m_store + u".added"_s);
        DesktopSync::_open(m_store);
        fx.service.clearFaults();
        fx.service.clearRequests();
    }
    void cleanup() {
        DesktopSync::_reset();
        TransferFixture::settle();
    }

    void keys_data() {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("remote");
        QTest::newRow("nested") << u"/home/ann/Pics"_s << u"/home/ann/Pics/2024/May/a.jpg"_s
                                << u"/home/ann/Pics|/2024/May/a.jpg"_s
                                << u"PC Backup/Pics/2024/May"_s;
        QTest::newRow("top level")
            << u"/p"_s << u"/p/a.jpg"_s << u"/p|/a.jpg"_s << u"PC Backup/Pics"_s;
        // Two files differing only in case are two files here.
        QTest::newRow("case kept") << u"/home/Ann"_s << u"/home/Ann/Photo.JPG"_s
                                   << u"/home/Ann|/Photo.JPG"_s << u"PC Backup/Pics"_s;
        QTest::newRow("backslashes") << u"C:\\pics"_s << u"C:\\pics\\2024\\a.jpg"_s
                                     << u"C:\\pics|/2024/a.jpg"_s << u"PC Backup/Pics/2024"_s;
        QTest::newRow("unsafe piece")
            << u"/p"_s << u"/p/a\tb/c.jpg"_s << u"/p|/a\tb/c.jpg"_s << u"PC Backup/Pics/a_b"_s;
    }
    void keys() {
        QFETCH(QString, local);
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QString, remote);
        QVERIFY(DesktopSync::_caseSensitive());
        const SyncFolder folder{local, u"PC Backup/Pics"_s};
        QCOMPARE(DesktopSync::fileKey(folder, path), key);
        QCOMPARE(DesktopSync::_remoteFolder(folder, path), remote);
    }

    void names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<bool>("skipped");
        for (const char* n : {"Thumbs.db", "desktop.ini", "~$report.docx", ".hidden",
                              "movie.mp4.part", "setup.crdownload", "x.TMP", ".DS_Store"})
            QTest::newRow(n) << QString::fromLatin1(n) << false << true;
        for (const char* n : {".git", "$RECYCLE.BIN", "System Volume Information"})
            QTest::newRow(n) << QString::fromLatin1(n) << true << true;
        QTest::newRow("photo") << u"beach.jpg"_s << false << false;
        QTest::newRow("tmp folder") << u"tmp"_s << true << false;
        QTest::newRow("dotted name") << u"a.part.jpg"_s << false << false;
    }
    void names() {
        QFETCH(QString, name);
        QFETCH(bool, directory);
        QFETCH(bool, skipped);
        QCOMPARE(directory ? DesktopSync::_skipDirectory(name) : DesktopSync::_skipFile(name),
                 skipped);
    }

    // Exclusion patterns against paths relative to the backed-up folder.
    void exclusions_data() {
        QTest::addColumn<QString>("patterns"); // one a line, as the user types them
        QTest::addColumn<QString>("rel");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<bool>("sensitive");
        QTest::addColumn<bool>("excluded");
        const QString nm = u"node_modules/"_s;
        QTest::newRow("folder at the top") << nm << u"/node_modules/x.js"_s << false << true << true;
        QTest::newRow("folder at depth") << nm << u"/a/b/node_modules/c/d.js"_s << false << true << true;
        QTest::newRow("the folder itself") << nm << u"/web/node_modules"_s << true << true << true;
        QTest::newRow("file of that name") << nm << u"/node_modules"_s << false << true << false;
        QTest::newRow("longer folder name") << nm << u"/node_modules2/x.js"_s << false << true << false;
        QTest::newRow("suffix") << u"*.tmp"_s << u"/a/b.tmp"_s << false << true << true;
        QTest::newRow("suffix then more") << u"*.tmp"_s << u"/a.tmpx"_s << false << true << false;
        QTest::newRow("suffix names a folder") << u"*.log"_s << u"/x.log/inner.txt"_s << false << true << true;
        QTest::newRow("lock file") << u"~$*"_s << u"/docs/~$report.docx"_s << false << true << true;
        QTest::newRow("tilde inside") << u"~$*"_s << u"/docs/a~$b.docx"_s << false << true << false;
        QTest::newRow("slash: from the top") << u"build/*.o"_s << u"/build/a.o"_s << false << true << true;
        QTest::newRow("slash: not deeper") << u"build/*.o"_s << u"/src/build/a.o"_s << false << true << false;
        QTest::newRow("slash: star stops at slash") << u"build/*.o"_s << u"/build/x/a.o"_s << false << true << false;
        QTest::newRow("double star") << u"raw/**/*.cr2"_s << u"/raw/2024/may/a.cr2"_s << false << true << true;
        QTest::newRow("double star, no folder") << u"raw/**/*.cr2"_s << u"/raw/a.cr2"_s << false << true << true;
        QTest::newRow("leading slash") << u"/cache/"_s << u"/cache/x"_s << false << true << true;
        QTest::newRow("leading slash, deeper") << u"/cache/"_s << u"/a/cache/x"_s << false << true << false;
        QTest::newRow("question mark") << u"IMG_????.jpg"_s << u"/IMG_0042.jpg"_s << false << true << true;
        QTest::newRow("set") << u"*.[oa]"_s << u"/lib.a"_s << false << true << true;
        QTest::newRow("negated set") << u"*.[!oa]"_s << u"/lib.a"_s << false << true << false;
        QTest::newRow("case kept here") << u"*.TMP"_s << u"/a.tmp"_s << false << true << false;
        QTest::newRow("case folded there") << u"*.TMP"_s << u"/a.tmp"_s << false << false << true;
        QTest::newRow("several lines") << u"# editors\n\n  *.swp  \nnode_modules/"_s
                                       << u"/src/.x.swp"_s << false << true << true;
        QTest::newRow("comment only") << u"#*.jpg"_s << u"/a.jpg"_s << false << true << false;
        QTest::newRow("backslash separates") << u"build\\out\\"_s << u"/build/out/a"_s << false << true << true;
    }
    void exclusions() {
        QFETCH(QString, patterns);
        QFETCH(QString, rel);
        QFETCH(bool, directory);
        QFETCH(bool, sensitive);
        QFETCH(bool, excluded);
        const BackupExclusions rules(BackupExclusions::parse(patterns),
                                     sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        QCOMPARE(directory ? rules.excludesDirectory(rel) : rules.excludesFile(rel), excluded);
    }

    // A folder's exclusions and size limit: what they keep back is never sent, the file
    // over the limit is listed with the reason; raising the limit or dropping a pattern
    // sends them at the next scan, and nothing already on the drive is touched. A held
    // folder is not scanned; resuming sends what came meanwhile. All of it outlives a restart.
    void rulesAndHolds() {
        const QString root = fx.dir.filePath(u"rules"_s);
        for (const char* n : {"keep.txt", "a.tmpx", "web/node_modules/lib/x.js", "web/app.js",
                              "~$lock.docx", "cache.bak"})
            file(u"rules/"_s + QLatin1StringView(n));
        file(u"rules/big.bin"_s, 5000);
        DesktopSync::_setFolders({SyncFolder{root, u"Rules"_s}});
        DesktopSync::setFolderRules(root, {u"node_modules/"_s, u"*.bak"_s}, 4000);
        QVERIFY(TransferFixture::waitFor([&] { return uploadedKeys().size() == 3 && idle(); }));
        QStringList keys = uploadedKeys();
        keys.sort();
        QCOMPARE(keys, (QStringList{u"Rules/a.tmpx"_s, u"Rules/keep.txt"_s, u"Rules/web/app.js"_s}));
        QList<BackupEntry> pending = DesktopSync::pending();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().path, root + u"/big.bin"_s);
        QCOMPARE(pending.first().state, BackupEntry::State::TooLarge);
        QVERIFY2(pending.first().reason.contains(u"limit"_s), qPrintable(pending.first().reason));
        QVERIFY(!pending.first().canRetry());

        // Held: a new file waits, neither scanned nor sent; the hold is in the store.
        DesktopSync::setFolderPaused(root, true);
        file(u"rules/later.txt"_s);
        fx.service.clearRequests();
        scanAndSettle(DesktopSync::folders().first());
        TransferFixture::run(DesktopSync::scanAll());
        QVERIFY(uploadedKeys().isEmpty());
        DesktopSync::_reset();
        DesktopSync::_open(m_store);
        QCOMPARE(DesktopSync::folders().size(), 1);
        const SyncFolder reread = DesktopSync::folders().first();
        QVERIFY(reread.paused);
        QCOMPARE(reread.exclude, (QStringList{u"node_modules/"_s, u"*.bak"_s}));
        QCOMPARE(reread.maxBytes, qint64(4000));

        // Resumed, with the pattern for *.bak dropped and the limit raised.
        DesktopSync::setFolderRules(root, {u"node_modules/"_s}, 0);
        QVERIFY(uploadedKeys().isEmpty()); // still held
        DesktopSync::setFolderPaused(root, false);
        QVERIFY(TransferFixture::waitFor([&] { return uploadedKeys().size() == 3 && idle(); }));
        keys = uploadedKeys();
        keys.sort();
        QCOMPARE(keys, (QStringList{u"Rules/big.bin"_s, u"Rules/cache.bak"_s, u"Rules/later.txt"_s}));
        QVERIFY(DesktopSync::pending().isEmpty());
        QVERIFY(fx.requests(u"/api/trash"_s, u"POST"_s).isEmpty());
        QVERIFY(fx.requests(u"/api/files"_s, u"DELETE"_s).isEmpty());
    }

    // Holding every folder takes the files still waiting out of the queue; they go when
    // the hold ends. The hold is in the store, and a store without it is not held.
    void holdAllWithdrawsWaiting() {
        const QString root = fx.dir.filePath(u"holdall"_s);
        for (int i = 0; i < 30; ++i)
            file(u"holdall/f%1.bin"_s.arg(i), 50'000);
        Desktop::uploadLimit.setForRun(64 * 1024);
        TransferFixture::run(DesktopSync::add(root, u"H"_s, true));
        QVERIFY(TransferFixture::waitFor([] { return DesktopSync::pending().size() == 30; }));
        DesktopSync::setPaused(true);
        QVERIFY(DesktopSync::paused());
        // The (at most two) running uploads end as they would; nothing else is queued.
        QVERIFY(DesktopSync::pending().size() <= 2);
        Desktop::uploadLimit.setForRun(0);
        QVERIFY(TransferFixture::waitFor(idle));
        const int sent = DesktopSync::uploadedCount();
        QVERIFY(sent <= 2);
        QCOMPARE(Desktop::visible().size(), 0);

        DesktopSync::_reset();
        DesktopSync::_open(m_store);
        QVERIFY(DesktopSync::paused());
        DesktopSync::_run();
        QTest::qWait(300);
        QCOMPARE(Desktop::visible().size(), 0);
        DesktopSync::setPaused(false);
        QVERIFY(TransferFixture::waitFor([] { return DesktopSync::uploadedCount() == 30 && idle(); }));
        QCOMPARE(uploadedKeys().size(), 30); // none twice
    }

    // A failed file is listed with the service's reason; retry sends it, and retry all the rest.
    void failedListedAndRetried() {
        const QString root = fx.dir.filePath(u"retry"_s);
        file(u"retry/one.txt"_s);
        file(u"retry/two.txt"_s);
        fx.service.fault(QJsonObject{{"path", "/api/files"}, {"method", "POST"}, {"action", "status"},
                                     {"status", 413}, {"body", R"({"error":"Storage quota exceeded"})"},
                                     {"contentType", "application/json"}, {"count", 0}});
        TransferFixture::run(DesktopSync::add(root, u"T"_s, true));
        QVERIFY(TransferFixture::waitFor([] {
            const QList<BackupEntry> p = DesktopSync::pending();
            return p.size() == 2 && p[0].canRetry() && p[1].canRetry();
        }));
        const QList<BackupEntry> failed = DesktopSync::pending();
        QVERIFY2(failed.first().reason.contains(u"Storage quota exceeded"_s),
                 qPrintable(failed.first().reason));
        fx.service.clearFaults();
        DesktopSync::retry(failed.first().key);
        QVERIFY(TransferFixture::waitFor([] { return DesktopSync::uploadedCount() == 1 && idle(); }));
        QCOMPARE(DesktopSync::pending().size(), 1);
        QCOMPARE(DesktopSync::pending().first().key, failed.last().key);
        // The failed record left the transfers list with its retry.
        QCOMPARE(Desktop::visible().size(), 1);
        DesktopSync::retryAll();
        QVERIFY(TransferFixture::waitFor([] { return DesktopSync::uploadedCount() == 2 && idle(); }));
        QVERIFY(DesktopSync::pending().isEmpty());
        QVERIFY(Desktop::visible().isEmpty());
    }

    // Trailing separators go; the same folder is listed once; on this case-sensitive file
    // system a folder differing in case is another folder.
    void addKeepsOneEntryPerFolder() {
        const QString root = fx.dir.filePath(u"add"_s);
        QDir().mkpath(root + u"/Pics"_s);
        QDir().mkpath(root + u"/pics"_s);
        TransferFixture::run(DesktopSync::add(root + u"/Pics//"_s, u"/Backups/Pics/"_s, false));
        TransferFixture::run(DesktopSync::add(root + u"/Pics"_s, u"Other"_s, false));
        TransferFixture::run(DesktopSync::add(root + u"/pics"_s, u"Lower"_s, false));
        QCOMPARE(DesktopSync::folders(), (QList<SyncFolder>{{root + u"/Pics"_s, u"Backups/Pics"_s},
                                                            {root + u"/pics"_s, u"Lower"_s}}));
    }

    // The whole path of a backup: the rules decide what goes up, each file once, new
    // sub-folders are watched, edits are not uploaded again, renames are.
    void backsUpNewFilesOnce() {
        const QString root = fx.dir.filePath(u"tree"_s);
        for (const char* n :
             {"a.jpg", "Photo.jpg", "photo.jpg", "sub/deeper/b.txt", "Thumbs.db", "~$r.docx",
              ".hidden", "m.mp4.part", "x.TMP", ".git/config", "$RECYCLE.BIN/gone.jpg"})
            file(u"tree/"_s + QLatin1StringView(n));
        file(u"tree/empty.txt"_s, 0);
        file(u"tree/young.txt"_s, 100, false); // just written
        TransferFixture::run(DesktopSync::add(root, u"PC Backup/tree"_s, true));
        QVERIFY(TransferFixture::waitFor([&] { return uploadedKeys().size() >= 4 && idle(); }));
        QStringList keys = uploadedKeys();
        keys.sort();
        QCOMPARE(keys, (QStringList{u"PC Backup/tree/Photo.jpg"_s, u"PC Backup/tree/a.jpg"_s,
                                    u"PC Backup/tree/photo.jpg"_s,
                                    u"PC Backup/tree/sub/deeper/b.txt"_s}));
        QCOMPARE(DesktopSync::uploadedCount(), 4);
        QCOMPARE(fx.storedSha256(u"PC Backup/tree/Photo.jpg"_s),
                 TransferFixture::sha256(root + u"/Photo.jpg"_s));
        fx.service.clearRequests();

        // A folder made after the watch started, with a file in it: the watch alone finds it.
        file(u"tree/new/inner/c.txt"_s);
        QVERIFY(TransferFixture::waitFor(
            [&] { return uploadedKeys() == QStringList{u"PC Backup/tree/new/inner/c.txt"_s}; }));
        QVERIFY(TransferFixture::waitFor(idle));

        // Edited: not again. The young file, once old enough: yes. Renamed: yes.
        {
            QFile edit(root + u"/a.jpg"_s);
            QVERIFY(edit.open(QIODevice::Append));
            edit.write("more");
        }
        age(root + u"/a.jpg"_s);
        age(root + u"/young.txt"_s);
        QVERIFY(QFile::rename(root + u"/photo.jpg"_s, root + u"/renamed.jpg"_s));
        age(root + u"/renamed.jpg"_s);
        scanAndSettle(DesktopSync::folders().first());
        keys = uploadedKeys();
        keys.sort();
        QCOMPARE(keys,
                 (QStringList{u"PC Backup/tree/new/inner/c.txt"_s, u"PC Backup/tree/renamed.jpg"_s,
                              u"PC Backup/tree/young.txt"_s}));
        QVERIFY(DesktopSync::_watchedDirectories() >= 4);
    }

    // A file the service refuses, and one whose upload the user cancelled, are not queued
    // again by later scans of the same run.
    void failedAndCancelledStayInFlight() {
        const QString root = fx.dir.filePath(u"refused"_s);
        file(u"refused/big.bin"_s);
        fx.service.fault(QJsonObject{{"path", "/api/files"}, {"method", "POST"}, {"action", "status"},
                                     {"status", 413}, {"body", R"({"error":"Too large"})"},
                                     {"contentType", "application/json"}, {"count", 0}});
        TransferFixture::run(DesktopSync::add(root, u"R"_s, true));
        QVERIFY(TransferFixture::waitFor([] {
            const auto r = DesktopSync::_inFlight();
            return r.size() == 1 && r.front()->state == "FAILED"_L1;
        }));
        scanAndSettle(DesktopSync::folders().first());
        scanAndSettle(DesktopSync::folders().first());
        QCOMPARE(uploadedKeys(), QStringList{u"R/big.bin"_s});

        fx.service.clearFaults();
        fx.service.fault(QJsonObject{{"path", "/api/files"}, {"method", "POST"}, {"action", "delay"},
                                     {"delayMs", 3000}, {"count", 0}});
        file(u"refused/later.txt"_s);
        TransferFixture::run(DesktopSync::scan(DesktopSync::folders().first()));
        QVERIFY(TransferFixture::waitFor([] { return Desktop::_runningCount() == 1; }));
        Desktop::cancelAll();
        QVERIFY(TransferFixture::waitFor([] { return Desktop::_runningCount() == 0; }, 30'000));
        fx.service.clearFaults();
        TransferFixture::run(DesktopSync::scan(DesktopSync::folders().first()));
        QTest::qWait(500);
        QCOMPARE(Desktop::_runningCount(), 0);
        QCOMPARE(uploadedKeys(), (QStringList{u"R/big.bin"_s, u"R/later.txt"_s}));
        QCOMPARE(DesktopSync::uploadedCount(), 0);
    }

#ifdef Q_OS_LINUX
    // More changes at once than the system queues: the events in between are lost, the
    // creation of new folders among them, and those folders must still be watched.
    void lostEventsRewatch() {
        QFile limitFile(u"/proc/sys/fs/inotify/max_queued_events"_s);
        QVERIFY(limitFile.open(QIODevice::ReadOnly));
        const int limit = limitFile.readAll().trimmed().toInt();
        if (limit <= 0 || limit > 200'000) QSKIP("the queue is too long to overflow here");
        const QString root = fx.dir.filePath(u"flood"_s);
        QVERIFY(QDir().mkpath(root));
        FolderWatch watch(root, {});
        QVERIFY(watch.start());
        int changes = 0;
        connect(&watch, &FolderWatch::changed, this, [&] { ++changes; });
        // No event is read meanwhile: each file makes two (created, written).
        for (int i = 0; i < limit / 2 + 64; ++i) {
            QFile f(root + u"/f%1"_s.arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir().mkpath(root + u"/late/inner"_s));
        QVERIFY(TransferFixture::waitFor([&] { return watch.watchedDirectories() == 3; }));
        QVERIFY(changes > 0);
    }
#endif

    // A file written a moment ago is left for a later scan.
    void youngFileWaits() {
        const QString root = fx.dir.filePath(u"young"_s);
        const QString path = file(u"young/fresh.jpg"_s, 100, false);
        TransferFixture::run(DesktopSync::add(root, u"Y"_s, true));
        const SyncFolder folder = DesktopSync::folders().first();
        scanAndSettle(folder);
        QVERIFY(uploadedKeys().isEmpty());
        age(path);
        scanAndSettle(folder);
        QCOMPARE(uploadedKeys(), QStringList{u"Y/fresh.jpg"_s});
    }

    // Upload-existing off: what is there counts as uploaded at once; only newer files go up.
    // Removing the folder forgets them; adding it again with upload-existing on sends all.
    void existingFilesAndRemove() {
        const QString root = fx.dir.filePath(u"existing"_s);
        file(u"existing/one.jpg"_s);
        file(u"existing/sub/two.jpg"_s);
        TransferFixture::run(DesktopSync::add(root, u"E"_s, false));
        QCOMPARE(DesktopSync::uploadedCount(), 2);
        file(u"existing/three.jpg"_s);
        scanAndSettle(DesktopSync::folders().first());
        QCOMPARE(uploadedKeys(), QStringList{u"E/three.jpg"_s});
        QCOMPARE(DesktopSync::uploadedCount(), 3);

        TransferFixture::run(DesktopSync::remove(DesktopSync::folders().first()));
        QCOMPARE(DesktopSync::uploadedCount(), 0);
        QCOMPARE(DesktopSync::_watchedDirectories(), 0);
        fx.service.clearRequests();
        TransferFixture::run(DesktopSync::add(root, u"E"_s, true));
        QVERIFY(TransferFixture::waitFor([&] { return uploadedKeys().size() == 3 && idle(); }));
        QCOMPARE(DesktopSync::uploadedCount(), 3);
    }

    // A new file whose name its drive folder already holds goes by the setting (keep-both
    // when none was chosen); a skipped one counts as backed up, so later scans leave it.
    void nameTakenOnDrive_data() {
        QTest::addColumn<QString>("setting"); // "": never chosen
        QTest::addColumn<QStringList>("sent");  // upload addresses asked for, sorted
        QTest::addColumn<bool>("replaced");     // the drive's p.jpg holds the local bytes
        QTest::newRow("default") << QString() << QStringList{u"p (1).jpg"_s, u"q.jpg"_s} << false;
        QTest::newRow("replace") << u"replace"_s << QStringList{u"p.jpg"_s, u"q.jpg"_s} << true;
        QTest::newRow("skip") << u"skip"_s << QStringList{u"q.jpg"_s} << false;
    }
    void nameTakenOnDrive() {
        QFETCH(QString, setting);
        QFETCH(QStringList, sent);
        QFETCH(bool, replaced);
        QSettings().remove(u"auto_upload_on_conflict"_s);
        if (!setting.isEmpty()) DesktopSync::setOnConflict(*conflictChoiceFromText(setting));
        const QString remote = u"Taken-"_s + QString::fromLatin1(QTest::currentDataTag());
        const QByteArray before("on the drive before");
        fx.service.putFile(u"u@pelloria.test"_s, remote + u"/p.jpg"_s, before);
        const QString root = fx.dir.filePath(remote);
        const QString local = file(remote + u"/p.jpg"_s);
        file(remote + u"/q.jpg"_s);
        fx.service.clearRequests();
        TransferFixture::run(DesktopSync::add(root, remote, true));
        QVERIFY(TransferFixture::waitFor([&] { return uploadedKeys().size() == sent.size() && idle(); }));
        QStringList keys;
        for (const QString& key : uploadedKeys())
            keys << key.mid(remote.size() + 1);
        keys.sort();
        QCOMPARE(keys, sent);
        QCOMPARE(DesktopSync::uploadedCount(), 2);
        QCOMPARE(fx.storedSha256(remote + u"/p.jpg"_s),
                 replaced ? TransferFixture::sha256(local)
                          : QCryptographicHash::hash(before, QCryptographicHash::Sha256).toHex());

        // Nothing new: a later scan neither lists the drive nor sends anything.
        fx.service.clearRequests();
        scanAndSettle(DesktopSync::folders().first());
        QVERIFY(fx.service.requests(u"/api/files"_s).isEmpty());
        QSettings().remove(u"auto_upload_on_conflict"_s);
    }

    // The store keeps folders and keys across runs; a damaged one starts with what it can.
    void store_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("done");
        QTest::newRow("good") << QByteArray(R"({"folders":[{"local":"/a","remote":"A"}],)"
                                            R"("done":["/a|/x.jpg","/a|/y.jpg"]})")
                              << 1 << 2;
        QTest::newRow("not json") << QByteArray("{\"folders\":[") << 0 << 0;
        QTest::newRow("wrong types")
            << QByteArray(R"({"folders":[{"local":1}],"done":["k"]})") << 0 << 1;
        QTest::newRow("missing keys") << QByteArray("{}") << 0 << 0;
        QTest::newRow("holds and rules") << QByteArray(
            R"({"paused":true,"folders":[{"local":"/a","remote":"A","paused":true,)"
            R"("exclude":["*.tmp","node_modules/"],"maxBytes":1000}],"done":[]})") << 1 << 0;
        QTest::newRow("rules of the wrong type")
            << QByteArray(R"({"folders":[{"local":"/a","remote":"A","paused":"yes","exclude":3,)"
                          R"("maxBytes":"big"}],"done":["/a|/x"]})")
            << 1 << 1;
    }
    void store() {
        QFETCH(QByteArray, text);
        QFETCH(int, folders);
        QFETCH(int, done);
        QDir().mkpath(QFileInfo(m_store).absolutePath());
        QFile f(m_store);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        DesktopSync::_reset();
        DesktopSync::_open(m_store);
        QCOMPARE(DesktopSync::folders().size(), folders);
        QCOMPARE(DesktopSync::uploadedCount(), done);
        // A store written before holds and rules existed reads as not held, no rules.
        const bool held = text.contains("\"paused\":true");
        QCOMPARE(DesktopSync::paused(), held);
        const QList<SyncFolder> read = DesktopSync::folders();
        // A save writes it back whole, and it reads back the same.
        QVERIFY(DesktopSync::_saveNow());
        const QStringList keys = DesktopSync::_doneKeys();
        DesktopSync::_reset();
        DesktopSync::_open(m_store);
        QCOMPARE(DesktopSync::folders(), read);
        QCOMPARE(DesktopSync::paused(), held);
        if (QByteArray(QTest::currentDataTag()) == "holds and rules")
            QCOMPARE(read.first(), (SyncFolder{u"/a"_s, u"A"_s, true,
                                               {u"*.tmp"_s, u"node_modules/"_s}, 1000}));
        if (QByteArray(QTest::currentDataTag()) == "rules of the wrong type")
            QCOMPARE(read.first(), (SyncFolder{u"/a"_s, u"A"_s}));
        const QStringList again = DesktopSync::_doneKeys();
        QCOMPARE(QSet<QString>(again.cbegin(), again.cend()),
                 QSet<QString>(keys.cbegin(), keys.cend()));
    }

    // Finished uploads are appended to a journal beside the store: they outlive a restart
    // without a whole write; a line cut off by a crash and a key of a folder no longer
    // backed up are left out; the store is written whole every few hundred keys.
    void journal() {
        const SyncFolder folder{u"/data/photos"_s, u"P"_s};
        const auto key = [&](int i) {
            return DesktopSync::fileKey(folder, u"/data/photos/%1.jpg"_s.arg(i));
        };
        DesktopSync::_setFolders({folder});
        QVERIFY(DesktopSync::_saveNow());
        QVERIFY(DesktopSync::_rememberDone(key(1)));
        QVERIFY(DesktopSync::_rememberDone(key(2)));
        QFile journal(m_store + u".added"_s);
        QVERIFY(journal.open(QIODevice::Append));
        journal.write(QJsonDocument(QJsonArray{DesktopSync::fileKey({u"/gone"_s, u"G"_s}, u"/gone/x.jpg"_s)})
                          .toJson(QJsonDocument::Compact) +
                      '\n');
        journal.write(QJsonDocument(QJsonArray{key(3)}).toJson(QJsonDocument::Compact).chopped(3));
        journal.close();
        DesktopSync::_reset();
        DesktopSync::_open(m_store);
        QStringList keys = DesktopSync::_doneKeys();
        keys.sort();
        QCOMPARE(keys, (QStringList{key(1), key(2)}));

        // A whole write takes them in and ends the journal.
        QVERIFY(DesktopSync::_saveNow());
        QVERIFY(!journal.exists());
        for (int i = 10; i < 1210; ++i)
            QVERIFY(DesktopSync::_rememberDone(key(i)));
        QVERIFY(journal.size() < 600 * 64); // written whole meanwhile, not one long journal
        DesktopSync::_reset();
        DesktopSync::_open(m_store);
        QCOMPARE(DesktopSync::uploadedCount(), 1202);
    }

    void killedDuringSaves_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("maxKeys"); // keys a round at most, between two whole writes
        // Each key rewrites the store whole, so a round holds a few.
        QTest::newRow("whole saves") << u"saves"_s << 20;
        // Keys recorded as finished uploads: one journal line each, a whole write every 500.
        QTest::newRow("journal appends") << u"journal"_s << 120;
    }

    // Killed at random moments while it records finished files, the writer always leaves a
    // store that parses and, read as the app reads it on start, still knows every key the
    // writer had reported safe, so none is uploaded twice after a restart. Some rounds start
    // on a journal whose last line was cut off (a write cut short by a power cut), and some
    // aim the kill at the whole write that ends the journal.
    void killedDuringSaves() {
        QFETCH(QString, mode);
        QFETCH(int, maxKeys);
        const bool journal = mode == "journal"_L1;
        constexpr int kWholeWriteEvery = 500; // journal lines between whole writes
        const QString path = fx.dir.filePath(u"crash-%1/auto-upload.json"_s.arg(mode));
        QRandomGenerator rng(QRandomGenerator::global()->generate());
        QSet<QString> reported; // every key the writer said was on disk
        qsizetype before = 0;   // keys known after the last round
        qsizetype inStore = 0;  // of those, the ones the store itself held
        for (int round = 0; round < 40; ++round) {
            // Start-up time varies a lot (a sanitizer build takes far longer), so the kill
            // moment is counted from the first key reported: a number of keys, read while the
            // writer goes on, then a short random wait.
            int target = int(rng.bounded(1, maxKeys));
            if (journal && round % 4 == 3)
                target = std::max(1, int(kWholeWriteEvery - (before - inStore)) +
                                         int(rng.bounded(-3, 4)));
            QProcess writer;
            writer.start(QStringLiteral(SYNC_STORE_WRITER_BIN), {path, mode});
            QVERIFY(writer.waitForStarted());
            for (int n = 0; n < target;) {
                if (writer.canReadLine()) {
                    reported.insert(QString::fromUtf8(writer.readLine().chopped(1)));
                    ++n;
                } else {
                    QVERIFY2(writer.waitForReadyRead(60'000),
                             writer.readAllStandardError().constData());
                }
            }
            QTest::qWait(int(rng.bounded(0, 5))); // the kill moment, not a synchronisation
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10'000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            while (writer.canReadLine()) // a line cut off here was not reported whole
                reported.insert(QString::fromUtf8(writer.readLine().chopped(1)));

            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
            QVERIFY2(doc.isObject(), qPrintable(error.errorString()));
            QCOMPARE(doc.object().value("folders"_L1).toArray().size(), 1);
            inStore = doc.object().value("done"_L1).toArray().size();

            DesktopSync::_reset();
            DesktopSync::_open(path);
            const QStringList known = DesktopSync::_doneKeys();
            const QSet<QString> knownSet(known.cbegin(), known.cend());
            for (const QString& key : std::as_const(reported))
                QVERIFY2(knownSet.contains(key), qPrintable(u"lost: "_s + key));
            QVERIFY(known.size() >= before);
            before = known.size();

            if (journal && round % 3 == 1) {
                QFile added(path + u".added"_s);
                QVERIFY(added.open(QIODevice::Append));
                QVERIFY(added.write("[\"/data/photos|/cut-o") > 0);
            }
        }
        QVERIFY(before > 0);
        // Keys went into the store by the whole writes that end the journal.
        if (journal) QVERIFY(inStore >= kWholeWriteEvery);
    }

    // A file that grows while it uploads is not stored cut off: that attempt fails and the
    // next one sends the file as it is then.
    void grownWhileUploading() {
        const QString root = fx.dir.filePath(u"growing"_s);
        const QString path = file(u"growing/log.bin"_s, 1024 * 1024);
        Desktop::uploadLimit.setForRun(512);
        TransferFixture::run(DesktopSync::add(root, u"G"_s, true));
        QVERIFY(TransferFixture::waitFor([] {
            const auto records = DesktopSync::_inFlight();
            return !records.empty() && records.front()->sent > 0;
        }));
        {
            QFile grow(path);
            QVERIFY(grow.open(QIODevice::Append));
            grow.write(QByteArray(300 * 1024, 'g'));
        }
        Desktop::uploadLimit.setForRun(0);
        QVERIFY(TransferFixture::waitFor([] { return DesktopSync::uploadedCount() == 1; }, 60'000));
        QCOMPARE(fx.storedSha256(u"G/log.bin"_s), TransferFixture::sha256(path));
    }

    // pelloria-cli backup --once: exit 0 when all went up, 1 when one failed; the failed
    // one goes up on the next run and nothing goes twice.
    void cliOnce() {
        const QString data = fx.dir.filePath(u"cli-data"_s);
        const QString root = fx.dir.filePath(u"cli-tree"_s);
        file(u"cli-tree/a.jpg"_s);
        file(u"cli-tree/sub/b.jpg"_s);
        file(u"cli-tree/skip.part"_s);
        CliResult r = cli({u"backup"_s, root, u"--to"_s, u"/Dest/"_s, u"--once"_s}, data);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QStringList keys = uploadedKeys();
        keys.sort();
        QCOMPARE(keys, (QStringList{u"Dest/a.jpg"_s, u"Dest/sub/b.jpg"_s}));
        QVERIFY(QFileInfo::exists(data + u"/Pelloria/Pelloria/auto-upload-cli.json"_s));

        fx.service.clearRequests();
        file(u"cli-tree/c.jpg"_s);
        fx.service.fault(QJsonObject{{"path"_L1, "/api/files"_L1},
                                     {"method"_L1, "POST"_L1},
                                     {"action"_L1, "status"_L1},
                                     {"status"_L1, 403},
                                     {"count"_L1, 1}});
        r = cli({u"backup"_s, root, u"--to"_s, u"Dest"_s, u"--once"_s}, data);
        QCOMPARE(r.code, 1);
        fx.service.clearRequests();
        r = cli({u"backup"_s, root, u"--to"_s, u"Dest"_s, u"--once"_s}, data);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(uploadedKeys(), QStringList{u"Dest/c.jpg"_s});
    }

    // Without --once it keeps watching; an interrupt saves what was uploaded and ends it.
    // The panel's rules from the command line: patterns from a file, a size limit; the file
    // left out for its size is named with the reason, and the run still counts as a success.
    void cliRules() {
        const QString data = fx.dir.filePath(u"cli-rules-data"_s);
        const QString root = fx.dir.filePath(u"cli-rules"_s);
        file(u"cli-rules/keep.txt"_s);
        file(u"cli-rules/a/node_modules/x.js"_s);
        file(u"cli-rules/notes.swp"_s);
        file(u"cli-rules/big.bin"_s, 2 * 1024 * 1024 + 1);
        const QString patterns = fx.dir.filePath(u"patterns.txt"_s);
        {
            QFile f(patterns);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("# build leftovers\nnode_modules/\n*.swp\n");
        }
        const CliResult r = cli({u"backup"_s, root, u"--to"_s, u"CR"_s, u"--once"_s,
                                 u"--exclude-from"_s, patterns, u"--max-size"_s, u"2"_s},
                                data);
        QCOMPARE(r.code, 0);
        QCOMPARE(uploadedKeys(), QStringList{u"CR/keep.txt"_s});
        QVERIFY2(r.err.contains(u"skipped   big.bin: Larger than the limit of 2.0 MB"_s),
                 qPrintable(r.err));
        const CliResult bad = cli({u"backup"_s, root, u"--once"_s, u"--max-size"_s, u"-1"_s}, data);
        QCOMPARE(bad.code, 2);
    }

    void cliWatchesUntilInterrupted() {
        const QString data = fx.dir.filePath(u"cli-watch-data"_s);
        const QString root = fx.dir.filePath(u"cli-watch"_s);
        QDir().mkpath(root);
        QProcess p;
        p.setProcessEnvironment(cliEnvironment(data));
        p.start(QStringLiteral(PELLORIA_CLI_BIN),
                {u"--origin"_s, fx.service.origin(), u"--ca-file"_s, fx.service.caFile(),
                 u"backup"_s, root, u"--to"_s, u"W"_s});
        QByteArray err;
        QVERIFY(TransferFixture::waitFor([&] {
            err += p.readAllStandardError();
            return err.contains("Watching");
        }));
        file(u"cli-watch/new.jpg"_s);
        QByteArray out;
        QVERIFY(TransferFixture::waitFor([&] {
            out += p.readAllStandardOutput();
            return out.contains("uploaded  new.jpg");
        }));
        p.terminate();
        QVERIFY(p.waitForFinished(20'000));
        QCOMPARE(p.exitCode(), 130);
        QFile f(data + u"/Pelloria/Pelloria/auto-upload-cli.json"_s);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(f.readAll())["done"].toArray().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDesktopSync)
#include "test_desktop_sync.moc"
