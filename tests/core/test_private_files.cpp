#include "atomic_file.h"
#include "desktop/desktop_sync.h"
#include "links/links.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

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
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
