#include "atomic_file.h"
#include "desktop/desktop_sync.h"
#include "desktop/private_runtime.h"
#include "links/links.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The permission bits of `path` itself (a link is not followed); -1 when it is missing.
int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

} // namespace

// The files that hold the user's uploads, auto-upload folders and handed-over links, and
// the folder they live in, are the user's alone from the moment they exist, whatever the
// process's umask: another local user can neither read them nor plant a file in their way.
class TestPrivateFiles : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    mode_t m_umask = 0;

private slots:
    void init() { m_umask = ::umask(0); } // files a umask would narrow by chance show as made
    void cleanup() { ::umask(m_umask); }

    // A link planted under the temporary name does not take the store's bytes elsewhere.
    void storeWriteThroughAPlantedLink() {
        const QString folder = m_root.filePath(u"data"_s);
        QVERIFY(atomic_file::makePrivateFolder(folder));
        const QString victim = m_root.filePath(u"victim.txt"_s);
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("untouched");
        v.close();
        const QString store = folder + u"/uploads.json"_s;
        QVERIFY(QFile::link(victim, store + u".tmp"_s));
        QVERIFY(json_store::write(store, u"uploads"_s, 1, QJsonArray{u"upload-id"_s}));
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), "untouched"_ba);
        QCOMPARE(modeOf(store), 0600);
        QCOMPARE(modeOf(store + u".tmp"_s), -1);
    }

    void dataFolderIsPrivate() {
        const QString fresh = m_root.filePath(u"a/b/Pelloria"_s);
        QVERIFY(json_store::write(fresh + u"/downloads.json"_s, u"downloads"_s, 1, {}));
        QCOMPARE(modeOf(fresh), 0700);
        QCOMPARE(modeOf(fresh + u"/downloads.json"_s), 0600);
        // A folder an earlier build made open to all is narrowed.
        const QString old = m_root.filePath(u"old"_s);
        QVERIFY(QDir().mkpath(old));
        QVERIFY(::chmod(QFile::encodeName(old).constData(), 0755) == 0);
        QVERIFY(atomic_file::makePrivateFolder(old));
        QCOMPARE(modeOf(old), 0700);
    }

    void autoUploadStoreAndJournal() {
        const QString folder = m_root.filePath(u"sync"_s);
        const QString store = folder + u"/auto-upload.json"_s;
        DesktopSync::_open(store);
        QVERIFY(DesktopSync::_rememberDone(u"Photos/a.jpg"_s));
        QCOMPARE(modeOf(folder), 0700);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1); // the journal
        QCOMPARE(modeOf(folder + u'/' + files.first()), 0600);
        QVERIFY(DesktopSync::_saveNow());
        QCOMPARE(modeOf(store), 0600);
    }

    void handedOverLink() {
        const QString folder = m_root.filePath(u"links"_s);
        QVERIFY(Links::writeHandoff(u"pelloria://sf/abc?password=secret"_s, folder));
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(folder + u'/' + QLatin1StringView(Links::handoffName)), 0600);
    }

    // The folder of the single-instance lock and the share socket: the session's runtime
    // folder only when it is private, else the user's own one; never a shared name.
    void runtimeFolder_data() {
        QTest::addColumn<QString>("runtime"); // how XDG_RUNTIME_DIR is set up
        QTest::addColumn<QString>("own");     // how the fallback's place was found
        QTest::addColumn<QString>("expect");  // "runtime", "own" or "none"
        QTest::newRow("private runtime folder") << "private" << "" << "runtime";
        QTest::newRow("no runtime folder") << "unset" << "" << "own";
        QTest::newRow("runtime folder open to all") << "open" << "" << "own";
        QTest::newRow("runtime folder is a link") << "link" << "" << "own";
        QTest::newRow("own folder left open") << "unset" << "open" << "own";
        QTest::newRow("own folder is a planted link") << "unset" << "link" << "none";
        QTest::newRow("own folder made by another user") << "unset" << "foreign" << "none";
    }
    void runtimeFolder() {
        QFETCH(QString, runtime);
        QFETCH(QString, own);
        QFETCH(QString, expect);
        QTemporaryDir root;
        const QString xdg = root.filePath(u"xdg"_s);
        const QString cache = root.filePath(u"cache"_s);
        const QString ownPath = cache + u"/pelloria-run-%1"_s.arg(::getuid());
        const QString elsewhere = root.filePath(u"elsewhere"_s);
        QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(cache));
        const auto makeDir = [](const QString& path, int mode) {
            return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
        };
        if (runtime == "private"_L1) QVERIFY(makeDir(xdg, 0700));
        if (runtime == "open"_L1) QVERIFY(makeDir(xdg, 0755));
        if (runtime == "link"_L1) QVERIFY(QFile::link(elsewhere, xdg));
        if (own == "open"_L1) QVERIFY(makeDir(ownPath, 0777));
        if (own == "link"_L1) QVERIFY(QFile::link(elsewhere, ownPath));
        if (own == "foreign"_L1) {
            if (::getuid() != 0) QSKIP("making another user's folder needs root");
            QVERIFY(makeDir(ownPath, 0777));
            QVERIFY(::chown(QFile::encodeName(ownPath).constData(), 65534, 65534) == 0);
        }
        const QByteArray oldXdg = qgetenv("XDG_RUNTIME_DIR"), oldCache = qgetenv("XDG_CACHE_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", oldXdg);
            qputenv("XDG_CACHE_HOME", oldCache);
        });
        if (runtime == "unset"_L1) qunsetenv("XDG_RUNTIME_DIR");
        else qputenv("XDG_RUNTIME_DIR", QFile::encodeName(xdg));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));

        const QString folder = private_runtime::folder();
        if (expect == "runtime"_L1) QCOMPARE(folder, xdg);
        if (expect == "own"_L1) {
            QCOMPARE(folder, ownPath);
            QCOMPARE(modeOf(ownPath), 0700);
        }
        if (expect == "none"_L1) QCOMPARE(folder, QString());
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
